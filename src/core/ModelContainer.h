#pragma once

#include "core/EventIndex.h"
#include "core/HistoryIntake.h"
#include "core/LicenseEvent.h"
#include "core/MirrorJournal.h"
#include "core/MirrorRecords.h"
#include "core/PendingChanges.h"
#include "core/SeatTable.h"
#include "core/StoreFile.h"
#include "core/WatchedSpanTable.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace corvane {

class Database;

// A run of a copy that another monitor recorded too: `merged` left the store, and `survivor`
// (null when this store does not hold it) is the one event of that run from now on.
struct MergedRun {
    EventPtr merged;
    EventPtr survivor;
};

// The event store: one SQLite file, every record held in memory as one shared object (the
// identity map, kept by EventIndex), and the main context's pending changes, written by
// save() in one transaction. The live queries hear of every change before and after it.
// Everything runs on the main thread.
//
// With a shared history, the store also keeps its journal and cursor (MirrorJournal) and
// takes in what other monitors wrote (HistoryIntake).
class ModelContainer final : public QObject {
    Q_OBJECT
public:
    // busyTimeoutMs: how long a save waits for another connection's write lock before it
    // fails. The store is used on the main thread, so it never waits: a locked file fails the
    // save at once and the changes stay pending for the next one.
    // flushToDisk: whether a save waits for the disk to confirm (fsync) before it returns.
    // Only benchmarks that measure the work apart from the disk switch it off.
    using Options = StoreFileOptions;

    // Opens or creates the store at path. On failure returns null and sets *error; a file
    // that cannot be opened is left exactly as it was.
    static std::unique_ptr<ModelContainer> open(const QString &path, QString *error);
    static std::unique_ptr<ModelContainer> open(const QString &path, QString *error,
                                                const Options &options);
    ~ModelContainer() override;
    Q_DISABLE_COPY_MOVE(ModelContainer)

    // --- the main context ---------------------------------------------------------------
    // The event belongs to the store from now on; finds see it at once, save makes it durable.
    void insert(const EventPtr &event);
    // Closes (or closes again, later) an event of this store.
    void setStop(const EventPtr &event, Instant stop);
    // Writes every pending change in one transaction. On failure the changes stay pending,
    // *error says why, and a later save writes them.
    bool save(QString *error = nullptr);
    // Removes every event (pending inserts too); the next save makes it durable. `at` is the
    // instant of the reset (now when not given): the shared history removes what started
    // before it.
    bool deleteAll(QString *error = nullptr, std::optional<Instant> at = std::nullopt);
    bool hasChanges() const { return !m_pending.empty(); }

    // The open event with exactly these values (case-sensitive) and the earliest start, or
    // null. Sees pending inserts. O(log n) in the number of open events.
    EventPtr findOpenEvent(const QString &serialNumber, const QString &user,
                           const QString &machine) const {
        return m_index.findOpen(serialNumber, user, machine);
    }

    // --- watched time -----------------------------------------------------------------------
    // Written at once, in a transaction of their own; on failure *error says why and the
    // caller writes them again later.
    bool writeWatchedSpans(std::span<const WatchedSpan> spans, QString *error = nullptr);
    // A reset at `at`: what was watched before it goes with the events.
    bool cutWatchedSpans(Instant at, QString *error = nullptr);
    // The spans that reach into [from, to), by start; none when they cannot be read. With a
    // shared history, every monitor's of the account.
    std::vector<WatchedSpan> watchedSpans(Instant from, Instant to) const;

    // --- seats ------------------------------------------------------------------------------
    // The seats owned for a serial number (its exact spelling); none when not set or unreadable.
    std::optional<int> seats(const QString &serialNumber) const;
    // Sets (or, with none, clears) them as of `at`, written at once; a reset leaves them. False
    // with *error when the count is outside 1–9999 or the file refused.
    bool setSeats(const QString &serialNumber, std::optional<int> seats, Instant at,
                  QString *error = nullptr);

    // --- reading --------------------------------------------------------------------------
    // Every event, ascending by start; events with equal starts keep the order they were
    // stored in.
    const std::vector<EventPtr> &events() const { return m_index.byStart(); }
    // The events of one serial number (canonically equivalent text, case-sensitive),
    // ascending by start.
    std::span<const EventPtr> eventsOfSerial(const QString &serialNumber) const {
        return m_index.ofSerial(serialNumber);
    }
    // Every serial number that has events (in composed form), in plain code-unit order.
    std::vector<QString> serialNumbers() const { return m_index.serials(); }
    bool contains(const LicenseEvent &event) const { return m_index.indexOf(event) >= 0; }

