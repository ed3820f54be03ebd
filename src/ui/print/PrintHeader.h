#pragma once

#include "platform/Clock.h"

#include <QString>

namespace corvane {

// The heading of every printout: the title, an optional subtitle (an empty one is not shown),
// and "Generated " with the instant printing started, then a divider.
struct PrintHeader {
    QString title;
    QString subtitle;
    Instant generated = 0;
};

} // namespace corvane
