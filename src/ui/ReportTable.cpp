#include "ui/ReportTable.h"

#include <QHeaderView>
#include <QTableView>

namespace corvane {

namespace {
// Space above and below a line of text in a row.
constexpr int kRowPadding = 6;
} // namespace

void setUpReportTable(QTableView &table) {
    table.setSelectionMode(QAbstractItemView::NoSelection);
    table.setSortingEnabled(false);
    table.setWordWrap(false);
    table.setCornerButtonEnabled(false);
    table.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    QHeaderView *rows = table.verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(table.fontMetrics().height() + kRowPadding);
}

} // namespace corvane
