#include "core/MirrorExchange.h"

#include "core/MirrorSchema.h"
#include "core/ModelContainer.h"
#include "platform/PgLink.h"

#include <iterator>

namespace corvane {

namespace {
// The reply's rows are not read: any shape will do.
constexpr int kRowsUnread = -1;
} // namespace

struct MirrorExchange::Rule {
    Step step;
    // The columns of the reply when its rows are read; another count fails the run.
    int columns;
    // The statement to send now, or where to go without one.
    Prepared (MirrorExchange::*prepare)();
    // What the reply's rows mean, and where to go from here.
    Outcome (MirrorExchange::*onRows)(const PgRows &);
    // What a server error means where it is expected; otherwise it ends the run.
    std::optional<Outcome> (MirrorExchange::*onError)(const PgReply &);
};

const MirrorExchange::Rule &MirrorExchange::rule(Step step) {
    using M = MirrorExchange;
    static constexpr Rule kRules[] = {
        {Step::ReadSchema, mirror::kSchemaColumns, &M::askSchema, &M::followSchema,
         &M::createMissingSchema},
        {Step::CreateSchema, kRowsUnread, &M::createSchema, &M::schemaCreated, &M::schemaRefused},
        {Step::ReadCreatedSchema, mirror::kSchemaColumns, &M::askSchema, &M::followSchema, nullptr},
        {Step::Listen, kRowsUnread, &M::listen, &M::listening, nullptr},
        {Step::SendReset, kRowsUnread, &M::sendReset, &M::resetSent, nullptr},
        {Step::ReadReset, mirror::kResetColumns, &M::readReset, &M::applyReset, nullptr},
        {Step::Push, kRowsUnread, &M::push, &M::pushed, nullptr},
        {Step::Pull, mirror::kPullColumns, &M::pull, &M::merge, nullptr},
    };
    static_assert(std::size(kRules) == static_cast<std::size_t>(Step::Done));
    static_assert(
        [] {
            for (std::size_t i = 0; i < std::size(kRules); ++i)
                if (static_cast<std::size_t>(kRules[i].step) != i)
                    return false;
            return true;
        }(),
        "the table lists the steps in their order");
    return kRules[static_cast<std::size_t>(step)];
}

MirrorExchange::MirrorExchange(ModelContainer &store, PgLink &link, std::size_t pushBatch,
                               std::size_t pullBatch, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_link(link)
    , m_pushBatch(pushBatch)
    , m_pullBatch(pullBatch) {}

void MirrorExchange::open() {
    runFrom(Step::ReadSchema);
}

void MirrorExchange::exchange(bool reads) {
    m_reads = reads;
    runFrom(Step::SendReset);
}

void MirrorExchange::abort() {
    m_step.reset();
    m_sending.clear();
    m_texts.clear();
}

// Goes from step to step until one sends a statement, or the run ends.
void MirrorExchange::runFrom(Step step) {
    while (step != Step::Done) {
        auto prepared = (this->*rule(step).prepare)();
        if (auto *statement = std::get_if<mirror::Statement>(&prepared)) {
            m_step = step;
            const auto onReply = [this](const PgReply &reply) { answered(reply); };
            if (statement->script)
                m_link.sendScript(std::move(statement->sql), onReply);
            else
                m_link.send(std::move(statement->sql), std::move(statement->parameters), onReply);
            return;
        }
        const auto &outcome = std::get<Outcome>(prepared);
        if (outcome.failed) {
            end(outcome);
            return;
        }
        step = outcome.next;
    }
    end(Step::Done);
}

// Every reply is checked here, the same way for every step.
void MirrorExchange::answered(const PgReply &reply) {
    if (!m_step)
        return; // the run was abandoned
    const Rule &current = rule(*m_step);
    const Outcome outcome = [&] {
        if (!reply.ok) {
            std::optional<Outcome> expected;
            if (current.onError)
                expected = (this->*current.onError)(reply);
            return expected.value_or(Outcome::failure(reply.error));
        }
        if (current.columns != kRowsUnread && reply.rows.columnCount() != current.columns)
            return Outcome::failure(tr("the shared history answered in a form this monitor "
                                       "does not read (%1 columns where %2 were expected)")
                                        .arg(reply.rows.columnCount())
                                        .arg(current.columns));
        return (this->*current.onRows)(reply.rows);
    }();
    if (outcome.failed)
        end(outcome);
    else
        runFrom(outcome.next);
}

void MirrorExchange::end(const Outcome &outcome) {
    abort();
    if (outcome.failed)
        Q_EMIT failed(outcome.error);
    else
        Q_EMIT finished();
}

// The store's file refused a read or write (busy, full): the run is tried again later.
MirrorExchange::Outcome MirrorExchange::storeRefused(const QString &error) const {
    return Outcome::failure(tr("the local store refused: %1").arg(error));
}

MirrorExchange::Prepared MirrorExchange::askSchema() {
    return mirror::readSchema();
}

MirrorExchange::Outcome MirrorExchange::followSchema(const PgRows &rows) {
    const auto info = mirror::schemaInfo(rows);
    if (info.version != kMirrorSchemaVersion)
        return Outcome::failure(
            tr("the database holds event tables of another version (%1; this monitor reads "
               "version %2)")
                .arg(info.version ? QString::number(*info.version) : tr("unknown"))
                .arg(kMirrorSchemaVersion));
    if (m_store.mirrorCursor().mirrorKey != info.mirrorKey) {
        QString error;
        if (!m_store.attachMirror(info.mirrorKey, &error))
            return storeRefused(error);
    }
    return Step::Listen;
}

// Where this role may create them, the tables are made here, once.
std::optional<MirrorExchange::Outcome> MirrorExchange::createMissingSchema(const PgReply &reply) {
    if (reply.state == "42P01" || reply.state == "3F000")
        return Outcome(Step::CreateSchema);
    return std::nullopt;
}

MirrorExchange::Prepared MirrorExchange::createSchema() {
    return mirror::createSchema();
}

MirrorExchange::Outcome MirrorExchange::schemaCreated(const PgRows &) {
    return Step::ReadCreatedSchema;
}

std::optional<MirrorExchange::Outcome> MirrorExchange::schemaRefused(const PgReply &reply) {
    return Outcome::failure(
        tr("the database has no event tables and this role may not create them (%1)")
            .arg(reply.error));
}

MirrorExchange::Prepared MirrorExchange::listen() {
    return mirror::listen();
}

MirrorExchange::Outcome MirrorExchange::listening(const PgRows &) {
    return Step::Done;
}

MirrorExchange::Prepared MirrorExchange::sendReset() {
    const auto pending = m_store.mirrorCursor().pendingReset;
    if (!pending)
        return Outcome(Step::ReadReset);
    m_resetSent = *pending;
    return mirror::sendReset(*pending);
}

MirrorExchange::Outcome MirrorExchange::resetSent(const PgRows &) {
    QString error;
    if (!m_store.acknowledgeReset(m_resetSent, &error))
        return storeRefused(error);
    // What others recorded after the reset is read again from the start.
    m_reads = true;
    return Step::ReadReset;
}

MirrorExchange::Prepared MirrorExchange::readReset() {
    if (!m_reads)
        return Outcome(Step::Push);
    return mirror::readReset();
}

MirrorExchange::Outcome MirrorExchange::applyReset(const PgRows &rows) {
    // A reset known already changes nothing.
    if (const auto at = mirror::resetInstant(rows)) {
        QString error;
        if (!m_store.applyMirrorReset(*at, &error))
            return storeRefused(error);
    }
    return Step::Push;
}

MirrorExchange::Prepared MirrorExchange::push() {
    QString error;
    m_sending = m_store.outgoingChanges(m_pushBatch, &error);
    if (!error.isEmpty())
        return storeRefused(error);
    if (m_sending.empty())
        return Outcome(Step::Pull);
    return mirror::push(m_sending);
}

MirrorExchange::Outcome MirrorExchange::pushed(const PgRows &) {
    m_store.acknowledgeChanges(m_sending);
    m_sending.clear();
    return Step::Push;
}

MirrorExchange::Prepared MirrorExchange::pull() {
    if (!m_reads)
        return Outcome(Step::Done);
    return mirror::pull(m_store.mirrorCursor().lastChange, m_pullBatch);
}

MirrorExchange::Outcome MirrorExchange::merge(const PgRows &rows) {
    const auto after = m_store.mirrorCursor().lastChange;
    auto pulled = mirror::pulledEvents(rows, after, m_texts);
    QString error;
    if (!m_store.mergeMirrorEvents(pulled.events, pulled.lastChange, &error))
        return storeRefused(error);
    if (static_cast<std::size_t>(rows.rowCount()) < m_pullBatch)
        return Step::Done;
    // A full batch of which nothing could be read would be asked for again and again.
    if (pulled.lastChange == after)
        return Outcome::failure(tr("the shared history sent changes this monitor cannot read"));
    return Step::Pull;
}

} // namespace corvane
