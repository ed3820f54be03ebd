#pragma once

#include "platform/postgres/PgReply.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace corvane {

// A connection to a PostgreSQL server as its user sees it: statements go out one at a time
// in the order they were sent, and everything that comes back (connected, a reply, a
// notification, a failure) is delivered later from the event loop, in the order it
// happened, never inside a call of the user's. After close() nothing more of that
// connection is delivered. PgConnection is the real one; tests use a stand-in.
class PgLink : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const PgReply &)>;
    using Parameters = std::vector<std::optional<QByteArray>>;
    using Keywords = std::vector<std::pair<QByteArray, QByteArray>>;

    explicit PgLink(QObject *parent = nullptr)
        : QObject(parent) {}
    Q_DISABLE_COPY_MOVE(PgLink)

    // Connects to a libpq connection service, with further keywords after the service's.
    // Ends in connected() or failed(); a connection that was open is closed first.
    virtual void openService(const QByteArray &service, Keywords keywords) = 0;
    virtual void close() = 0;
    // Queues a statement with its parameters passed apart from the SQL text. Its callback
    // gets the reply: rows or the server's error. When the connection is lost first, the
    // callback is dropped and failed() says why.
    virtual void send(QByteArray sql, Parameters parameters, Callback callback) = 0;
    // Sends several statements in one string, without parameters: for fixed SQL only.
    virtual void sendScript(QByteArray sql, Callback callback) = 0;

Q_SIGNALS:
    void connected();
    // Connecting failed, or an open connection was lost. The connection is closed.
    void failed(const QString &error);
    // A NOTIFY arrived on a channel this connection listens to; own when this connection's
    // own statements sent it.
    void notified(const QByteArray &channel, bool own);
};

} // namespace corvane
