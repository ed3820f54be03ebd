#include "core/StoreMirror.h"

#include "core/MirrorSchema.h"
#include "core/ModelContainer.h"
#include "platform/PgConnection.h"
#include "platform/Utf8Name.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <charconv>
#include <iostream>
#include <utility>

namespace corvane {

namespace {

constexpr const char *kChannel = "corvane_license_event";

constexpr const char *kReadSchema =
    "SELECT version, mirror_id::text || '/' || current_user FROM corvane.schema_info";
constexpr const char *kListen = "LISTEN corvane_license_event";
constexpr const char *kReset = "SELECT corvane.reset_account($1::double precision)";
constexpr const char *kReadReset =
    "SELECT instant FROM corvane.account_reset WHERE owner = current_user";
constexpr const char *kPush = "SELECT corvane.push_events($1::jsonb)";
// The owner test repeats row-level security, so a role that bypasses it (a superuser)
// still reads only its own account.
constexpr const char *kPull =
    "SELECT id::text, \"serialNumber\", machine, \"user\", start, stop, change "
    "FROM corvane.license_event WHERE owner = current_user AND change > $1::bigint "
    "ORDER BY change LIMIT $2::bigint";

// Exact text for a double: the shortest form that reads back as the same value.
QByteArray exactText(double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, result.ptr - buffer);
}

std::optional<double> parseDouble(QByteArrayView text) {
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc())
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> parseInteger(QByteArrayView text) {
    std::int64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc())
        return std::nullopt;
    return value;
}

// PostgreSQL text cannot hold U+0000; such a character travels as U+FFFD.
QString storableText(QString text) {
    return text.replace(QChar(0), QChar(QChar::ReplacementCharacter));
}

QByteArray pushDocument(const std::vector<OutgoingChange> &changes) {
    QJsonArray events;
    for (const auto &change : changes) {
        const auto &event = change.event;
        QJsonObject object;
        object.insert(QStringLiteral("id"), event.id.toString(QUuid::WithoutBraces));
        object.insert(QStringLiteral("serialNumber"), storableText(event.serialNumber));
        object.insert(QStringLiteral("machine"), storableText(event.machine));
        object.insert(QStringLiteral("user"), storableText(event.user));
        object.insert(QStringLiteral("start"), event.start);
        object.insert(QStringLiteral("stop"),
                      event.stop ? QJsonValue(*event.stop) : QJsonValue(QJsonValue::Null));
        events.append(object);
    }
    return QJsonDocument(events).toJson(QJsonDocument::Compact);
}

} // namespace

StoreMirror::StoreMirror(ModelContainer &store, Options options, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_options(std::move(options))
    , m_connection(std::make_unique<PgConnection>()) {
    m_store.setMirrored(true);
    m_connection->setStatementTimeout(m_options.statementTimeoutMs);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &StoreMirror::connectNow);
    connect(m_connection.get(), &PgConnection::connected, this, &StoreMirror::onConnected);
    connect(m_connection.get(), &PgConnection::failed, this, &StoreMirror::failed);
    // This monitor's own writes come back as notifications too; only another's need a read.
    connect(m_connection.get(), &PgConnection::notified, this,
            [this](const QByteArray &channel, bool own) {
                if (channel != kChannel || own)
                    return;
                m_remoteChanged = true;
                scheduleExchange();
            });
    // Acknowledgements reach the file with the next save, or after a quiet second.
    m_acknowledgementWrite.setSingleShot(true);
    m_acknowledgementWrite.setInterval(1000);
    connect(&m_acknowledgementWrite, &QTimer::timeout, this,
            [this] { m_store.writeAcknowledgements(); });
    connect(&m_store, &ModelContainer::changesSaved, this, &StoreMirror::scheduleExchange);
}

StoreMirror::~StoreMirror() {
    m_store.writeAcknowledgements();
}

void StoreMirror::start() {
    if (m_phase != Phase::Stopped)
        return;
    m_retryMs = m_options.firstRetryMs;
    QString error;
    if (!m_store.enableMirrorJournal(&error)) {
        storeFailed(error);
        return;
    }
    connectNow();
}

void StoreMirror::stop() {
    m_retry.stop();
    m_store.writeAcknowledgements();
    m_phase = Phase::Stopped;
    m_connection->close();
}

