/*
 * Drives libpq's asynchronous calls from the event loop, with one statement in flight at a time.
 * Two socket notifiers and one timer move it on: pollConnecting() finishes what open() began, then
 * sendNext(), flush() and readResults() work through m_queue in order. Callbacks and signals all
 * go through deliver(), so none of them runs inside the method that caused it. close() drops the
 * connection and all waiting work, and fail() is a close() followed by a signal. Both raise
 * m_generation, which cancels deliveries and host lookups begun under the earlier number.
 */
#include "platform/postgres/PgConnection.h"

#include "platform/postgres/PgService.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>
#include <libpq-fe.h>
#include <map>

namespace corvane {

namespace {

QString firstLine(const char *message) {
    QString text = QString::fromUtf8(message ? message : "").trimmed();
    if (const auto end = text.indexOf(QLatin1Char('\n')); end >= 0)
        text.truncate(end);
    return text;
}

} // namespace

// A notifier may be reset from within its own signal, for instance when onReadable() ends in
// fail(), so deletion waits for the event loop. It is disabled at once because its socket may be
// closed right afterwards.
void PgConnection::LaterDeleter::operator()(QSocketNotifier *notifier) const {
    notifier->setEnabled(false);
    notifier->disconnect();
    notifier->deleteLater();
}

PgConnection::PgConnection(QObject *parent)
    : PgLink(parent) {
    // One timer serves both connecting and statements, as the two never overlap; m_state tells
    // which of them ran out.
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        fail(m_state == State::Connecting ? tr("the server did not answer the connection")
                                          : tr("the server did not answer in time"));
    });
}

// Calls still queued are dropped with this object: their owners go with it.
PgConnection::~PgConnection() {
    // The notifiers go first, since PQfinish() closes the socket they watch.
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_conn)
        PQfinish(m_conn);
}

void PgConnection::open(const Keywords &keywords) {
    // Statements queued while host names were looked up wait for this connection.
    if (m_conn || m_state == State::Connected)
        close();
    std::vector<const char *> names;
    std::vector<const char *> values;
    for (const auto &[keyword, value] : keywords) {
        names.push_back(keyword.constData());
        values.push_back(value.constData());
    }
    names.push_back(nullptr);
    values.push_back(nullptr);

    // The final 0 keeps libpq from expanding a dbname value as a connection string.
    m_conn = PQconnectStartParams(names.data(), values.data(), 0);
    if (!m_conn) {
        fail(tr("out of memory"));
        return;
    }
    // libpq returns an object even when the start fails. Its message is read before fail() frees
    // it.
    if (PQstatus(m_conn) == CONNECTION_BAD) {
        fail(lastError());
        return;
    }
    // The server's notices (a shutdown, say) come through the failure path; nothing is
    // printed on libpq's own.
    PQsetNoticeProcessor(
        m_conn, [](void *, const char *) {}, nullptr);
    m_state = State::Connecting;
    m_timeout.start(m_statementTimeoutMs);
    // A new connection starts as if PQconnectPoll had asked to write.
    watch(false, true);
}

// Looks host names up through Qt first and passes the results on as hostaddr, because libpq's own
// lookup would block the event loop.
void PgConnection::openService(const QByteArray &service, Keywords parameters) {
    close();
    parameters.insert(parameters.begin(), {QByteArrayLiteral("service"), service});
    PgServiceValues values = findPgService(service).value_or(PgServiceValues{});
    // Given parameters override the service's entries, so the lookup covers the hosts that will
    // really be used.
    for (const auto &[keyword, value] : parameters)
        values[keyword] = value;
    const auto names = hostsToResolve(values);
    if (names.empty()) {
        open(parameters);
        return;
    }

    // Sends wait while the addresses are looked up, as while connecting.
    m_state = State::Connecting;
    m_timeout.start(m_statementTimeoutMs);
    const unsigned generation = m_generation;
    // Shared by the callbacks of all lookups; the one that brings the count to zero opens the
    // connection.
    auto addresses = std::make_shared<std::map<QByteArray, QByteArray>>();
    auto remaining = std::make_shared<std::size_t>(names.size());
    const auto hosts = hostList(values);
    for (const auto &name : names) {
        QHostInfo::lookupHost(
            QString::fromUtf8(name), this,
            [this, generation, name, addresses, remaining, hosts,
             parameters](const QHostInfo &info) {
                // Late results are ignored: close(), or a failure for another name, has changed
                // the generation by then.
                if (generation != m_generation || m_state != State::Connecting || m_conn)
                    return;
                if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
                    fail(tr("could not find the address of %1").arg(QString::fromUtf8(name)));
                    return;
                }
                (*addresses)[name] = info.addresses().constFirst().toString().toLatin1();
                if (--*remaining > 0)
                    return;
                // libpq pairs hostaddr with host by position, so every host needs an entry, even
                // an empty one: a folder between two names gives "A,,B".
                QByteArrayList hostaddr;
                for (const auto &host : hosts) {
                    if (const auto it = addresses->find(host); it != addresses->end())
                        hostaddr.push_back(it->second);
                    else if (!QHostAddress(QString::fromLatin1(host)).isNull())
                        hostaddr.push_back(host);
                    else
                        hostaddr.push_back({}); // a socket folder
                }
                auto withAddresses = parameters;
                withAddresses.emplace_back(QByteArrayLiteral("hostaddr"), hostaddr.join(','));
                open(withAddresses);
            });
    }
}

