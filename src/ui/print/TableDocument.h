#pragma once

#include "platform/icu/CalendarContext.h"
#include "ui/print/PrintHeader.h"
#include "ui/print/PrintableDocument.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace corvane {

// One column of a printed table: its bold header text and fixed width in points.
struct PrintColumn {
    QString title;
    qreal width = 0;
    // One line, cut at the column's width; otherwise the text wraps and the row grows.
    bool singleLine = false;
    bool monospacedDigits = false;
    // Text set against the column's right edge (numbers); otherwise against its left edge.
    bool trailing = false;
};

struct PrintCell {
    QString text;
    bool secondary = false; // drawn in the secondary (grey) colour
};

// A printed table: a PrintHeader, a header row, a divider, then the rows. Rows are fetched
// on demand while pages are painted, so printing a long log never holds all of its text.
struct PrintTable {
    PrintHeader header;
    std::vector<PrintColumn> columns;
    qreal fontSize = 10; // points, for the header row and the rows
    qsizetype rowCount = 0;
    std::function<std::vector<PrintCell>(qsizetype row)> row;
    qreal columnSpacing = 8; // points between adjacent columns
};

// The width of the table's columns with the spacing between them; a printed table fits when
// it is at most kPrintableWidth less the padding on both sides.
qreal columnsWidth(const PrintTable &table);

// The table laid out for printing, inside 16 points of padding. The header's "Generated "
// time is written in `calendar`'s locale and zone. Rows are asked for only while painting,
// plus once each for measuring when some column wraps; one that fits on a page is never cut
// by a page break.
std::unique_ptr<PrintableDocument>
makeTableDocument(PrintTable table, const CalendarContext &calendar = CalendarContext());

} // namespace corvane
