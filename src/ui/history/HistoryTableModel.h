#pragma once

#include "reports/UsageRow.h"
#include "ui/history/HistoryViewModel.h"

#include <QAbstractTableModel>
#include <QFont>
#include <vector>

namespace corvane {

// The History table's rows as the view model computed them, in their sorted order. A new
// set of rows updates the rows in place and inserts or removes only the difference in count,
// so the table keeps its scroll position when the store or the period changes.
class HistoryTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit HistoryTableModel(QObject *parent = nullptr);

    void setRows(std::vector<UsageRow> rows);
    const std::vector<UsageRow> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    std::vector<UsageRow> m_rows;
    QFont m_digitsFont;
};

} // namespace corvane
