#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace corvane {

// What a tab offers to the window's "Print…", "Copy" and "Export…" commands.
struct PrintCopyActions {
    QString title;               // the tab's print title
    std::function<void()> print; // prints the tab's content as it is at that moment
    std::function<void()> copy;  // copies it to the clipboard
    // Writes its table to a file the user chooses; absent where the tab has none.
    std::function<void()> exportTable;
};

// Implemented by tab widgets that can be printed and copied. The window asks its visible tab
// and enables the commands when it gets actions.
class PrintCopySource {
public:
    virtual ~PrintCopySource() = default;
    virtual std::optional<PrintCopyActions> printCopyActions() = 0;
};

} // namespace corvane