// Callbacks of statements in flight or in the queue are dropped without being called, and so are
// deliveries that have not run yet.
void PgConnection::close() {
    ++m_generation;
    m_readNotifier.reset();
    m_writeNotifier.reset();
    m_timeout.stop();
    if (m_conn)
        PQfinish(m_conn);
    m_conn = nullptr;
    m_state = State::Closed;
    m_reply.reset();
    m_current.reset();
    m_queue.clear();
}

void PgConnection::send(QByteArray sql, Parameters parameters, Callback callback) {
    enqueue({std::move(sql), std::move(parameters), false, std::move(callback)});
}

void PgConnection::sendScript(QByteArray sql, Callback callback) {
    enqueue({std::move(sql), {}, true, std::move(callback)});
}

void PgConnection::enqueue(Pending pending) {
    // Even this refusal is delivered later, so a callback never runs before send() has returned.
    // While connecting, statements simply wait in the queue.
    if (m_state == State::Closed) {
        deliver([callback = std::move(pending.callback)] {
            callback(PgReply::failure(tr("not connected")));
        });
        return;
    }
    m_queue.push_back(std::move(pending));
    if (m_state == State::Connected && !m_current)
        sendNext();
}

void PgConnection::pollConnecting() {
    switch (PQconnectPoll(m_conn)) {
    case PGRES_POLLING_READING:
        watch(true, false);
        break;
    case PGRES_POLLING_WRITING:
        watch(false, true);
        break;
    case PGRES_POLLING_FAILED:
        fail(lastError());
        break;
    case PGRES_POLLING_OK: {
        m_timeout.stop();
        // From here on libpq keeps data it cannot send at once instead of blocking, and flush()
        // has to push out the rest.
        if (PQsetnonblocking(m_conn, 1) != 0) {
            fail(lastError());
            return;
        }
        m_state = State::Connected;
        watch(true, false);
        // Posted before any statement is sent, so connected() arrives ahead of the first reply.
        deliver([this] { Q_EMIT connected(); });
        if (!m_queue.empty())
            sendNext();
        break;
    }
    default:
        break;
    }
}

void PgConnection::onReadable() {
    if (m_state == State::Connecting) {
        pollConnecting();
        return;
    }
    // Only moves bytes from the socket into libpq's buffer; replies and notifications are then
    // taken from there.
    if (!PQconsumeInput(m_conn)) {
        fail(lastError());
        return;
    }
    readResults();
    // Notifications are parsed along with replies: read them after the replies, or one that
    // came with the last reply would wait for the next packet.
    while (m_state == State::Connected) {
        PGnotify *notify = PQnotifies(m_conn);
        if (!notify)
            break;
        const QByteArray channel(notify->relname);
        // The process ID tells a notification raised by this very connection from those of other
        // sessions.
        const bool own = notify->be_pid == PQbackendPID(m_conn);
        PQfreemem(notify);
        deliver([this, channel, own] { Q_EMIT notified(channel, own); });
    }
}

void PgConnection::onWritable() {
    if (m_state == State::Connecting) {
        pollConnecting();
        return;
    }
    flush();
}

