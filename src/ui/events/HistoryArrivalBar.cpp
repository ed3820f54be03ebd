/*
 * Turns the store's history arrival into one line of text and keeps a label in step with it on
 * each change signal, hidden while the text is empty.
 */
#include "ui/events/HistoryArrivalBar.h"

#include "core/ModelContainer.h"
#include "ui/TextStyles.h"

namespace corvane {

namespace {
constexpr int kSidePadding = 12;
constexpr int kVerticalPadding = 6;
} // namespace

QString historyArrivalText(const HistoryArrival &arrival) {
    if (!arrival.active())
        return {};
    // The saving total is derived: 300 written with 700 still to write reads "300 of 1000 events".
    QString text =
        arrival.merged < arrival.received
            ? QStringLiteral("Receiving the shared history: %1 events").arg(arrival.received)
            : QStringLiteral("Saving the shared history: %1 of %2 events")
                  .arg(arrival.written)
                  .arg(arrival.written + arrival.toWrite);
    if (!arrival.error.isEmpty())
        text += QStringLiteral(" (not saved for now: %1)").arg(arrival.error);
    return text;
}

HistoryArrivalBar::HistoryArrivalBar(const ModelContainer &store, QWidget *parent)
    : QLabel(parent)
    , m_store(store) {
    // The error text goes in unescaped, so QLabel must not interpret it as markup.
    setTextFormat(Qt::PlainText);
    setFont(captionFont(font()));
    setContentsMargins(kSidePadding, kVerticalPadding, kSidePadding, kVerticalPadding);
    connect(&store, &ModelContainer::historyArrivalChanged, this, &HistoryArrivalBar::follow);
    // The signal reports only later changes; this picks up an arrival already under way.
    follow();
}

void HistoryArrivalBar::follow() {
    const QString text = historyArrivalText(m_store.historyArrival());
    setText(text);
    setVisible(!text.isEmpty());
}

} // namespace corvane
