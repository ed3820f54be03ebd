#pragma once

#include "core/LicenseEvent.h"

#include <QObject>

namespace corvane {

class ModelContainer;

// A live query: every event of the store, sorted by start, kept current as the store
// changes. Observers hear of a change before it happens and after, by row or by block of
// rows, so views update rows instead of rebuilding and never have to imagine the state
// before; only a store that was emptied, or that took in many records among those it holds,
// resets them.
class EventQuery final : public QObject {
    Q_OBJECT
public:
    enum class Order { Ascending, Descending };

    EventQuery(const ModelContainer &store, Order order, QObject *parent = nullptr);

    Order order() const { return m_order; }
    qsizetype size() const;
    // Rows with equal starts keep the store's order, reversed in a descending query.
    const EventPtr &at(qsizetype row) const;

Q_SIGNALS:
    // A row is about to enter at `row`; then it has.
    void rowAboutToBeInserted(qsizetype row);
    void rowInserted(qsizetype row);
    // Rows first to last (as numbered once they are in) are about to enter; then they have.
    void rowsAboutToBeInserted(qsizetype first, qsizetype last);
    void rowsInserted(qsizetype first, qsizetype last);
    void rowChanged(qsizetype row);
    // Every row is about to change (emptied, or replaced); then read them again.
    void aboutToReset();
    void reset();

private:
    qsizetype rowOf(qsizetype index) const;

    const ModelContainer &m_store;
    Order m_order;
};

} // namespace corvane
