/*
 * Passes a tab's print request to printPaginated, with the tab as parent and its calendar's
 * locale.
 */
#include "ui/print/TabPrintCopy.h"

#include "ui/print/Printing.h"

namespace corvane {

void printTab(QWidget &tab, const QString &title, const PrintableDocument &content,
              const CalendarContext &calendar) {
    printPaginated(title, content, &tab, calendar.locale());
}

} // namespace corvane
