#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct pg_conn;
struct pg_result;

class QSocketNotifier;

namespace corvane {

// The rows of one finished query, copied out of libpq's result. Values are libpq's text
// form; a NULL is an empty optional.
class PgRows final {
public:
    PgRows() = default;
    explicit PgRows(pg_result *result);

    int rowCount() const { return m_rows; }
    int columnCount() const { return m_columns; }
    bool isNull(int row, int column) const;
    // The value's bytes (UTF-8 text); valid while the rows live.
    QByteArrayView value(int row, int column) const;

private:
    std::shared_ptr<pg_result> m_result;
    int m_rows = 0;
    int m_columns = 0;
};

// The outcome of one statement: rows, or the server's error with its SQLSTATE.
struct PgReply {
    bool ok = false;
    PgRows rows;
    QString error;    // first line of libpq's message; never holds a password
    QByteArray state; // SQLSTATE, e.g. "42P01"; empty when the connection failed
};

// One PostgreSQL connection driven by libpq's asynchronous API on the calling thread's event
// loop: connecting, sending and reading never block. Statements are sent one at a time in
// the order they were queued, each with its parameters passed apart from the SQL text.
class PgConnection final : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const PgReply &)>;

    explicit PgConnection(QObject *parent = nullptr);
    ~PgConnection() override;
    Q_DISABLE_COPY_MOVE(PgConnection)

    // Starts connecting with the given libpq keywords and values (service, hostaddr, …).
    // Ends in connected() or failed(); a connection that was open is closed first.
    void open(const std::vector<std::pair<QByteArray, QByteArray>> &parameters);
    // Connects to a libpq connection service, with further keywords after the service's.
    // Host names are looked up first without blocking and passed as addresses, since libpq
    // itself would look them up blocking.
    void openService(const QByteArray &service,
                     std::vector<std::pair<QByteArray, QByteArray>> parameters);
    void close();
    bool isConnected() const { return m_state == State::Connected; }

    // Queues a statement. Its callback runs once: with the reply, or with a failure when the
    // connection is lost or closed before the reply arrived.
    void send(QByteArray sql, std::vector<std::optional<QByteArray>> parameters, Callback callback);
    // Sends several statements in one string, without parameters: for fixed SQL only.
    void sendScript(QByteArray sql, Callback callback);
    bool isIdle() const { return m_queue.empty() && !m_current; }

    // How long a statement may take before the connection counts as lost.
    void setStatementTimeout(int milliseconds) { m_statementTimeoutMs = milliseconds; }

Q_SIGNALS:
    void connected();
    // Connecting failed, or an open connection was lost. The connection is closed.
    void failed(const QString &error);
    // A NOTIFY arrived on a channel this connection listens to; own when this connection's
    // own statements sent it.
    void notified(const QByteArray &channel, bool own);

private:
    enum class State { Closed, Connecting, Connected };
    struct Pending {
        QByteArray sql;
        std::vector<std::optional<QByteArray>> parameters;
        bool script = false;
        Callback callback;
    };

    void pollConnecting();
    void onReadable();
    void onWritable();
    void sendNext();
    void flush();
    void readResults();
    void fail(const QString &error);
    void watch(bool read, bool write);
    QString lastError() const;

    // A notifier may be dropped from inside its own signal: it goes by deleteLater.
    struct LaterDeleter {
        void operator()(QSocketNotifier *notifier) const;
    };
    using Notifier = std::unique_ptr<QSocketNotifier, LaterDeleter>;

    pg_conn *m_conn = nullptr;
    State m_state = State::Closed;
    Notifier m_readNotifier;
    Notifier m_writeNotifier;
    std::deque<Pending> m_queue;
    std::optional<Pending> m_current;
    std::optional<PgReply> m_reply;
    QTimer m_timeout;
    int m_statementTimeoutMs = 30000;
    unsigned m_generation = 0; // lookups of an earlier attempt are ignored
};

} // namespace corvane