void StoreMirror::connectNow() {
    if (!m_store.isMirrorJournalEnabled()) {
        QString error;
        if (!m_store.enableMirrorJournal(&error)) {
            storeFailed(error);
            return;
        }
    }
    m_phase = Phase::Connecting;
    auto parameters = m_options.parameters;
    parameters.emplace_back(QByteArrayLiteral("application_name"),
                            QByteArrayLiteral("CorvaneLicenseMonitor"));
    m_connection->openService(m_options.service, std::move(parameters));
}

void StoreMirror::onConnected() {
    m_phase = Phase::Checking;
    checkSchema(true);
}

// Sends one statement of the current phase. Its reply is handled only while that phase
// lasts; a failure ends the connection and the mirror tries again later.
void StoreMirror::step(const char *sql, std::vector<std::optional<QByteArray>> parameters,
                       std::function<void(const PgRows &)> onRows) {
    m_connection->send(sql, std::move(parameters),
                       [this, phase = m_phase, onRows = std::move(onRows)](const PgReply &reply) {
                           if (m_phase != phase)
                               return;
                           if (!reply.ok) {
                               failed(reply.error);
                               return;
                           }
                           onRows(reply.rows);
                       });
}

void StoreMirror::checkSchema(bool mayCreate) {
    m_connection->send(kReadSchema, {}, [this, mayCreate](const PgReply &reply) {
        if (m_phase != Phase::Checking)
            return;
        const bool missing = reply.state == "42P01" || reply.state == "3F000";
        if (!reply.ok && missing && mayCreate) {
            // Where this role may create them, the tables are made here, once.
            m_connection->sendScript(mirrorSchemaSql(), [this](const PgReply &created) {
                if (m_phase != Phase::Checking)
                    return;
                if (!created.ok) {
                    failed(tr("the database has no event tables and this role may not create "
                              "them (%1)")
                               .arg(created.error));
                    return;
                }
                checkSchema(false);
            });
            return;
        }
        if (!reply.ok) {
            failed(reply.error);
            return;
        }
        const auto version =
            reply.rows.rowCount() == 1 ? parseInteger(reply.rows.value(0, 0)) : std::nullopt;
        if (version != kMirrorSchemaVersion) {
            failed(tr("the database holds event tables of another version (%1; this monitor "
                      "reads version %2)")
                       .arg(version ? QString::number(*version) : tr("unknown"))
                       .arg(kMirrorSchemaVersion));
            return;
        }
        const QByteArray key = reply.rows.value(0, 1).toByteArray();
        if (m_store.mirrorCursor().mirrorKey != key) {
            QString error;
            if (!m_store.attachMirror(key, &error)) {
                storeFailed(error);
                return;
            }
        }
        listen();
    });
}

void StoreMirror::listen() {
    step(kListen, {}, [this](const PgRows &) {
        m_retryMs = m_options.firstRetryMs;
        m_phase = Phase::Idle;
        m_remoteChanged = true; // whatever happened while away
        scheduleExchange();
    });
}

void StoreMirror::scheduleExchange() {
    if (m_phase == Phase::Exchanging) {
        m_more = true;
        return;
    }
    if (m_phase != Phase::Idle)
        return; // connecting or waiting: the exchange after connecting covers it
    m_phase = Phase::Exchanging;
    m_more = false;
    // Saves and notifications that arrive together make one exchange.
    QMetaObject::invokeMethod(this, &StoreMirror::exchange, Qt::QueuedConnection);
}

// One exchange: the reset made here, the reset made elsewhere, the changes made here, the
// changes made elsewhere, in that order.
void StoreMirror::exchange() {
    if (m_phase != Phase::Exchanging)
        return;
    m_readRemote = std::exchange(m_remoteChanged, false);
    sendReset();
}

void StoreMirror::sendReset() {
    const auto pending = m_store.mirrorCursor().pendingReset;
    if (!pending) {
        readReset();
        return;
    }
    step(kReset, {exactText(*pending)}, [this, at = *pending](const PgRows &) {
        QString error;
        if (!m_store.acknowledgeReset(at, &error)) {
            storeFailed(error);
            return;
        }
        // What others recorded after the reset is read again from the start.
        m_readRemote = true;
        readReset();
    });
}

