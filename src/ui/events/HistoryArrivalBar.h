#pragma once

#include "core/HistoryIntake.h"

#include <QLabel>

namespace corvane {

class ModelContainer;

// What the line says while a large delivery of the shared history comes in; empty when none
// does.
QString historyArrivalText(const HistoryArrival &arrival);

// One line above the Events table while the shared history arrives (the first contact with a
// long history): how many of its events are here, then how many the file holds. Hidden
// otherwise.
class HistoryArrivalBar final : public QLabel {
    Q_OBJECT
public:
    explicit HistoryArrivalBar(const ModelContainer &store, QWidget *parent = nullptr);

private:
    void follow();

    const ModelContainer &m_store;
};

} // namespace corvane
