#pragma once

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
};

std::unique_ptr<PrintableDocument> makeTableDocument(PrintTable table);

} // namespace corvane
