/*
 * Drives libpq's asynchronous calls from socket notifiers and one timer, with a single statement
 * in flight. Opening leads from Closed to Connecting, where PQconnectPoll picks the direction to
 * watch, and on to Connected, where the queue is sent from its front. Results gather in m_reply
 * until libpq reports the end of the statement; then its callback runs and the next statement goes
 * out. Connection errors and timeouts go through fail(), which closes the connection and answers
 * pending statements before it emits failed(). Callbacks and slots may delete the object, hence
 * the QPointer checks.
 */
#include "platform/PgConnection.h"

#include "platform/PgService.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>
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

PgReply failure(const QString &error) {
    PgReply reply;
    reply.error = error;
    return reply;
}

} // namespace

// Takes ownership of the result: copies of the rows share it and the last one clears it, so the
// caller must not call PQclear.
PgRows::PgRows(pg_result *result)
    : m_result(result, &PQclear)
    , m_rows(PQntuples(result))
    , m_columns(PQnfields(result)) {}

bool PgRows::isNull(int row, int column) const {
    return PQgetisnull(m_result.get(), row, column) != 0;
}

// A NULL and an empty string both come out with length 0; only isNull() tells them apart.
QByteArrayView PgRows::value(int row, int column) const {
    return QByteArrayView(PQgetvalue(m_result.get(), row, column),
                          PQgetlength(m_result.get(), row, column));
}

// Once disabled and disconnected, the notifier can fire no more, although the object lives on
// until the event loop deletes it. The socket may therefore be closed right after a reset().
void PgConnection::LaterDeleter::operator()(QSocketNotifier *notifier) const {
    notifier->setEnabled(false);
    notifier->disconnect();
    notifier->deleteLater();
}

PgConnection::PgConnection(QObject *parent)
    : QObject(parent) {
    m_timeout.setSingleShot(true);
    // The message is chosen before fail() runs, because close() sets the state to Closed. A
    // timeout gives up the whole connection, so queued statements fail along with the one in
    // flight.
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        fail(m_state == State::Connecting ? tr("the server did not answer the connection")
                                          : tr("the server did not answer in time"));
    });
}

PgConnection::~PgConnection() {
    // Callbacks are dropped unrun: their owners are being destroyed with this object.
    m_queue.clear();
    m_current.reset();
    // The notifiers must stop watching the socket before PQfinish closes it.
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_conn)
        PQfinish(m_conn);
}

void PgConnection::open(const std::vector<std::pair<QByteArray, QByteArray>> &parameters) {
    // Statements queued while host names were looked up wait for this connection.
    if (m_conn || m_state == State::Connected)
        close();
    // Both arrays borrow the strings in parameters, which must outlive the PQconnectStartParams
    // call, and end in a null pointer, as libpq expects.
    std::vector<const char *> keywords;
    std::vector<const char *> values;
    for (const auto &[keyword, value] : parameters) {
        keywords.push_back(keyword.constData());
        values.push_back(value.constData());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);

    m_conn = PQconnectStartParams(keywords.data(), values.data(), 0);
    // This failure and the next emit failed() before open() returns, so the signal must be
    // connected beforehand.
    if (!m_conn) {
        fail(tr("out of memory"));
        return;
    }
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

void PgConnection::openService(const QByteArray &service,
                               std::vector<std::pair<QByteArray, QByteArray>> parameters) {
    close();
    parameters.insert(parameters.begin(), {QByteArrayLiteral("service"), service});
    // An unknown service starts with no values here. The caller's keywords then replace those of
    // the service, so the lookup sees the hosts that the caller's settings select.
    PgServiceValues values = findPgService(service).value_or(PgServiceValues{});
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
    // The callbacks below keep this number. A later close() or openService() raises m_generation,
    // so answers for the earlier attempt no longer match and are dropped.
    const unsigned generation = ++m_generation;
    // Shared by the callbacks of this attempt: each adds its address, and the one that brings the
    // count to 0 opens the connection.
    auto addresses = std::make_shared<std::map<QByteArray, QByteArray>>();
    auto remaining = std::make_shared<std::size_t>(names.size());
    const auto hosts = hostList(values);
    for (const auto &name : names) {
        QHostInfo::lookupHost(
            QString::fromUtf8(name), this,
            [this, generation, name, addresses, remaining, hosts,
             parameters](const QHostInfo &info) {
                if (generation != m_generation || m_state != State::Connecting || m_conn)
                    return;
                // One name without an address fails the whole attempt, even if other hosts were
                // found; the remaining lookups then see a new generation.
                if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
                    fail(tr("could not find the address of %1").arg(QString::fromUtf8(name)));
                    return;
                }
                (*addresses)[name] = info.addresses().constFirst().toString().toLatin1();
                if (--*remaining > 0)
                    return;
                // libpq pairs hostaddr with host by position, so each host needs an entry. A name,
                // a literal address and a socket folder give the found address, the literal and an
                // empty entry, joined by two commas.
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
                // The timer starts afresh in open(), so lookup and connecting each get the full
                // timeout.
                open(withAddresses);
            });
    }
}

void PgConnection::close() {
    ++m_generation;
    if (m_state == State::Closed && !m_conn)
        return;
    m_readNotifier.reset();
    m_writeNotifier.reset();
    m_timeout.stop();
    if (m_conn)
        PQfinish(m_conn);
    m_conn = nullptr;
    m_state = State::Closed;
    m_reply.reset();
    // The pending work moves into locals before any callback runs, so a callback may send or
    // reopen without touching the list being answered. A moved-from optional still counts as
    // filled, hence the reset.
    auto current = std::move(m_current);
    m_current.reset();
    auto queue = std::move(m_queue);
    m_queue.clear();
    QPointer<PgConnection> self(this);
    if (current)
        current->callback(failure(tr("the connection was closed")));
    for (auto &pending : queue) {
        if (!self)
            return;
        pending.callback(failure(tr("the connection was closed")));
    }
}

