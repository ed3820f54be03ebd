#pragma once

#include <QAbstractTableModel>
#include <QFont>
#include <memory>
#include <optional>

namespace corvane {

class DateFormat;
class EventQuery;

// The Events table over a live query. It follows the query row by row: an inserted event
// is one inserted row, a stop is one changed row, and only an emptied store resets it, so
// a log of a million events is never rebuilt for one change. Cells are formatted when the
// view asks for them, never up front.
class EventsTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Serial, Machine, User, Start, Stop, ColumnCount };

    EventsTableModel(const EventQuery &query, std::shared_ptr<const DateFormat> format,
                     QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The font of the Start and Stop cells.
    const QFont &timestampFont() const { return m_timestampFont; }

private:
    void insertRow(qsizetype row);
    void changeRow(qsizetype row);
    void resetRows();
    // The query row shown at `row`: while an insert is being announced, the new row is not
    // shown yet and the rows after it are one further down in the query.
    std::optional<qsizetype> queryRow(int row) const;

    const EventQuery &m_query;
    std::shared_ptr<const DateFormat> m_format;
    int m_rowCount = 0;
    std::optional<qsizetype> m_announcing;
    QFont m_timestampFont;
};

} // namespace corvane
