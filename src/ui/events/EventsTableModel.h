#pragma once

#include <QAbstractTableModel>
#include <QFont>
#include <memory>

namespace corvane {

class DateFormat;
class EventQuery;

// The Events table over a live query. It follows the query row by row: an inserted event
// is one inserted row, a stop is one changed row, and only a store that was emptied or took
// in many records at once resets it, so a log of a million events is never rebuilt for one
// change. Cells are formatted when the view asks for them, never up front.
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
    void beginInsert(qsizetype first, qsizetype last);
    void endInsert();
    void changeRow(qsizetype row);
    void endReset();

    const EventQuery &m_query;
    std::shared_ptr<const DateFormat> m_format;
    // The query's size, within what a model can show.
    int m_rowCount = 0;
    int m_inserting = 0; // rows announced and not in yet
    QFont m_timestampFont;
};

} // namespace corvane
