#pragma once

#include <QString>

namespace corvane {

// What an empty or failed tab shows instead of its content.
struct Placeholder {
    QString title;
    QString symbolName; // see symbolIcon()
    QString description;

    friend bool operator==(const Placeholder &, const Placeholder &) = default;
};

} // namespace corvane