void PgConnection::send(QByteArray sql, std::vector<std::optional<QByteArray>> parameters,
                        Callback callback) {
    if (m_state == State::Closed) {
        // Never run a callback inside the caller's own call.
        QMetaObject::invokeMethod(
            this, [callback = std::move(callback)] { callback(failure(tr("not connected"))); },
            Qt::QueuedConnection);
        return;
    }
    // While connecting, the statement just waits here; pollConnecting() starts the queue once the
    // connection is up.
    m_queue.push_back({std::move(sql), std::move(parameters), false, std::move(callback)});
    if (m_state == State::Connected && !m_current)
        sendNext();
}

// Uses the same queue and order as send(), but libpq's simple query protocol, since a
// parameterised query accepts only one statement per string.
void PgConnection::sendScript(QByteArray sql, Callback callback) {
    if (m_state == State::Closed) {
        QMetaObject::invokeMethod(
            this, [callback = std::move(callback)] { callback(failure(tr("not connected"))); },
            Qt::QueuedConnection);
        return;
    }
    m_queue.push_back({std::move(sql), {}, true, std::move(callback)});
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
        // Without non-blocking mode, sending a large statement could block the event loop until
        // the server reads it.
        if (PQsetnonblocking(m_conn, 1) != 0) {
            fail(lastError());
            return;
        }
        m_state = State::Connected;
        watch(true, false);
        QPointer<PgConnection> self(this);
        Q_EMIT connected();
        // A slot of connected() may already have sent something, which starts the queue from its
        // front; m_current is then set and must not be overwritten.
        if (self && m_state == State::Connected && !m_current && !m_queue.empty())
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
    if (!PQconsumeInput(m_conn)) {
        fail(lastError());
        return;
    }
    QPointer<PgConnection> self(this);
    readResults();
    // Notifications are parsed along with replies: read them after the replies, or one that
    // came with the last reply would wait for the next packet.
    while (self && m_state == State::Connected) {
        PGnotify *notify = PQnotifies(m_conn);
        if (!notify)
            break;
        // The name is copied because PQfreemem releases it, and the notification is freed before
        // the signal, whose slots may close the connection.
        const QByteArray channel(notify->relname);
        const bool own = notify->be_pid == PQbackendPID(m_conn);
        PQfreemem(notify);
        Q_EMIT notified(channel, own);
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
    // The statement becomes current before it is sent, so if sending fails, close() still finds
    // its callback and answers it.
    m_current = std::move(m_queue.front());
    m_queue.pop_front();
    m_reply = PgReply{};
    m_reply->ok = true;

    int sent = 0;
    if (m_current->script) {
        sent = PQsendQuery(m_conn, m_current->sql.constData());
    } else {
        std::vector<const char *> values;
        std::vector<int> lengths;
        for (const auto &parameter : m_current->parameters) {
            // A null pointer stands for SQL NULL, while an empty value keeps a valid pointer and
            // arrives as an empty string.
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
    // PQflush returns 1 while data is left over. Only then is the write notifier enabled, as an
    // idle socket is nearly always writable and would keep firing.
    const int rc = PQflush(m_conn);
    if (rc < 0) {
        fail(lastError());
        return;
    }
    // Reading stays on: the server may answer (or notify) before everything is sent.
    watch(true, rc == 1);
}

void PgConnection::readResults() {
    QPointer<PgConnection> self(this);
    // PQgetResult would block while libpq is busy, so the loop leaves then and resumes at the next
    // readable event.
    while (m_current && !PQisBusy(m_conn)) {
        PGresult *result = PQgetResult(m_conn);
        if (result) {
            const auto status = PQresultStatus(result);
            if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE ||
                status == PGRES_NONFATAL_ERROR) {
                // Only the first error is kept. In a script, the rows of the last query that
                // returned any replace earlier ones.
                if (m_reply->ok) {
                    m_reply->ok = false;
                    m_reply->error = firstLine(PQresultErrorMessage(result));
                    m_reply->state = QByteArray(PQresultErrorField(result, PG_DIAG_SQLSTATE));
                }
                PQclear(result);
            } else if (status == PGRES_TUPLES_OK) {
                m_reply->rows = PgRows(result);
            } else {
                PQclear(result);
            }
            continue;
        }
        // The statement is complete.
        m_timeout.stop();
        // Moved out and reset first, so that the callback finds no current statement and its own
        // send() can start at once.
        auto done = std::move(*m_current);
        auto reply = std::move(*m_reply);
        m_current.reset();
        m_reply.reset();
        done.callback(reply);
        if (!self || m_state != State::Connected)
            return;
        // If the callback has already started the next statement through send(), it is left alone.
        if (!m_current)
            sendNext();
    }
}

// Callers pass lastError() as a copied string, since close() frees the connection that holds
// libpq's message.
void PgConnection::fail(const QString &error) {
    QPointer<PgConnection> self(this);
    close();
    if (self)
        Q_EMIT failed(error);
}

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
    // Both notifiers are created and dropped together, so checking the read one is enough.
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

QString PgConnection::lastError() const {
    const QString message = m_conn ? firstLine(PQerrorMessage(m_conn)) : QString();
    return message.isEmpty() ? tr("the connection failed") : message;
}

} // namespace corvane
