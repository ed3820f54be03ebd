#include "core/EventQuery.h"

#include "core/ModelContainer.h"

#include <utility>

namespace corvane {

EventQuery::EventQuery(const ModelContainer &store, Order order, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_order(order) {
    // Before the insert the query is one row shorter: the new row is at size() - index then
    // and at size() - 1 - index after.
    connect(&store, &ModelContainer::eventAboutToBeInserted, this, [this](qsizetype index) {
        Q_EMIT rowAboutToBeInserted(m_order == Order::Ascending ? index : size() - index);
    });
    connect(&store, &ModelContainer::eventInserted, this,
            [this](const EventPtr &, qsizetype index) { Q_EMIT rowInserted(rowOf(index)); });
    // A block of the store [index, index + count) is, in a descending query of n + count rows
    // (n before), rows n - index to n - index + count - 1.
    const auto rowsOf = [this](qsizetype index, qsizetype count, qsizetype sizeBefore) {
        return m_order == Order::Ascending
                   ? std::pair(index, index + count - 1)
                   : std::pair(sizeBefore - index, sizeBefore - index + count - 1);
    };
    connect(&store, &ModelContainer::eventsAboutToBeInserted, this,
            [this, rowsOf](qsizetype index, qsizetype count) {
                const auto [first, last] = rowsOf(index, count, size());
                Q_EMIT rowsAboutToBeInserted(first, last);
            });
    connect(&store, &ModelContainer::eventsInserted, this,
            [this, rowsOf](qsizetype index, qsizetype count) {
                const auto [first, last] = rowsOf(index, count, size() - count);
                Q_EMIT rowsInserted(first, last);
            });
    connect(&store, &ModelContainer::eventChanged, this,
            [this](const EventPtr &, qsizetype index) { Q_EMIT rowChanged(rowOf(index)); });
    for (const auto before :
         {&ModelContainer::aboutToBeEmptied, &ModelContainer::aboutToBeReplaced})
        connect(&store, before, this, &EventQuery::aboutToReset);
    for (const auto after : {&ModelContainer::emptied, &ModelContainer::replaced})
        connect(&store, after, this, &EventQuery::reset);
}

qsizetype EventQuery::size() const {
    return static_cast<qsizetype>(m_store.events().size());
}

const EventPtr &EventQuery::at(qsizetype row) const {
    return m_store.events()[static_cast<std::size_t>(rowOf(row))];
}

// The mapping is its own inverse: row ↔ index in the store's ascending list.
qsizetype EventQuery::rowOf(qsizetype index) const {
    return m_order == Order::Ascending ? index : size() - 1 - index;
}

} // namespace corvane
