/*
 * Feeds usage rows to a table view and replaces them as a whole while announcing only the
 * difference in count as inserted or removed. Cell texts and column titles come from the same
 * history functions as the copied and printed tables, so the three agree. Sorting is left to the
 * supplier of the rows.
 */
#include "ui/history/HistoryTableModel.h"

#include "ui/TextStyles.h"

#include <QGuiApplication>
#include <algorithm>

namespace corvane {

namespace {
bool isNumeric(int column) {
    return column == static_cast<int>(HistoryColumn::sessions) ||
           column == static_cast<int>(HistoryColumn::totalTime);
}
} // namespace

HistoryTableModel::HistoryTableModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_digitsFont(monospacedDigitsFont(QGuiApplication::font())) {}

void HistoryTableModel::setRows(std::vector<UsageRow> rows) {
    const int before = rowCount();
    const int after = static_cast<int>(rows.size());
    // From 5 rows to 8, rows 5 to 7 are inserted; from 8 to 5, rows 5 to 7 are removed. The vector
    // is replaced between the begin and end calls, where Qt expects rowCount() to change.
    if (after > before) {
        beginInsertRows({}, before, after - 1);
        m_rows = std::move(rows);
        endInsertRows();
    } else if (after < before) {
        beginRemoveRows({}, after, before - 1);
        m_rows = std::move(rows);
        endRemoveRows();
    } else {
        m_rows = std::move(rows);
    }
    // The rows that were there already may all show other values now.
    const int kept = std::min(before, after);
    // From 5 rows to 8, rows 0 to 4 are reported. With none kept the last index would have row -1,
    // so no signal goes out.
    if (kept > 0)
        Q_EMIT dataChanged(index(0, 0), index(kept - 1, kHistoryColumnCount - 1));
}

int HistoryTableModel::rowCount(const QModelIndex &parent) const {
    // Qt asks a table model for no rows under a valid parent, as cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int HistoryTableModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : kHistoryColumnCount;
}

QVariant HistoryTableModel::data(const QModelIndex &index, int role) const {
    // Also refuses a row past the end, which keeps the lookup below in bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const UsageRow &row = m_rows[static_cast<std::size_t>(index.row())];
    const auto column = static_cast<HistoryColumn>(index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return history::cellText(row, column);
    case Qt::TextAlignmentRole:
        return isNumeric(index.column())
                   ? QVariant(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter))
                   : QVariant(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    // Digits of equal width line up from row to row; the other columns take the view's font.
    case Qt::FontRole:
        return isNumeric(index.column()) ? QVariant(m_digitsFont) : QVariant();
    default:
        return {};
    }
}

QVariant HistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kHistoryColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return history::columnTitle(static_cast<HistoryColumn>(section));
    if (role == Qt::TextAlignmentRole)
        return QVariant(Qt::Alignment((isNumeric(section) ? Qt::AlignRight : Qt::AlignLeft) |
                                      Qt::AlignVCenter));
    return {};
}

Qt::ItemFlags HistoryTableModel::flags(const QModelIndex &index) const {
    // Shown, never selected or edited.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

} // namespace corvane
