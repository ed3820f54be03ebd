/*
 * Passes each save to the store and turns a failure into a chain of timed retries. The owner's
 * save and the timer's retry both end in succeeded() or failed(), which share the timer, the
 * backoff and the flag that an outage was reported.
 */
#include "core/SaveRetry.h"

#include "core/ModelContainer.h"

namespace corvane {

SaveRetry::SaveRetry(ModelContainer &store, Report report, Backoff backoff, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_report(std::move(report))
    , m_backoff(backoff) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SaveRetry::retry);
}

SaveRetry::~SaveRetry() = default;

bool SaveRetry::save(OnFailure onFailure, QString *error) {
    QString message;
    if (m_store.save(&message)) {
        succeeded();
        return true;
    }
    failed(onFailure, message);
    if (error)
        *error = message;
    return false;
}

void SaveRetry::failed(OnFailure onFailure, const QString &error) {
    // The flag is set before the callback runs, so a save that fails inside the callback does not
    // report again.
    if (onFailure == OnFailure::Report && !m_reported) {
        m_reported = true;
        if (m_report)
            m_report(error);
    }
    // A failure of the owner's save while the retries run leaves their pace as it is.
    if (m_timer.isActive())
        return;
    const auto delay = m_backoff.failed();
    m_timer.start(delay);
    Q_EMIT retryScheduled(delay);
}

void SaveRetry::succeeded() {
    // The owner's own save may succeed while a retry is pending; that retry is then no longer
    // needed.
    m_timer.stop();
    m_backoff.succeeded();
    m_reported = false;
}

void SaveRetry::retry() {
    QString error;
    if (m_store.save(&error)) {
        succeeded();
        Q_EMIT retried(true);
        return;
    }
    // Sent before failed(), so listeners hear this outcome before the next delay. The single-shot
    // timer is inactive by now, which lets failed() start it again.
    Q_EMIT retried(false);
    failed(OnFailure::Silent, error);
}

} // namespace corvane
