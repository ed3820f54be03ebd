#include "core/MirrorExchange.h"

#include "core/MirrorSchema.h"
#include "core/ModelContainer.h"
#include "platform/postgres/PgLink.h"

#include <QDeadlineTimer>
#include <algorithm>
#include <iterator>
#include <variant>

namespace corvane {

namespace {

using Step = MirrorRun::Step;

// A slice of a pull's reply is read for this long before the event loop turns again.
constexpr int kSliceMs = 5;
// Rows read between two looks at the clock (a look costs about as much as a row).
constexpr int kRowsPerClockCheck = 256;

// Where a run goes after a step: on to a step (a step converts to this), at once or at the
// next turn of the event loop, or to its end with an error.
struct Outcome {
    Outcome(Step step)
        : next(step) {}
    static Outcome failure(QString error) {
        Outcome outcome(Step::Done);
        outcome.error = std::move(error);
        return outcome;
    }
    static Outcome nextTurn(Step step) {
        Outcome outcome(step);
        outcome.later = true;
        return outcome;
    }
    Step next;
    bool later = false;
    std::optional<QString> error;
};

// A step sends a statement, or goes on without one.
using Prepared = std::variant<mirror::Statement, Outcome>;

// What the steps work with.
struct Context {
    ModelContainer &store;
    const MirrorExchange::Batches &batches;
    MirrorRun &run;
    QByteArray &channel;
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
    // The first monitor that may upgrades an older history in place, once per run.
    if (info.version && *info.version >= mirror::kOldestUpgradableVersion &&
        *info.version < kMirrorSchemaVersion && c.run.upgradingFrom == 0) {
        c.run.upgradingFrom = *info.version;
        return Step::CreateSchema;
    }
    if (info.version && *info.version > kMirrorSchemaVersion)
        return Outcome::failure(
            tr("the shared history is at version %1, newer than this monitor reads (%2): "
               "upgrade this monitor")
                .arg(*info.version)
                .arg(kMirrorSchemaVersion));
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
    return Step::OpenAccount;
}

// Where this role may create them, the tables are made here, once.
std::optional<Outcome> createMissingSchema(Context &, const PgReply &reply) {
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

std::optional<Outcome> schemaRefused(Context &c, const PgReply &reply) {
    if (c.run.upgradingFrom != 0)
        return Outcome::failure(
            tr("the shared history is at version %1 and this monitor needs version %2, which "
               "this role may not make (%3): the database owner runs mirror-schema.sql on it "
               "(see the README); recording here goes on")
                .arg(c.run.upgradingFrom)
                .arg(kMirrorSchemaVersion)
                .arg(reply.error));
    return Outcome::failure(
        tr("the database has no event tables and this role may not create them (%1)")
            .arg(reply.error));
}

Prepared openAccount(Context &) {
    return mirror::openAccount();
}

Outcome accountOpened(Context &c, const PgRows &rows) {
    c.channel = mirror::accountChannel(rows);
    if (!mirror::listen(c.channel))
        return Outcome::failure(tr("the shared history named a notification channel this "
                                   "monitor does not accept"));
    return Step::Listen;
}

Prepared listen(Context &c) {
    return *mirror::listen(c.channel);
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
    c.run.sending = c.store.outgoingChanges(c.batches.push, &error);
    if (!error.isEmpty())
        return storeRefused(error);
    if (c.run.sending.empty())
        return Step::PushWatched;
    return mirror::push(c.run.sending, c.store.mirrorMonitorId());
}

Outcome pushed(Context &c, const PgRows &rows) {
    const auto reply = mirror::pushReply(rows);
    // Refused changes are acknowledged too: sent again, they would be refused again.
    c.run.refused += reply.refused.size();
    // This monitor hears no notice of its own writes: what the server merged is read now.
    if (reply.readBack)
        c.run.reads = true;
    // Runs another live monitor still hears stay open, here as there.
    c.store.reopenReleased(c.run.sending, reply.released);
    c.store.acknowledgeChanges(c.run.sending);
    c.run.sending.clear();
    return Step::Push;
}

Prepared pushWatched(Context &c) {
    QString error;
    c.run.sendingSpans = c.store.unsentWatchedSpans(c.batches.push, &error);
    if (!error.isEmpty())
        return storeRefused(error);
    if (c.run.sendingSpans.empty())
        return Step::PushSeats;
    return mirror::pushWatched(c.run.sendingSpans);
}

Outcome watchedPushed(Context &c, const PgRows &) {
    QString error;
    if (!c.store.acknowledgeWatchedSpans(c.run.sendingSpans, &error))
        return storeRefused(error);
    // A full batch may have more behind it.
    const bool full = c.run.sendingSpans.size() >= c.batches.push;
    c.run.sendingSpans.clear();
    return full ? Step::PushWatched : Step::PushSeats;
}

Prepared pushSeats(Context &c) {
    QString error;
    c.run.sendingSeats = c.store.unsentSeats(c.batches.push, &error);
    if (!error.isEmpty())
        return storeRefused(error);
    if (c.run.sendingSeats.empty())
        return Step::RenewPresence;
    return mirror::pushSeats(c.run.sendingSeats);
}

Outcome seatsPushed(Context &c, const PgRows &) {
    QString error;
    if (!c.store.acknowledgeSeats(c.run.sendingSeats, &error))
        return storeRefused(error);
    const bool full = c.run.sendingSeats.size() >= c.batches.push;
    c.run.sendingSeats.clear();
    return full ? Step::PushSeats : Step::RenewPresence;
}

Prepared renewPresence(Context &c) {
    if (!c.run.presence)
        return Step::Pull;
    const auto &presence = *c.run.presence;
    return mirror::renewPresence(c.store.mirrorMonitorId(), presence.at, presence.leaseSeconds,
                                 presence.held);
}

Outcome presenceRenewed(Context &c, const PgRows &rows) {
    // Runs of monitors found dead ended: this monitor hears no notice of its own writes.
    if (mirror::presenceChangedStops(rows))
        c.run.reads = true;
    c.run.presence.reset();
    return Step::Pull;
}

Prepared pull(Context &c) {
    if (!c.run.reads)
        return Step::Done;
    c.run.pullFrom = c.store.mirrorCursor().lastChange;
    return mirror::pull(c.run.pullFrom, c.batches.pull);
}

// The rows are read from the next step on, a slice at a time.
Outcome pulled(Context &c, const PgRows &rows) {
    const auto after = c.run.pullFrom;
    c.run.pulled = MirrorRun::PulledReply{rows, 0, after, {}};
    c.run.pulled->pulled.lastChange = after;
    c.run.pulled->pulled.events.reserve(static_cast<std::size_t>(rows.rowCount()));
    return Step::ReadPulled;
}

// Reads the next slice of the reply; once all of it is read, the store takes its events.
Prepared readPulled(Context &c) {
    auto &reply = *c.run.pulled;
    // A reset made here since the pull was sent takes the cursor back (what was received and
    // not written yet is read again): these rows no longer follow it. They are dropped, and
    // the exchange starts again from the reset.
    if (c.store.mirrorCursor().lastChange != reply.afterChange) {
        c.run.pulled.reset();
        return Step::SendReset;
    }
    const int rowCount = reply.rows.rowCount();
    const QDeadlineTimer deadline(kSliceMs, Qt::PreciseTimer);
    const int end = static_cast<int>(std::min<std::size_t>(
        std::size_t(rowCount),
        std::size_t(reply.next) + std::max<std::size_t>(1, c.batches.pullSlice)));
    while (reply.next < end) {
        const int to = std::min(end, reply.next + kRowsPerClockCheck);
        mirror::readPulledRows(reply.rows, reply.next, to, c.run.texts, reply.pulled);
        reply.next = to;
        if (deadline.hasExpired())
            break;
    }
    if (reply.next < rowCount)
        return Outcome::nextTurn(Step::ReadPulled);
    MirrorRun::PulledReply read = std::move(reply);
    c.run.pulled.reset();
    const std::int64_t after = read.afterChange;
    const std::int64_t lastChange = read.pulled.lastChange;
    QString error;
    // The spans first: written again if the events' cursor is lost, they change nothing.
    if (!c.store.mergeMirrorWatchedSpans(read.pulled.spans, &error) ||
        !c.store.mergeMirrorSeats(read.pulled.seats, &error) ||
        !c.store.mergeMirrorEvents(std::move(read.pulled.events), lastChange, &error))
        return storeRefused(error);
    if (static_cast<std::size_t>(rowCount) < c.batches.pull)
        return Step::Done;
    // A full batch of which nothing could be read would be asked for again and again.
    if (lastChange == after)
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
    std::optional<Outcome> (*onError)(Context &, const PgReply &);
};

constexpr Rule kRules[] = {
    {Step::ReadSchema, mirror::kSchemaColumns, askSchema, followSchema, createMissingSchema},
    {Step::CreateSchema, kRowsUnread, createSchema, schemaCreated, schemaRefused},
    {Step::ReadCreatedSchema, mirror::kSchemaColumns, askSchema, followSchema, nullptr},
    {Step::OpenAccount, mirror::kAccountColumns, openAccount, accountOpened, nullptr},
    {Step::Listen, kRowsUnread, listen, listening, nullptr},
    {Step::SendReset, kRowsUnread, sendReset, resetSent, nullptr},
    {Step::ReadReset, mirror::kResetColumns, readReset, applyReset, nullptr},
    {Step::Push, mirror::kPushColumns, push, pushed, nullptr},
    {Step::PushWatched, kRowsUnread, pushWatched, watchedPushed, nullptr},
    {Step::PushSeats, kRowsUnread, pushSeats, seatsPushed, nullptr},
    {Step::RenewPresence, mirror::kPresenceColumns, renewPresence, presenceRenewed, nullptr},
    {Step::Pull, mirror::kPullColumns, pull, pulled, nullptr},
    // Sends nothing: it reads the reply of Pull.
    {Step::ReadPulled, kRowsUnread, readPulled, nullptr, nullptr},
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
            expected = current.onError(context, reply);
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

MirrorExchange::MirrorExchange(ModelContainer &store, PgLink &link, Batches batches,
                               QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_link(link)
    , m_batches(batches) {
    m_nextTurn.setSingleShot(true);
    m_nextTurn.setInterval(0);
    connect(&m_nextTurn, &QTimer::timeout, this, [this] {
        if (m_run.awaiting)
            runFrom(*m_run.awaiting);
    });
}

void MirrorExchange::open() {
    runFrom(Step::ReadSchema);
}

void MirrorExchange::exchange(bool reads, std::optional<MirrorRun::Presence> presence) {
    m_run.reads = reads;
    m_run.presence = std::move(presence);
    runFrom(Step::SendReset);
}

void MirrorExchange::abort() {
    m_nextTurn.stop();
    m_run = MirrorRun{};
}

// Goes from step to step until one sends a statement, or the run ends.
void MirrorExchange::runFrom(Step step) {
    Context context{m_store, m_batches, m_run, m_channel};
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
        if (outcome.later) {
            m_run.awaiting = outcome.next;
            m_nextTurn.start();
            return;
        }
        step = outcome.next;
    }
    end(std::nullopt);
}

void MirrorExchange::answered(const PgReply &reply) {
    if (!m_run.awaiting || m_nextTurn.isActive())
        return; // the run was abandoned (no statement is out while a turn is awaited)
    Context context{m_store, m_batches, m_run, m_channel};
    const Outcome outcome = outcomeOf(rule(*m_run.awaiting), context, reply);
    if (outcome.error)
        end(outcome.error);
    else
        runFrom(outcome.next);
}

void MirrorExchange::end(const std::optional<QString> &error) {
    const std::size_t refused = m_run.refused;
    abort();
    if (refused > 0)
        Q_EMIT this->refused(
            tr("the shared history refused %n change(s) of this monitor: their ids belong to "
               "another account's events; they stay in the local store only",
               nullptr, static_cast<int>(refused)));
    if (error)
        Q_EMIT failed(*error);
    else
        Q_EMIT finished();
}

} // namespace corvane
