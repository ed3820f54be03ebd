#pragma once

#include "platform/icu/CalendarContext.h"
#include "ui/print/Clipboard.h"
#include "ui/print/PrintCopyActions.h"
#include "ui/print/PrintableDocument.h"

#include <QString>
#include <utility>

class QWidget;

namespace corvane {

// The glue between a tab and the window's "Print…" and "Copy" commands, the same for every
// tab: a tab says what it prints and copies, these make the print job and the actions.

// Prints a tab's content as a job named `title`: the print and progress dialogs over the tab,
// the paper of the tab's locale.
void printTab(QWidget &tab, const QString &title, const PrintableDocument &content,
              const CalendarContext &calendar);

// The actions a tab hands the commands, both reading the tab when they run: print calls the
// tab's print(); copy calls its copy() when it has one (a picture), and otherwise puts the
// text its copyText() makes on the clipboard; export calls its exportTable() where it has one.
template <typename Tab> PrintCopyActions tabPrintCopyActions(Tab &tab, QString title) {
    PrintCopyActions actions{std::move(title), [&tab] { tab.print(); }, {}, {}};
    if constexpr (requires { tab.copy(); })
        actions.copy = [&tab] { tab.copy(); };
    else
        actions.copy = [&tab] { copyTextToPasteboard(tab.copyText()); };
    if constexpr (requires { tab.exportTable(); })
        actions.exportTable = [&tab] { tab.exportTable(); };
    return actions;
}

} // namespace corvane
