#pragma once

#include "core/Backoff.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>

namespace corvane {

class ModelContainer;

// Saves the store for its owner, and after a failed save (a full disk, an I/O error, a lock
// held elsewhere) tries again on its own, waiting longer each time, until a save succeeds, so
// that pending changes do not wait for the next copy to come or go. An outage is reported
// once, not once per attempt. Runs on the main thread on a timer; it never waits.
class SaveRetry final : public QObject {
    Q_OBJECT
public:
    // How soon a failed save is tried again: by default after 1 s, doubling up to a minute.
    using Backoff = corvane::Backoff;
    enum class OnFailure { Report, Silent };
    using Report = std::function<void(const QString &error)>;

    SaveRetry(ModelContainer &store, Report report, Backoff backoff = {},
              QObject *parent = nullptr);
    ~SaveRetry() override;
    Q_DISABLE_COPY_MOVE(SaveRetry)

    // Saves now. A failure starts the retries (if they are not running yet); with Report it is
    // reported unless this outage has been reported already. Returns what the save returned.
    bool save(OnFailure onFailure, QString *error = nullptr);

    bool isRetrying() const { return m_timer.isActive(); }

Q_SIGNALS:
    // An attempt of the retry is due in delay.
    void retryScheduled(std::chrono::milliseconds delay);
    // An attempt of the retry was made.
    void retried(bool saved);

private:
    void failed(OnFailure onFailure, const QString &error);
    void succeeded();
    void retry();

    ModelContainer &m_store;
    Report m_report;
    Backoff m_backoff;
    QTimer m_timer;
    bool m_reported = false;
};

} // namespace corvane