    // --- the shared history ---------------------------------------------------------------
    // From now on every save also notes, in the same transaction, which events the shared
    // history has still to receive, so a crash loses none. Without a mirror it is never
    // called and nothing of it is written.
    bool enableMirrorJournal(QString *error = nullptr);
    bool isMirrorJournalEnabled() const { return m_journal.isEnabled(); }
    // Whether a shared history is configured for this store (reached or not).
    bool isMirrored() const { return m_journal.isMirrored(); }
    void setMirrored(bool mirrored) { m_journal.setMirrored(mirrored); }
    // Where the shared history goes on from: its last change is the last one received.
    MirrorCursor mirrorCursor() const { return m_journal.received(); }
    // Follows another shared history (another database or account): nothing of it is known
    // yet, and every event here is queued to be sent.
    bool attachMirror(const QByteArray &mirrorKey, QString *error = nullptr);
    // The oldest saved changes not yet received by the shared history, with their state now.
    std::vector<OutgoingChange> outgoingChanges(std::size_t limit, QString *error = nullptr);
    // The shared history has these changes; those that changed again since stay queued.
    // Noted in memory at once (they are not read again) and in the file with the next save or
    // writeAcknowledgements().
    void acknowledgeChanges(std::span<const OutgoingChange> changes) {
        m_journal.acknowledge(changes);
    }
    bool writeAcknowledgements(QString *error = nullptr);
    bool acknowledgeReset(Instant at, QString *error = nullptr);
    // Merges records of the shared history: unknown ones are added, a later stop replaces an
    // earlier one; nothing else of a known event changes. A small batch is in memory and in
    // the file when this returns. A large one (the first contact with a long history) is
    // taken in over the next turns of the event loop, first into memory, then into the file,
    // a short step at a time; historyArrival() says how far it is. The file's cursor moves
    // with the records, so records lost in a crash are read again.
    bool mergeMirrorEvents(std::span<const MirrorEvent> events, std::int64_t lastChange,
                           QString *error = nullptr);
    // The same, taking over the records instead of copying them when they wait their turn.
    bool mergeMirrorEvents(std::vector<MirrorEvent> &&events, std::int64_t lastChange,
                           QString *error = nullptr);
    // A reset made on another monitor: every event that started before `at` goes.
    bool applyMirrorReset(Instant at, QString *error = nullptr);
    // The shared history kept aside the stops of these runs, sent in `sent`: another live
    // monitor still hears them. Each is open here again, unless its stop changed since it was
    // sent. The next save makes it durable.
    void reopenReleased(std::span<const OutgoingChange> sent, std::span<const QUuid> released);
    // The watched spans the shared history does not have yet (or with an earlier stop).
    std::vector<WatchedSpan> unsentWatchedSpans(std::size_t limit, QString *error = nullptr);
    // The shared history has these spans, up to their stops.
    bool acknowledgeWatchedSpans(std::span<const WatchedSpan> spans, QString *error = nullptr);
    // Spans of the shared history (every monitor's of the account) are written here.
    bool mergeMirrorWatchedSpans(std::span<const WatchedSpan> spans, QString *error = nullptr);
    // The seat counts set here that the shared history does not have yet.
    std::vector<SeatCount> unsentSeats(std::size_t limit, QString *error = nullptr);
    // The shared history has these counts.
    bool acknowledgeSeats(std::span<const SeatCount> counts, QString *error = nullptr);
    // Counts of the shared history (set on any monitor of the account), kept where later.
    bool mergeMirrorSeats(const std::vector<SeatCount> &counts, QString *error = nullptr);
    // This store's monitor, as the shared history knows it (once the journal is enabled).
    const QUuid &mirrorMonitorId() const { return m_journal.monitorId(); }
    HistoryArrival historyArrival() const { return m_intake.progress(); }

Q_SIGNALS:
    // A save wrote changes to the file.
    void changesSaved();
    // The event is about to enter events() at index; then it has.
    void eventAboutToBeInserted(qsizetype index);
    void eventInserted(const corvane::EventPtr &event, qsizetype index);
    // Many events are about to enter events() together, as one block from index on (records
    // of the shared history that all start after everything stored); then they have.
    void eventsAboutToBeInserted(qsizetype index, qsizetype count);
    void eventsInserted(qsizetype index, qsizetype count);
    // The stop of the event at index in events() changed.
    void eventChanged(const corvane::EventPtr &event, qsizetype index);
    // events() is about to be emptied (a reset made here); then it is.
    void aboutToBeEmptied();
    void emptied();
    // Many events are about to enter events() among those stored, or to leave it (records of
    // the shared history, a reset made elsewhere): read it again after replaced().
    void aboutToBeReplaced();
    void replaced();
    // historyArrival() changed.
    void historyArrivalChanged();
    // Watched spans were written (this monitor's, or others' from the shared history) or cut.
    void watchedSpansChanged();
    // The seats of the serial number changed.
    void seatsChanged(const QString &serialNumber);
    // Events of this store turned out to be runs that other events record too: they are about
    // to leave, while they are still in events(). Whoever holds one holds its survivor instead.
    // Then aboutToBeReplaced() and replaced() follow.
    void runsMerged(const std::vector<corvane::MergedRun> &runs);

private:
    ModelContainer(StoreFile file, bool flushToDisk);

    void mergeIntoMemory(std::span<const MirrorEvent> records);
    void removeMergedRuns(std::span<const std::pair<LicenseEvent *, QUuid>> merged);
    void mergeNextChunk(std::size_t limit);
    bool writeMergedRows(QDeadlineTimer deadline, QString *error);
    bool finishIntake(QString *error);
    void continueIntake();
    void announceArrival();

    std::unique_ptr<Database> m_db;
    EventIndex m_index;
    PendingChanges m_pending;
    MirrorJournal m_journal;
    mutable WatchedSpanTable m_watched;
    mutable SeatTable m_seats;
    HistoryIntake m_intake;
    QTimer m_intakeStep;
    QTimer m_writePause;
    HistoryArrival m_announcedArrival;
    bool m_flushToDisk;
};

} // namespace corvane
