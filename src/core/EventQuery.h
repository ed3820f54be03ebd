#pragma once

#include "core/LicenseEvent.h"

#include <QObject>

namespace corvane {

class ModelContainer;

// A live query: every event of the store, sorted by start, kept current as the store
// changes. Observers are told what changed, by row, so views update rows instead of
// rebuilding; only a store that was emptied resets them.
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
    void rowInserted(qsizetype row);
    void rowChanged(qsizetype row);
    void reset();

private:
    qsizetype rowOf(qsizetype index) const;

    const ModelContainer &m_store;
    Order m_order;
};

} // namespace corvane