void StoreMirror::readReset() {
    if (!m_readRemote) {
        pushChanges();
        return;
    }
    step(kReadReset, {}, [this](const PgRows &rows) {
        if (rows.rowCount() == 1) {
            const auto at = parseDouble(rows.value(0, 0));
            QString error; // a reset known already changes nothing
            if (at && !m_store.applyMirrorReset(*at, &error)) {
                storeFailed(error);
                return;
            }
        }
        pushChanges();
    });
}

void StoreMirror::pushChanges() {
    QString error;
    auto changes = m_store.outgoingChanges(m_options.pushBatch, &error);
    if (!error.isEmpty()) {
        storeFailed(error);
        return;
    }
    if (changes.empty()) {
        if (m_readRemote)
            pullChanges();
        else
            finishExchange();
        return;
    }
    QByteArray document = pushDocument(changes);
    step(kPush, {std::move(document)}, [this, changes = std::move(changes)](const PgRows &) {
        m_store.acknowledgeChanges(changes);
        pushChanges();
    });
}

void StoreMirror::pullChanges() {
    const auto after = m_store.mirrorCursor().lastChange;
    step(kPull,
         {QByteArray::number(static_cast<qint64>(after)),
          QByteArray::number(static_cast<qulonglong>(m_options.pullBatch))},
         [this](const PgRows &rows) {
             const auto text = [&](int row, int column) {
                 const auto bytes = rows.value(row, column);
                 auto it = m_strings.constFind(QByteArray::fromRawData(bytes.data(), bytes.size()));
                 if (it != m_strings.constEnd())
                     return it.value();
                 const QString value = utf8Name(bytes); // keeps a leading U+FEFF
                 m_strings.insert(bytes.toByteArray(), value);
                 return value;
             };
             std::vector<MirrorEvent> events;
             events.reserve(static_cast<std::size_t>(rows.rowCount()));
             std::int64_t last = m_store.mirrorCursor().lastChange;
             for (int row = 0; row < rows.rowCount(); ++row) {
                 const auto start = parseDouble(rows.value(row, 4));
                 const auto change = parseInteger(rows.value(row, 6));
                 if (!start || !change)
                     continue;
                 last = std::max(last, *change);
                 MirrorEvent event;
                 event.id = QUuid::fromString(QLatin1StringView(rows.value(row, 0)));
                 event.serialNumber = text(row, 1);
                 event.machine = text(row, 2);
                 event.user = text(row, 3);
                 event.start = *start;
                 if (!rows.isNull(row, 5))
                     event.stop = parseDouble(rows.value(row, 5));
                 events.push_back(std::move(event));
             }
             QString error;
             if (!m_store.mergeMirrorEvents(events, last, &error)) {
                 storeFailed(error);
                 return;
             }
             if (static_cast<std::size_t>(rows.rowCount()) >= m_options.pullBatch) {
                 pullChanges();
                 return;
             }
             finishExchange();
         });
}

void StoreMirror::finishExchange() {
    m_strings.clear();
    if (m_more) {
        m_more = false;
        QMetaObject::invokeMethod(this, &StoreMirror::exchange, Qt::QueuedConnection);
        return;
    }
    m_phase = Phase::Idle;
    m_acknowledgementWrite.start();
    if (m_inOutage) {
        m_inOutage = false;
        report(tr("in step with the shared history again"));
    }
    Q_EMIT inStep();
}

// The server is gone or refused: local recording goes on, and the mirror tries again later.
void StoreMirror::failed(const QString &error) {
    if (m_phase == Phase::Stopped)
        return;
    m_strings.clear();
    m_phase = Phase::Waiting;
    if (!m_inOutage) {
        m_inOutage = true;
        report(tr("cannot reach the shared history; events are kept here until it answers: %1")
                   .arg(error));
    }
    Q_EMIT outage(error);
    // close() may run callbacks that see the Waiting phase and return.
    QPointer<StoreMirror> self(this);
    m_connection->close();
    if (!self)
        return;
    m_retry.start(m_retryMs);
    m_retryMs = std::min(m_retryMs * 2, m_options.longestRetryMs);
}

// The store's file refused a read or write (busy, full): try the exchange again later.
void StoreMirror::storeFailed(const QString &error) {
    failed(tr("the local store refused: %1").arg(error));
}

void StoreMirror::report(const QString &line) const {
    std::ostream &out = m_options.log ? *m_options.log : std::cout;
    out << "[Mirror] " << line.toStdString() << '\n' << std::flush;
}

} // namespace corvane
