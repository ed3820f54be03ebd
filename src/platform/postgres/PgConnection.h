#pragma once

#include "platform/postgres/PgLink.h"

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

struct pg_conn;

class QSocketNotifier;

namespace corvane {

// One PostgreSQL connection driven by libpq's asynchronous API on the calling thread's event
// loop: connecting, sending and reading never block. Whatever it has to tell goes out as a
// queued call, so no caller's code ever runs inside this object's own work.
class PgConnection final : public PgLink {
    Q_OBJECT
public:
    explicit PgConnection(QObject *parent = nullptr);
    ~PgConnection() override;
    Q_DISABLE_COPY_MOVE(PgConnection)

    // Host names are looked up first without blocking and passed as addresses, since libpq
    // itself would look them up blocking.
    void openService(const QByteArray &service, Keywords keywords) override;
    void close() override;
    void send(QByteArray sql, Parameters parameters, Callback callback) override;
    void sendScript(QByteArray sql, Callback callback) override;

    // How long connecting or a statement may take before the connection counts as lost.
    void setStatementTimeout(int milliseconds) { m_statementTimeoutMs = milliseconds; }

private:
    enum class State { Closed, Connecting, Connected };
    struct Pending {
        QByteArray sql;
        Parameters parameters;
        bool script = false;
        Callback callback;
    };

    // Starts connecting with the given libpq keywords and values (service, hostaddr, …).
    void open(const Keywords &keywords);
    void enqueue(Pending pending);
    void pollConnecting();
    void onReadable();
    void onWritable();
    void sendNext();
    void flush();
    void readResults();
    void fail(const QString &error);
    void watch(bool read, bool write);
    QString lastError() const;
    // Runs what from the event loop, unless the connection is closed before.
    void deliver(std::function<void()> what);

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
    unsigned m_generation = 0; // grows with every close: what was under way is dropped
};

} // namespace corvane
