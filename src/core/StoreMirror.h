#pragma once

#include "core/MirrorRecords.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace corvane {

class ModelContainer;
class PgConnection;
class PgRows;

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
    // Where failures are reported, one line each; standard output when null.
    std::ostream *log = nullptr;
};

// Keeps the store and the shared history of its account (a PostgreSQL database) in step, on
// the main loop without waiting: after every save the saved changes are sent; when another
// monitor writes, a notification brings a query for what changed. The store keeps working
// alone whenever the server cannot be reached, and catches up when it can.
class StoreMirror final : public QObject {
    Q_OBJECT
public:
    using Options = StoreMirrorOptions;

    StoreMirror(ModelContainer &store, Options options = {}, QObject *parent = nullptr);
    ~StoreMirror() override;
    Q_DISABLE_COPY_MOVE(StoreMirror)

    void start();
    // Closes the connection; changes not yet sent stay in the store's file for next time.
    void stop();
    bool isInStep() const { return m_phase == Phase::Idle; }
    // An exchange with the server is under way.
    bool isExchanging() const { return m_phase == Phase::Exchanging; }

Q_SIGNALS:
    // Everything saved here has been sent and everything written elsewhere merged, as of
    // the last notification.
    void inStep();
    // The server could not be reached or refused; the mirror tries again later.
    void outage(const QString &error);

private:
    enum class Phase { Stopped, Waiting, Connecting, Checking, Exchanging, Idle };

    void step(const char *sql, std::vector<std::optional<QByteArray>> parameters,
              std::function<void(const PgRows &)> onRows);
    void connectNow();
    void connectWith(std::vector<std::pair<QByteArray, QByteArray>> parameters);
    void onConnected();
    void checkSchema(bool mayCreate);
    void listen();
    void scheduleExchange();
    void exchange();
    void sendReset();
    void readReset();
    void pushChanges();
    void pullChanges();
    void finishExchange();
    void failed(const QString &error);
    void storeFailed(const QString &error);
    void report(const QString &line) const;

    ModelContainer &m_store;
    Options m_options;
    std::unique_ptr<PgConnection> m_connection;
    Phase m_phase = Phase::Stopped;
    QTimer m_retry;
    int m_retryMs = 0;
    bool m_more = false; // something changed while an exchange ran
    // Another monitor may have written since the last pull (or this one reset): the exchange
    // reads the reset mark and the changes too, not only sends.
    bool m_remoteChanged = true;
    bool m_readRemote = false; // what the running exchange decided
    QTimer m_acknowledgementWrite;
    bool m_inOutage = false;              // the failure line of this outage has been printed
    QHash<QByteArray, QString> m_strings; // equal texts of one exchange shared
};

} // namespace corvane
