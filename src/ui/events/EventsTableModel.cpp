/*
 * Presents a live event query as a read-only table, passing the query's signals on as Qt model
 * signals. It stores no events: data() reads them from the query on demand, and m_rowCount is the
 * number of rows views have been told about. That count moves only when an announced insert or a
 * reset completes, which keeps it in step with the begin and end calls. The query is held by
 * reference and must outlive the use of the model.
 */
#include "ui/events/EventsTableModel.h"

#include "core/EventQuery.h"
#include "platform/icu/DateFormat.h"
#include "ui/TextStyles.h"
#include "ui/events/EventsViewModel.h"

#include <QGuiApplication>
#include <QPalette>
#include <limits>

namespace corvane {

namespace {
// A count of 3,000,000,000 becomes 2,147,483,647, where a plain cast would not keep the value.
int clampedCount(qsizetype count) {
    return static_cast<int>(qMin<qsizetype>(count, std::numeric_limits<int>::max()));
}
} // namespace

EventsTableModel::EventsTableModel(const EventQuery &query,
                                   std::shared_ptr<const DateFormat> format, QObject *parent)
    : QAbstractTableModel(parent)
    , m_query(query)
    , m_format(std::move(format))
    , m_rowCount(clampedCount(query.size()))
    , m_timestampFont(monospacedDigitsFont(QGuiApplication::font())) {
    // A single row is announced as a range of one, so both kinds of insert share beginInsert() and
    // endInsert().
    connect(&query, &EventQuery::rowAboutToBeInserted, this,
            [this](qsizetype row) { beginInsert(row, row); });
    connect(&query, &EventQuery::rowInserted, this, &EventsTableModel::endInsert);
    connect(&query, &EventQuery::rowsAboutToBeInserted, this, &EventsTableModel::beginInsert);
    connect(&query, &EventQuery::rowsInserted, this, &EventsTableModel::endInsert);
    connect(&query, &EventQuery::rowChanged, this, &EventsTableModel::changeRow);
    connect(&query, &EventQuery::aboutToReset, this, &EventsTableModel::beginResetModel);
    connect(&query, &EventQuery::reset, this, &EventsTableModel::endReset);
}

int EventsTableModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : m_rowCount;
}

int EventsTableModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant EventsTableModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // The check above keeps the row below m_rowCount, so the query is asked only for rows already
    // announced to views.
    const LicenseEvent &event = *m_query.at(index.row());
    const int column = index.column();

    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case Serial:
            return event.serialNumber();
        case Machine:
            return event.machine();
        case User:
            return event.user();
        case Start:
            return m_format->format(event.start());
        case Stop:
            if (const std::optional<Instant> stop = event.stop())
                return m_format->format(*stop);
            return events::kOpenStop;
        }
        break;
    case Qt::ForegroundRole:
        // The text standing in for a missing stop is dimmed, so it does not read as a time.
        if (column == Stop && event.isOpen())
            return QGuiApplication::palette().brush(QPalette::Active, QPalette::PlaceholderText);
        break;
    case Qt::FontRole:
        if (column == Start || column == Stop)
            return m_timestampFont;
        break;
    default:
        break;
    }
    return {};
}

QVariant EventsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Qt's default numbers the rows of a vertical header from 1.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Serial:
        return QStringLiteral("Serial#");
    case Machine:
        return QStringLiteral("Machine");
    case User:
        return QStringLiteral("User");
    case Start:
        return QStringLiteral("Start");
    case Stop:
        return QStringLiteral("Stop");
    default:
        return {};
    }
}

// Rows are shown, never selected or edited.
Qt::ItemFlags EventsTableModel::flags(const QModelIndex &index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

// The query announces a row before the store holds it and again after, so the model shows
// the rows as they are at every moment, as Qt's model contract requires.
void EventsTableModel::beginInsert(qsizetype first, qsizetype last) {
    const qsizetype count = last - first + 1;
    // A model counts its rows in int; beyond that the rows are not shown.
    if (m_rowCount + count > std::numeric_limits<int>::max())
        return;
    // Remembered until the query reports the rows as in. Inserting rows 2 to 4 gives 3, so 5 rows
    // become 8 in endInsert().
    m_inserting = static_cast<int>(count);
    beginInsertRows({}, static_cast<int>(first), static_cast<int>(last));
}

void EventsTableModel::endInsert() {
    // Zero means beginInsert() turned the rows away; calling endInsertRows() without its begin
    // would break Qt's pairing.
    if (m_inserting == 0)
        return;
    // Raised before endInsertRows(), because views ask for rowCount() while handling its signal.
    m_rowCount += m_inserting;
    m_inserting = 0;
    endInsertRows();
}

void EventsTableModel::changeRow(qsizetype row) {
    // A change to a row beyond the shown count is dropped, since views have no such row.
    if (row < 0 || row >= m_rowCount)
        return;
    const int at = static_cast<int>(row);
    // The whole row is reported, so a new stop refreshes both its text and its colour.
    Q_EMIT dataChanged(index(at, 0), index(at, ColumnCount - 1));
}

void EventsTableModel::endReset() {
    // The size is read again before endResetModel(), whose signal makes views ask for the new
    // count.
    m_rowCount = clampedCount(m_query.size());
    endResetModel();
}

} // namespace corvane
