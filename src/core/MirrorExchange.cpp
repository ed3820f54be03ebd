#include "core/MirrorExchange.h"

#include "core/MirrorSchema.h"
#include "core/ModelContainer.h"
#include "platform/PgLink.h"

#include <iterator>
#include <variant>

namespace corvane {

namespace {

using Step = MirrorRun::Step;

// Where a run goes after a step: on to a step (a step converts to this), or to its end
// with an error.
struct Outcome {
    Outcome(Step step)
        : next(step) {}
    static Outcome failure(QString error) {
        Outcome outcome(Step::Done);
        outcome.error = std::move(error);
        return outcome;
    }
    Step next;
    std::optional<QString> error;
};

// A step sends a statement, or goes on without one.
using Prepared = std::variant<mirror::Statement, Outcome>;

// What the steps work with.
struct Context {
    ModelContainer &store;
    std::size_t pushBatch;
    std::size_t pullBatch;
    MirrorRun &run;
};

QString tr(const char *text) {
    return MirrorExchange::tr(text);
}

// The store's file refused a read or write (busy, full): the run is tried again later.
Outcome storeRefused(const QString &error) {
    return Outcome::failure(tr("the local store refused: %1").arg(error));
}

// --- the steps, in the order of the table ----------------------------------------------------

Prepared askSchema(Context &) {
    return mirror::readSchema();
}

Outcome followSchema(Context &c, const PgRows &rows) {
    const auto info = mirror::schemaInfo(rows);
    if (info.version != kMirrorSchemaVersion)
        return Outcome::failure(
            tr("the database holds event tables of another version (%1; this monitor reads "
               "version %2)")
                .arg(info.version ? QString::number(*info.version) : tr("unknown"))
                .arg(kMirrorSchemaVersion));
    if (c.store.mirrorCursor().mirrorKey != info.mirrorKey) {
        QString error;
        if (!c.store.attachMirror(info.mirrorKey, &error))
            return storeRefused(error);
    }
    return Step::Listen;
}

// Where this role may create them, the tables are made here, once.
std::optional<Outcome> createMissingSchema(const PgReply &reply) {
    if (reply.state == "42P01" || reply.state == "3F000")
        return Step::CreateSchema;
    return std::nullopt;
}

Prepared createSchema(Context &) {
    return mirror::createSchema();
}

Outcome schemaCreated(Context &, const PgRows &) {
    return Step::ReadCreatedSchema;
}

std::optional<Outcome> schemaRefused(const PgReply &reply) {
    return Outcome::failure(
        tr("the database has no event tables and this role may not create them (%1)")
            .arg(reply.error));
}

Prepared listen(Context &) {
    return mirror::listen();
}

Outcome listening(Context &, const PgRows &) {
    return Step::Done;
}

Prepared sendReset(Context &c) {
    const auto pending = c.store.mirrorCursor().pendingReset;
    if (!pending)
        return Step::ReadReset;
    c.run.resetSent = *pending;
    return mirror::sendReset(*pending);
}

Outcome resetSent(Context &c, const PgRows &) {
    QString error;
    if (!c.store.acknowledgeReset(c.run.resetSent, &error))
        return storeRefused(error);
    // What others recorded after the reset is read again from the start.
    c.run.reads = true;
    return Step::ReadReset;
}

Prepared readReset(Context &c) {
    if (!c.run.reads)
        return Step::Push;
    return mirror::readReset();
}

Outcome applyReset(Context &c, const PgRows &rows) {
    // A reset known already changes nothing.
    if (const auto at = mirror::resetInstant(rows)) {
        QString error;
        if (!c.store.applyMirrorReset(*at, &error))
            return storeRefused(error);
    }
    return Step::Push;
}

Prepared push(Context &c) {
    QString error;
    c.run.sending = c.store.outgoingChanges(c.pushBatch, &error);
    if (!error.isEmpty())
        return storeRefused(error);
    if (c.run.sending.empty())
        return Step::Pull;
    return mirror::push(c.run.sending);
}

Outcome pushed(Context &c, const PgRows &) {
    c.store.acknowledgeChanges(c.run.sending);
    c.run.sending.clear();
    return Step::Push;
}

Prepared pull(Context &c) {
    if (!c.run.reads)
        return Step::Done;
    return mirror::pull(c.store.mirrorCursor().lastChange, c.pullBatch);
}

Outcome merge(Context &c, const PgRows &rows) {
    const auto after = c.store.mirrorCursor().lastChange;
    const auto pulled = mirror::pulledEvents(rows, after, c.run.texts);
    QString error;
    if (!c.store.mergeMirrorEvents(pulled.events, pulled.lastChange, &error))
        return storeRefused(error);
    if (static_cast<std::size_t>(rows.rowCount()) < c.pullBatch)
        return Step::Done;
    // A full batch of which nothing could be read would be asked for again and again.
    if (pulled.lastChange == after)
        return Outcome::failure(tr("the shared history sent changes this monitor cannot read"));
    return Step::Pull;
}

// --- the table -------------------------------------------------------------------------------

// The reply's rows are not read: any shape will do.
constexpr int kRowsUnread = -1;

struct Rule {
    Step step;
    // The columns of the reply when its rows are read; another count fails the run.
    int columns;
    // The statement to send now, or where to go without one.
    Prepared (*prepare)(Context &);
    // What the reply's rows mean, and where to go from here.
    Outcome (*onRows)(Context &, const PgRows &);
    // What a server error means where one is expected; any other ends the run.
    std::optional<Outcome> (*onError)(const PgReply &);
};

constexpr Rule kRules[] = {
    {Step::ReadSchema, mirror::kSchemaColumns, askSchema, followSchema, createMissingSchema},
    {Step::CreateSchema, kRowsUnread, createSchema, schemaCreated, schemaRefused},
    {Step::ReadCreatedSchema, mirror::kSchemaColumns, askSchema, followSchema, nullptr},
    {Step::Listen, kRowsUnread, listen, listening, nullptr},
    {Step::SendReset, kRowsUnread, sendReset, resetSent, nullptr},
    {Step::ReadReset, mirror::kResetColumns, readReset, applyReset, nullptr},
    {Step::Push, kRowsUnread, push, pushed, nullptr},
    {Step::Pull, mirror::kPullColumns, pull, merge, nullptr},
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

const Rule &rule(Step step) {
    return kRules[static_cast<std::size_t>(step)];
}

// Every reply is checked here, the same way for every step.
Outcome outcomeOf(const Rule &current, Context &context, const PgReply &reply) {
    if (!reply.ok) {
        std::optional<Outcome> expected;
        if (current.onError)
            expected = current.onError(reply);
        return expected.value_or(Outcome::failure(reply.error));
    }
    if (current.columns != kRowsUnread && reply.rows.columnCount() != current.columns)
        return Outcome::failure(tr("the shared history answered in a form this monitor does not "
                                   "read (%1 columns where %2 were expected)")
                                    .arg(reply.rows.columnCount())
                                    .arg(current.columns));
    return current.onRows(context, reply.rows);
}

} // namespace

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
    m_run.reads = reads;
    runFrom(Step::SendReset);
}

void MirrorExchange::abort() {
    m_run = MirrorRun{};
}

// Goes from step to step until one sends a statement, or the run ends.
void MirrorExchange::runFrom(Step step) {
    Context context{m_store, m_pushBatch, m_pullBatch, m_run};
    while (step != Step::Done) {
        auto prepared = rule(step).prepare(context);
        if (auto *statement = std::get_if<mirror::Statement>(&prepared)) {
            m_run.awaiting = step;
            const auto onReply = [this](const PgReply &reply) { answered(reply); };
            if (statement->script)
                m_link.sendScript(std::move(statement->sql), onReply);
            else
                m_link.send(std::move(statement->sql), std::move(statement->parameters), onReply);
            return;
        }
        const auto &outcome = std::get<Outcome>(prepared);
        if (outcome.error) {
            end(outcome.error);
            return;
        }
        step = outcome.next;
    }
    end(std::nullopt);
}

void MirrorExchange::answered(const PgReply &reply) {
    if (!m_run.awaiting)
        return; // the run was abandoned
    Context context{m_store, m_pushBatch, m_pullBatch, m_run};
    const Outcome outcome = outcomeOf(rule(*m_run.awaiting), context, reply);
    if (outcome.error)
        end(outcome.error);
    else
        runFrom(outcome.next);
}

void MirrorExchange::end(const std::optional<QString> &error) {
    abort();
    if (error)
        Q_EMIT failed(*error);
    else
        Q_EMIT finished();
}

} // namespace corvane
