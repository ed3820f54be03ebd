// The store's side of the shared history: its journal and cursor (MirrorJournal) written
// together with the events, and what other monitors wrote taken in (HistoryIntake).
#include "core/Database.h"
#include "core/MirrorMerge.h"
#include "core/ModelContainer.h"

#include <QElapsedTimer>
#include <algorithm>
#include <unordered_set>

namespace corvane {

namespace {

constexpr const char *kRemoveStartedBefore = "DELETE FROM LicenseEvent WHERE start < ?1";

// A batch up to this size is merged at once; a larger one, or one behind another, is taken in
// chunks over turns of the event loop, each chunk as large as fits in one step.
constexpr std::size_t kMergedAtOnce = 5'000;
// Up to this many merged rows are written at once; more are written a step at a time.
constexpr std::size_t kRowsWrittenAtOnce = 5'000;
// Past this many events at once the live queries are told to read everything again rather
// than hear of each row.
constexpr std::size_t kRowByRowLimit = 256;
// How long one step of merging or writing may take.
constexpr int kStepMs = 10;
// The log is copied into the file as a step of its own once it holds this many pages (each
// step of writing adds a few hundred).
constexpr int kCopyLogPages = 256;
// How long the file is left alone after a step failed (a full disk, a lock held by another
// program).
constexpr int kRetryMs = 1000;
// While large batches keep arriving, more are on their way: the file waits until the shared
// history has been quiet this long, and then takes everything in one pass by id, which costs
// far less than writing each batch as it comes (and the window has the records already).
constexpr int kQuietMs = 250;

// Rows merged from the shared history need no flush of their own: lost in a crash, they are
// read again from it (the file's cursor moves only with them), and the next save's flush
// covers them too. Nor does their commit copy the log into the file: that is a step of its
// own (continueIntake()), so that no step grows long.
class MergeWrite final {
public:
    MergeWrite(Database &db, bool flushToDisk)
        : m_db(db)
        , m_relaxed(flushToDisk) {
        if (m_relaxed)
            m_db.exec("PRAGMA synchronous = NORMAL", nullptr);
        m_db.setCopyLogOnCommit(false);
    }
    ~MergeWrite() {
        m_db.setCopyLogOnCommit(true);
        if (m_relaxed)
            m_db.exec("PRAGMA synchronous = FULL", nullptr);
    }
    MergeWrite(const MergeWrite &) = delete;
    MergeWrite &operator=(const MergeWrite &) = delete;

private:
    Database &m_db;
    bool m_relaxed;
};

} // namespace

bool ModelContainer::enableMirrorJournal(QString *error) {
    DatabaseError dbError;
    if (!m_journal.enable(&dbError)) {
        dbError.reportTo(error);
        return false;
    }
    m_index.indexIds();
    return true;
}

bool ModelContainer::attachMirror(const QByteArray &mirrorKey, QString *error) {
    // What was received from the history followed so far is stored first, so it is queued
    // for the new one with everything else.
    if (!finishIntake(error))
        return false;
    MirrorCursor cursor;
    cursor.mirrorKey = mirrorKey;
    // A reset made before the first contact was meant for this history; one made for another
    // history is not.
    if (m_journal.cursor().mirrorKey.isEmpty())
        cursor.pendingReset = m_journal.cursor().pendingReset;
    DatabaseError dbError;
    // Every watched span is sent again too (first: a failure changes nothing yet).
    if (!m_watched.forgetSent(&dbError) || !m_seats.forgetSent(&dbError) ||
        !inTransaction(*m_db, &dbError, [&](DatabaseError *e) {
            return m_journal.queueEveryEvent(e) && m_journal.writeCursor(cursor, e);
        })) {
        dbError.reportTo(error);
        return false;
    }
    m_journal.restartCursor(cursor);
    return true;
}

std::vector<OutgoingChange> ModelContainer::outgoingChanges(std::size_t limit, QString *error) {
    DatabaseError dbError;
    auto changes = m_journal.outgoing(limit, &dbError);
    if (dbError.code != 0)
        dbError.reportTo(error);
    return changes;
}

bool ModelContainer::writeAcknowledgements(QString *error) {
    if (!m_journal.hasUnwrittenAcknowledgements())
        return true;
    DatabaseError dbError;
    if (!inTransaction(*m_db, &dbError,
                       [&](DatabaseError *e) { return m_journal.removeAcknowledged(e); })) {
        dbError.reportTo(error);
        return false;
    }
    m_journal.acknowledgementsWritten();
    return true;
}

bool ModelContainer::acknowledgeReset(Instant at, QString *error) {
    if (m_journal.cursor().pendingReset != at)
        return true;
    auto cursor = m_journal.cursor();
    cursor.pendingReset.reset();
    DatabaseError dbError;
    if (!inTransaction(*m_db, &dbError,
                       [&](DatabaseError *e) { return m_journal.writeCursor(cursor, e); })) {
        dbError.reportTo(error);
        return false;
    }
    m_journal.setCursor(cursor);
    return true;
}

bool ModelContainer::mergeMirrorEvents(std::vector<MirrorEvent> &&events, std::int64_t lastChange,
                                       QString *error) {
    if (!m_intake.hasQueuedRecords() && events.size() <= kMergedAtOnce)
        return mergeMirrorEvents(std::span<const MirrorEvent>(events), lastChange, error);
    m_journal.receivedUpTo(lastChange);
    m_intake.queue(std::move(events), lastChange);
    m_writePause.start(kQuietMs);
    m_intakeStep.start(0);
    announceArrival();
    return true;
}

bool ModelContainer::mergeMirrorEvents(std::span<const MirrorEvent> events, std::int64_t lastChange,
                                       QString *error) {
    m_journal.receivedUpTo(lastChange);
    if (m_intake.hasQueuedRecords() || events.size() > kMergedAtOnce) {
        m_intake.queue(std::vector<MirrorEvent>(events.begin(), events.end()), lastChange);
        m_writePause.start(kQuietMs);
        m_intakeStep.start(0);
        announceArrival();
        return true;
    }
    mergeIntoMemory(events);
    m_intake.batchMerged(lastChange);
    if (m_intake.progress().toWrite > kRowsWrittenAtOnce) {
        m_intakeStep.start(0);
        announceArrival();
        return true;
    }
    // Most batches only bring back this monitor's own changes: nothing to write then, and the
    // cursor moves on in memory, saved with the next write (reading a few rows again after a
    // crash changes nothing).
    bool ok = true;
    while (ok && m_intake.hasRowsToWrite()) // a pass under way, then what came after it
        ok = writeMergedRows(QDeadlineTimer::Forever, error);
    if (!ok)
        m_intakeStep.start(kRetryMs);
    announceArrival();
    return ok;
}

// Known records take their later stops, unknown ones join; the live queries hear of each
// row, or, for many at once, that everything is to be read again.
void ModelContainer::mergeIntoMemory(std::span<const MirrorEvent> records) {
    m_index.indexIds();
    const MergePlan plan = planMerge(records, m_index, m_journal.cursor().knownReset);
    std::vector<EventPtr> stopped;
    stopped.reserve(plan.stopped.size());
    for (const auto &[local, stop] : plan.stopped) {
        const qsizetype index = m_index.stop(*local, stop);
        const EventPtr &event = m_index.byStart()[static_cast<std::size_t>(index)];
        stopped.push_back(event);
        Q_EMIT eventChanged(event, index);
    }
    std::vector<EventPtr> added;
    added.reserve(plan.added.size());
    // A stop written before its start (by a monitor whose clock stepped back) ends at the start.
    for (const MirrorEvent *remote : plan.added)
        added.push_back(std::make_shared<LicenseEvent>(
            remote->id, remote->serialNumber, remote->machine, remote->user, remote->start,
            remote->stop ? std::optional<Instant>(std::max(*remote->stop, remote->start))
                         : std::nullopt));
    const auto startsFirst = [](const EventPtr &a, const EventPtr &b) {
        return a->start() < b->start();
    };
    if (added.size() <= kRowByRowLimit) {
        for (const auto &event : added) {
            const qsizetype index = m_index.insertionIndex(event->start());
            Q_EMIT eventAboutToBeInserted(index);
            m_index.insert(event);
            Q_EMIT eventInserted(event, index);
        }
    } else if (m_index.empty() ||
               (*std::min_element(added.begin(), added.end(), startsFirst))->start() >=
                   m_index.byStart().back()->start()) {
        // A history read in the order it was written: one block after everything stored.
        const auto index = qsizetype(m_index.size());
        const auto count = qsizetype(added.size());
        Q_EMIT eventsAboutToBeInserted(index, count);
        m_index.insertMany(added);
        Q_EMIT eventsInserted(index, count);
    } else {
        Q_EMIT aboutToBeReplaced();
        m_index.insertMany(added);
        Q_EMIT replaced();
    }
    m_intake.addRows(std::move(added), std::move(stopped));
    removeMergedRuns(plan.merged);
}

// Events other monitors recorded too leave memory now and the file with the merged rows.
void ModelContainer::removeMergedRuns(std::span<const std::pair<LicenseEvent *, QUuid>> merged) {
    if (merged.empty())
        return;
    std::vector<MergedRun> runs;
    runs.reserve(merged.size());
    for (const auto &[local, survivorId] : merged) {
        const qsizetype index = m_index.indexOf(*local);
        if (index < 0)
            continue;
        EventPtr survivor;
        if (LicenseEvent *found = m_index.find(survivorId); found && found != local)
            if (const qsizetype at = m_index.indexOf(*found); at >= 0)
                survivor = m_index.byStart()[static_cast<std::size_t>(at)];
        runs.push_back({m_index.byStart()[static_cast<std::size_t>(index)], std::move(survivor)});
    }
    if (runs.empty())
        return;
    Q_EMIT runsMerged(runs);
    std::vector<EventPtr> gone;
    std::unordered_set<const LicenseEvent *> goneSet;
    for (const auto &run : runs) {
        gone.push_back(run.merged);
        goneSet.insert(run.merged.get());
    }
    m_pending.drop(goneSet);
    Q_EMIT aboutToBeReplaced();
    m_index.erase(gone);
    Q_EMIT replaced();
    m_intake.removeRows(std::move(gone));
}

// One step of writing merged rows, in one transaction with the cursor once the step
// completes what was merged. Without rows to write, the cursor moves on in memory.
bool ModelContainer::writeMergedRows(QDeadlineTimer deadline, QString *error) {
    if (!m_intake.hasRowsToWrite()) {
        if (m_journal.cursor().lastChange < m_intake.mergedChange()) {
            auto cursor = m_journal.cursor();
            cursor.lastChange = m_intake.mergedChange();
            m_journal.setCursor(cursor);
        }
        return true;
    }
    std::optional<HistoryIntake::Step> step;
    MirrorCursor cursor = m_journal.cursor();
    DatabaseError dbError;
    const MergeWrite scope(*m_db, m_flushToDisk);
    const bool ok = inTransaction(*m_db, &dbError, [&](DatabaseError *e) {
        step = m_intake.writeStep(*m_db, deadline, e);
        if (!step)
            return false;
        // What the journal holds of removed events is not sent.
        if (step->removes && m_journal.isEnabled() && !m_journal.dropRemovedEvents(e))
            return false;
        if (!step->completes || !m_journal.isEnabled())
            return true;
        cursor.lastChange = std::max(cursor.lastChange, *step->completes);
        return m_journal.writeCursor(cursor, e);
    });
    if (!ok) {
        m_intake.setWriteError(dbError.message);
        dbError.reportTo(error);
        return false;
    }
    m_intake.stepCommitted(*step);
    if (step->completes)
        m_journal.setCursor(cursor);
    return true;
}

// Everything received is merged and written now, however long it takes.
bool ModelContainer::finishIntake(QString *error) {
    while (m_intake.hasQueuedRecords())
        mergeNextChunk(m_intake.chunkSize());
    while (m_intake.hasRowsToWrite())
        if (!writeMergedRows(QDeadlineTimer::Forever, error))
            return false;
    m_intakeStep.stop();
    m_writePause.stop();
    announceArrival();
    return true;
}

void ModelContainer::mergeNextChunk(std::size_t limit) {
    const auto chunk = m_intake.nextChunk(limit);
    mergeIntoMemory(chunk);
    if (const auto lastChange = m_intake.chunkMerged(chunk.size())) {
        m_intake.batchMerged(*lastChange);
        if (!m_intake.hasRowsToWrite())
            writeMergedRows(QDeadlineTimer::Forever, nullptr); // moves the cursor in memory
    }
}

// One step of a large delivery: records into memory first, so the window shows them soon;
// then rows into the file.
void ModelContainer::continueIntake() {
    if (m_intake.hasQueuedRecords()) {
        const std::size_t limit = m_intake.chunkSize();
        if (!m_index.hasRoomFor(limit)) {
            m_index.makeRoomFor(limit);
        } else {
            QElapsedTimer took;
            took.start();
            const std::size_t count = m_intake.nextChunk(limit).size();
            mergeNextChunk(limit);
            m_intake.chunkTook(count, took.elapsed(), kStepMs);
        }
    } else if (m_writePause.isActive()) {
        return; // goes on when the pause ends
    } else if (m_db->uncopiedLogPages() >= kCopyLogPages) {
        m_db->copyLog(nullptr); // a failure leaves the log as it is, to be copied later
    } else if (!writeMergedRows(QDeadlineTimer(kStepMs, Qt::PreciseTimer), nullptr)) {
        announceArrival();
        m_intakeStep.start(kRetryMs);
        return;
    }
    announceArrival();
    if (!m_intake.idle())
        m_intakeStep.start(0);
}

void ModelContainer::announceArrival() {
    const HistoryArrival now = m_intake.progress();
    if (now == m_announcedArrival)
        return;
    m_announcedArrival = now;
    Q_EMIT historyArrivalChanged();
}

void ModelContainer::reopenReleased(std::span<const OutgoingChange> sent,
                                    std::span<const QUuid> released) {
    if (released.empty())
        return;
    m_index.indexIds();
    for (const auto &id : released) {
        const auto change = std::find_if(sent.begin(), sent.end(),
                                         [&](const OutgoingChange &c) { return c.event.id == id; });
        LicenseEvent *found = m_index.find(id);
        if (change == sent.end() || !found || !change->event.stop ||
            found->stop() != change->event.stop)
            continue;
        const qsizetype index = m_index.indexOf(*found);
        if (index < 0)
            continue;
        const EventPtr event = m_index.byStart()[static_cast<std::size_t>(index)];
        m_index.reopen(event);
        m_pending.noteStop(event);
        Q_EMIT eventChanged(event, index);
    }
}

bool ModelContainer::applyMirrorReset(Instant at, QString *error) {
    if (m_journal.cursor().knownReset && *m_journal.cursor().knownReset >= at)
        return true;
    auto cursor = m_journal.cursor();
    cursor.knownReset = at;
    cursor.lastChange = 0;
    DatabaseError dbError;
    if (!inTransaction(*m_db, &dbError, [&](DatabaseError *e) {
            auto remove = m_db->prepare(kRemoveStartedBefore, e);
            if (!remove)
                return false;
            remove->bind(1, at);
            return remove->run(e) && m_journal.dropRemovedEvents(e) &&
                   m_journal.writeCursor(cursor, e);
        })) {
        dbError.reportTo(error);
        return false;
    }
    m_journal.restartCursor(cursor);
    // What was watched before the reset goes with the events (a failure leaves spans that
    // only lengthen the watched time before the reset, which nothing shows).
    cutWatchedSpans(at);
    m_pending.dropStartedBefore(at);
    m_intake.dropStartedBefore(at);
    if (!m_index.empty() && m_index.byStart().front()->start() < at) {
        Q_EMIT aboutToBeReplaced();
        m_index.eraseStartedBefore(at);
        Q_EMIT replaced();
    }
    announceArrival();
    return true;
}

} // namespace corvane
