#include "ui/ReportTable.h"

#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTableView>

namespace corvane {

namespace {
// Space above and below a line of text in a row.
constexpr int kRowPadding = 6;

// Rows are never selected, so the view's current cell means nothing to the reader: it gets
// no focus frame (the first cell would otherwise show one as soon as the table has focus).
class NoFocusFrameDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->state &= ~QStyle::State_HasFocus;
    }
};
} // namespace

void setUpReportTable(QTableView &table) {
    table.setSelectionMode(QAbstractItemView::NoSelection);
    table.setSortingEnabled(false);
    table.setWordWrap(false);
    table.setCornerButtonEnabled(false);
    table.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table.setItemDelegate(new NoFocusFrameDelegate(&table));

    QHeaderView *rows = table.verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(table.fontMetrics().height() + kRowPadding);
}

} // namespace corvane