void PgConnection::sendNext() {
    if (m_queue.empty())
        return;
    m_current = std::move(m_queue.front());
    m_queue.pop_front();
    // The reply starts out as a success, and readResults() turns it into a failure on the first
    // error.
    m_reply = PgReply::success();

    int sent = 0;
    // PQsendQuery() accepts several statements in one text but no parameters; PQsendQueryParams()
    // takes parameters but a single statement.
    if (m_current->script) {
        sent = PQsendQuery(m_conn, m_current->sql.constData());
    } else {
        std::vector<const char *> values;
        std::vector<int> lengths;
        for (const auto &parameter : m_current->parameters) {
            // A null pointer is sent as SQL NULL, which keeps an absent value apart from an empty
            // one.
            values.push_back(parameter ? parameter->constData() : nullptr);
            lengths.push_back(parameter ? static_cast<int>(parameter->size()) : 0);
        }
        sent =
            PQsendQueryParams(m_conn, m_current->sql.constData(), static_cast<int>(values.size()),
                              nullptr, values.data(), lengths.data(), nullptr, 0);
    }
    if (!sent) {
        fail(lastError());
        return;
    }
    m_timeout.start(m_statementTimeoutMs);
    flush();
}

void PgConnection::flush() {
    const int rc = PQflush(m_conn);
    if (rc < 0) {
        fail(lastError());
        return;
    }
    // Reading stays on: the server may answer (or notify) before everything is sent.
    watch(true, rc == 1);
}

void PgConnection::readResults() {
    // PQgetResult() would block while libpq is busy, so the loop stops there and goes on at the
    // next read event.
    while (m_current && !PQisBusy(m_conn)) {
        PGresult *result = PQgetResult(m_conn);
        if (result) {
            const auto status = PQresultStatus(result);
            if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE ||
                status == PGRES_NONFATAL_ERROR) {
                // Only the first error is kept, since later ones in the same reply could hide the
                // cause.
                if (m_reply->ok) {
                    m_reply->ok = false;
                    m_reply->error = firstLine(PQresultErrorMessage(result));
                    m_reply->state = QByteArray(PQresultErrorField(result, PG_DIAG_SQLSTATE));
                }
                PQclear(result);
            } else if (status == PGRES_TUPLES_OK) {
                // Each row set replaces the one before: after "select 1; select 2" the reply holds
                // the rows of the second.
                m_reply->rows = PgRows(result);
            } else {
                PQclear(result);
            }
            continue;
        }
        // The statement is complete.
        m_timeout.stop();
        // A null result ends the statement. Callback and reply are moved out first, because
        // sendNext() fills both members anew.
        deliver([callback = std::move(m_current->callback), reply = std::move(*m_reply)] {
            callback(reply);
        });
        m_current.reset();
        m_reply.reset();
        sendNext();
    }
}

// Statements not answered yet are dropped: the failure speaks for them.
void PgConnection::fail(const QString &error) {
    // The order matters: close() raises the generation, and a signal posted before it would be
    // cancelled along with the rest.
    close();
    deliver([this, error] { Q_EMIT failed(error); });
}

// Called after each step of connecting and each flush, so the notifiers follow both the socket and
// the events libpq waits for.
void PgConnection::watch(bool read, bool write) {
    const int socket = m_conn ? PQsocket(m_conn) : -1;
    if (socket < 0) {
        m_readNotifier.reset();
        m_writeNotifier.reset();
        return;
    }
    // libpq may move to another socket while connecting (another host or address).
    if (m_readNotifier && m_readNotifier->socket() != socket) {
        m_readNotifier.reset();
        m_writeNotifier.reset();
    }
    if (!m_readNotifier) {
        m_readNotifier.reset(new QSocketNotifier(socket, QSocketNotifier::Read));
        connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &PgConnection::onReadable);
        m_writeNotifier.reset(new QSocketNotifier(socket, QSocketNotifier::Write));
        connect(m_writeNotifier.get(), &QSocketNotifier::activated, this,
                &PgConnection::onWritable);
    }
    m_readNotifier->setEnabled(read);
    m_writeNotifier->setEnabled(write);
}

// The generation is stored now and compared when the event runs: work posted under 4 is dropped
// once close() has made it 5.
void PgConnection::deliver(std::function<void()> what) {
    QMetaObject::invokeMethod(
        this,
        [this, generation = m_generation, what = std::move(what)] {
            if (generation == m_generation)
                what();
        },
        Qt::QueuedConnection);
}

QString PgConnection::lastError() const {
    const QString message = m_conn ? firstLine(PQerrorMessage(m_conn)) : QString();
    return message.isEmpty() ? tr("the connection failed") : message;
}

} // namespace corvane
