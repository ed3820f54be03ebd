/*
 * Keeps the local store and a shared history in step over one link, driven by signals and timers.
 * Starting opens the link and then the exchange; once that reports back, the state becomes Open
 * and a first exchange that sends and reads is queued. From then on saves, changed spans or seats,
 * presence renewals and others' notifications raise m_due, and runExchange turns what has gathered
 * there into a single run. A failure while not stopped clears the pending work, moves to Waiting
 * and later starts again from connectNow.
 */
#include "core/StoreMirror.h"

#include "core/ModelContainer.h"
#include "platform/postgres/PgConnection.h"

#include <algorithm>
#include <iostream>
#include <utility>

namespace corvane {

namespace {

std::unique_ptr<PgLink> postgresConnection(int statementTimeoutMs) {
    auto connection = std::make_unique<PgConnection>();
    connection->setStatementTimeout(statementTimeoutMs);
    return connection;
}

} // namespace

StoreMirror::StoreMirror(ModelContainer &store, Options options, QObject *parent)
    : StoreMirror(store, postgresConnection(options.statementTimeoutMs), std::move(options),
                  parent) {}

// m_exchange is built from *m_link and from the options already moved into m_options, so both
// members must be initialised before it; their order of declaration in the class decides that.
StoreMirror::StoreMirror(ModelContainer &store, std::unique_ptr<PgLink> link, Options options,
                         QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_options(std::move(options))
    , m_link(std::move(link))
    , m_exchange(store, *m_link,
                 {m_options.pushBatch, m_options.pullBatch, m_options.pullSliceRows})
    , m_backoff(std::chrono::milliseconds(m_options.firstRetryMs),
                std::chrono::milliseconds(m_options.longestRetryMs)) {
    m_store.setMirrored(true);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &StoreMirror::connectNow);
    connect(m_link.get(), &PgLink::connected, this, &StoreMirror::onConnected);
    connect(m_link.get(), &PgLink::failed, this, &StoreMirror::failed);
    // This monitor's own writes come back as notifications too; only another's need a read.
    connect(m_link.get(), &PgLink::notified, this, [this](const QByteArray &channel, bool own) {
        // Until the exchange has a channel name, notifications are ignored; the first exchange
        // after opening reads anyway.
        if (!own && !m_exchange.channel().isEmpty() && channel == m_exchange.channel())
            want(Due::SendAndRead);
    });
    connect(&m_exchange, &MirrorExchange::finished, this, &StoreMirror::onExchangeFinished);
    connect(&m_exchange, &MirrorExchange::failed, this, &StoreMirror::failed);
    connect(&m_exchange, &MirrorExchange::refused, this, &StoreMirror::report);
    // Acknowledgements reach the file with the next save, or after a quiet second.
    m_acknowledgementWrite.setSingleShot(true);
    m_acknowledgementWrite.setInterval(1000);
    connect(&m_acknowledgementWrite, &QTimer::timeout, this,
            [this] { m_store.writeAcknowledgements(); });
    connect(&m_store, &ModelContainer::changesSaved, this, [this] { want(Due::Send); });
    // Others' spans come in through an exchange too; the one that follows sends nothing.
    connect(&m_store, &ModelContainer::watchedSpansChanged, this, [this] { want(Due::Send); });
    connect(&m_store, &ModelContainer::seatsChanged, this, [this] { want(Due::Send); });
    m_renewal.setInterval(m_options.presenceRenewalMs);
    connect(&m_renewal, &QTimer::timeout, this, &StoreMirror::heardRunsChanged);
}

void StoreMirror::setHeardRuns(std::function<std::vector<QUuid>()> heardRuns) {
    m_heardRuns = std::move(heardRuns);
    heardRunsChanged();
}

void StoreMirror::heardRunsChanged() {
    if (!m_heardRuns)
        return;
    // The flag stays set until a run takes it, so a change that arrives during an exchange goes
    // out with the next one.
    m_presenceDue = true;
    want(Due::Send);
}

StoreMirror::~StoreMirror() {
    m_store.writeAcknowledgements();
}

void StoreMirror::start() {
    if (m_state != State::Stopped)
        return;
    m_backoff.succeeded();
    m_state = State::Connecting;
    connectNow();
}

void StoreMirror::stop() {
    m_retry.stop();
    m_store.writeAcknowledgements();
    // Set before the abort and the close: a failure reported from here on is dropped by failed(),
    // and a runExchange still queued returns at once.
    m_state = State::Stopped;
    m_due = Due::Nothing;
    m_renewal.stop();
    m_exchange.abort();
    m_link->close();
}

void StoreMirror::connectNow() {
    if (!m_store.isMirrorJournalEnabled()) {
        QString error;
        if (!m_store.enableMirrorJournal(&error)) {
            failed(tr("the local store refused: %1").arg(error));
            return;
        }
    }
    m_state = State::Connecting;
    // A copy for each attempt, so that retries do not pile up application_name entries in
    // m_options.
    auto parameters = m_options.parameters;
    parameters.emplace_back(QByteArrayLiteral("application_name"),
                            QByteArrayLiteral("CorvaneLicenseMonitor"));
    m_link->openService(m_options.service, std::move(parameters));
}

void StoreMirror::onConnected() {
    if (m_state == State::Connecting)
        m_exchange.open();
}

void StoreMirror::onExchangeFinished() {
    if (m_state == State::Connecting) {
        // Opened: whatever happened while away is read, and what was saved meanwhile sent.
        m_state = State::Open;
        m_backoff.succeeded();
        // want() queues a run only if nothing was due before it. A Send noted while connecting
        // would otherwise keep the exchange below from being queued.
        m_due = Due::Nothing;
        m_presenceDue = m_heardRuns != nullptr;
        if (m_heardRuns)
            m_renewal.start();
        want(Due::SendAndRead);
        return;
    }
    // Work that came due during the run was only noted by want(), so it is queued here; inStep()
    // waits until nothing is left.
    if (m_due != Due::Nothing) {
        QMetaObject::invokeMethod(this, &StoreMirror::runExchange, Qt::QueuedConnection);
        return;
    }
    m_acknowledgementWrite.start();
    if (m_inOutage) {
        m_inOutage = false;
        report(tr("in step with the shared history again"));
    }
    Q_EMIT inStep();
}

// While open, an exchange is running or queued whenever one is due.
void StoreMirror::want(Due due) {
    const bool idle = m_due == Due::Nothing && !m_exchange.isRunning();
    // Relies on Due rising from Nothing through Send to SendAndRead: a save followed by a
    // notification leaves SendAndRead, and the second call queues nothing more.
    m_due = std::max(m_due, due);
    // Connecting or waiting: the exchange after opening covers it. Saves and notifications
    // that arrive together make one exchange.
    if (m_state == State::Open && idle)
        QMetaObject::invokeMethod(this, &StoreMirror::runExchange, Qt::QueuedConnection);
}

void StoreMirror::runExchange() {
    // The call was queued, so a stop or a failure may have come between.
    if (m_state != State::Open || m_exchange.isRunning() || m_due == Due::Nothing)
        return;
    const bool reads = m_due == Due::SendAndRead;
    // Cleared before the exchange starts, so that whatever is wanted during it counts as new work.
    m_due = Due::Nothing;
    std::optional<MirrorRun::Presence> presence;
    if (m_presenceDue && m_heardRuns) {
        m_presenceDue = false;
        presence =
            MirrorRun::Presence{m_options.clock(), m_options.presenceLeaseSeconds, m_heardRuns()};
    }
    m_exchange.exchange(reads, std::move(presence));
}

// The server is gone or refused, or the store did: local recording goes on, and the mirror
// tries again later.
void StoreMirror::failed(const QString &error) {
    if (m_state == State::Stopped)
        return;
    m_exchange.abort();
    m_link->close();
    m_renewal.stop();
    m_state = State::Waiting;
    // Can be dropped because reopening begins with SendAndRead.
    m_due = Due::Nothing;
    // One line is logged per outage, however many attempts fail; outage() is emitted for each of
    // them.
    if (!m_inOutage) {
        m_inOutage = true;
        report(tr("cannot reach the shared history; events are kept here until it answers: %1")
                   .arg(error));
    }
    Q_EMIT outage(error);
    const auto delay = m_backoff.failed();
    m_retry.start(delay);
    Q_EMIT retryScheduled(delay);
}

void StoreMirror::report(const QString &line) const {
    std::ostream &out = m_options.log ? *m_options.log : std::cout;
    out << "[Mirror] " << line.toStdString() << '\n' << std::flush;
}

} // namespace corvane
