#pragma once

#include "core/Backoff.h"
#include "core/MirrorExchange.h"
#include "platform/Clock.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <utility>
#include <vector>

namespace corvane {

class ModelContainer;
class PgLink;

struct StoreMirrorOptions {
    // The libpq connection service that names the database.
    QByteArray service = "corvane-license-monitor";
    // Further libpq keywords, after the service's own (tests point at their own server).
    std::vector<std::pair<QByteArray, QByteArray>> parameters;
    // Waiting after a failure: the first wait, doubled after each failure up to the last.
    int firstRetryMs = 1000;
    int longestRetryMs = 60000;
    // How long one statement may take before the server counts as gone.
    int statementTimeoutMs = 30000;
    std::size_t pushBatch = 5000;
    std::size_t pullBatch = 50000;
    // At most this many rows of a pulled batch are read in one turn of the event loop (fewer
    // when they take longer than a few milliseconds).
    std::size_t pullSliceRows = 10000;
    // How often this monitor renews its lease with the server, and for how long a lease lasts:
    // a monitor silent for that long counts as dead, and the runs only it heard end.
    int presenceRenewalMs = 60000;
    double presenceLeaseSeconds = 180;
    // The clock of the renewals' instants, the clock of the events.
    Clock clock = systemClock();
    // Where failures are reported, one line each; standard output when null.
    std::ostream *log = nullptr;
};

// Keeps the store and the shared history of its account (a PostgreSQL database) in step, on
// the main loop without waiting: after every save the saved changes are sent; when another
// monitor writes, a notification brings a query for what changed. The store keeps working
// alone whenever the server cannot be reached, and catches up when it can. This class owns
// the connection's life (connecting, waiting after a failure, the outage report) and when an
// exchange runs; MirrorExchange holds what is said.
class StoreMirror final : public QObject {
    Q_OBJECT
public:
    using Options = StoreMirrorOptions;

    StoreMirror(ModelContainer &store, Options options = {}, QObject *parent = nullptr);
    // Talks through the given connection instead of a PostgreSQL connection of its own.
    StoreMirror(ModelContainer &store, std::unique_ptr<PgLink> link, Options options = {},
                QObject *parent = nullptr);
    ~StoreMirror() override;
    Q_DISABLE_COPY_MOVE(StoreMirror)

    // The runs this monitor hears now, asked for with every renewal of its lease. Without
    // it, no lease is renewed.
    void setHeardRuns(std::function<std::vector<QUuid>()> heardRuns);
    // The runs heard changed: the lease is renewed with the new list soon.
    void heardRunsChanged();

    void start();
    // Closes the connection; changes not yet sent stay in the store's file for next time.
    void stop();
    bool isInStep() const { return m_state == State::Open && !isExchanging(); }
    // An exchange with the server is under way or due.
    bool isExchanging() const {
        return m_state == State::Open && (m_exchange.isRunning() || m_due != Due::Nothing);
    }

Q_SIGNALS:
    // Everything saved here has been sent and everything written elsewhere merged, as of
    // the last notification.
    void inStep();
    // The server could not be reached or refused; the mirror tries again later.
    void outage(const QString &error);
    // The next attempt to connect is due in delay.
    void retryScheduled(std::chrono::milliseconds delay);

private:
    // Connecting covers opening too: the schema check and listening.
    enum class State { Stopped, Waiting, Connecting, Open };
    // What the next exchange has to do; a notification from elsewhere asks for reading too.
    enum class Due { Nothing, Send, SendAndRead };

    void connectNow();
    void onConnected();
    void onExchangeFinished();
    void want(Due due);
    void runExchange();
    void failed(const QString &error);
    void report(const QString &line) const;

    ModelContainer &m_store;
    const Options m_options;
    std::unique_ptr<PgLink> m_link;
    MirrorExchange m_exchange;
    State m_state = State::Stopped;
    Due m_due = Due::Nothing;
    bool m_inOutage = false; // the failure line of this outage has been printed
    Backoff m_backoff;
    QTimer m_retry;
    QTimer m_acknowledgementWrite;
    std::function<std::vector<QUuid>()> m_heardRuns;
    bool m_presenceDue = false;
    QTimer m_renewal;
};

} // namespace corvane
