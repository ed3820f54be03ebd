/*
 * Event changes take two steps here: insert(), setStop() and deleteAll() alter the in-memory
 * index, note the change as pending and signal it, and save() later turns everything pending into
 * rows. Watched spans and seat counts skip the pending changes and go straight to their own
 * tables, with a signal only after the write succeeded. All of these share one database
 * connection, whose failures come back as a DatabaseError and are passed on as text. When the
 * journal is enabled, save() also records what has still to be sent, together with the cursor.
 */
#include "core/ModelContainer.h"

#include "core/Database.h"

#include <algorithm>

namespace corvane {

namespace {

constexpr const char *kInsert = "INSERT INTO LicenseEvent (id, serialNumber, machine, user, "
                                "start, stop) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr const char *kUpdateStop = "UPDATE LicenseEvent SET stop = ?1 WHERE id = ?2";
constexpr const char *kDeleteAll = "DELETE FROM LicenseEvent";

// Does nothing about a transaction itself: a failure at the third of five events leaves two rows
// behind unless the caller rolls back, as save() does by running it inside inTransaction().
bool writeInserts(Database &db, const std::vector<EventPtr> &events, DatabaseError *error) {
    if (events.empty())
        return true;
    auto insert = db.prepare(kInsert, error);
    if (!insert)
        return false;
    for (const auto &event : events) {
        insert->bind(1, event->id());
        insert->bind(2, event->serialNumber());
        insert->bind(3, event->machine());
        insert->bind(4, event->user());
        insert->bind(5, event->start());
        // Parameter 6 is bound on both paths because one prepared statement serves all the events,
        // and SQLite keeps a binding until it is replaced: an open event could otherwise take the
        // stop of the event before it.
        if (const auto stop = event->stop())
            insert->bind(6, *stop);
        else
            insert->bindNull(6);
        if (!insert->run(error))
            return false;
    }
    return true;
}

// Writes the stop each event has now, not the one it had when the change was noted, so an event
// closed and then reopened before the save ends up with a null stop.
bool writeStops(Database &db, const std::vector<EventPtr> &events, DatabaseError *error) {
    if (events.empty())
        return true;
    auto update = db.prepare(kUpdateStop, error);
    if (!update)
        return false;
    for (const auto &event : events) {
        if (const auto stop = event->stop())
            update->bind(1, *stop);
        else
            update->bindNull(1); // open again: another monitor still hears the run
        update->bind(2, event->id());
        if (!update->run(error))
            return false;
    }
    return true;
}

} // namespace

std::unique_ptr<ModelContainer> ModelContainer::open(const QString &path, QString *error) {
    return open(path, error, Options{});
}

std::unique_ptr<ModelContainer> ModelContainer::open(const QString &path, QString *error,
                                                     const Options &options) {
    // Takes the message when the caller passed no error string, so openStoreFile() gets a valid
    // pointer either way.
    QString ignored;
    StoreFile file = openStoreFile(path, options, error ? error : &ignored);
    if (!file.db)
        return nullptr;
    return std::unique_ptr<ModelContainer>(
        new ModelContainer(std::move(file), options.flushToDisk));
}

// The journal and both tables are built from *m_db, so m_db has to stay declared before them in
// the class: members are initialized in declaration order, whatever this list says.
ModelContainer::ModelContainer(StoreFile file, bool flushToDisk)
    : m_db(std::move(file.db))
    , m_index(std::move(file.events))
    , m_journal(*m_db)
    , m_watched(*m_db)
    , m_seats(*m_db)
    , m_flushToDisk(flushToDisk) {
    // Both timers fire once and lead to continueIntake(), which starts the step timer again itself
    // while there is more to take in.
    m_intakeStep.setSingleShot(true);
    connect(&m_intakeStep, &QTimer::timeout, this, &ModelContainer::continueIntake);
    m_writePause.setSingleShot(true);
    connect(&m_writePause, &QTimer::timeout, this, &ModelContainer::continueIntake);
}

// Defined here, where Database is a complete type; the header only declares it, and the unique_ptr
// needs the whole type to delete it.
ModelContainer::~ModelContainer() = default;

bool ModelContainer::writeWatchedSpans(std::span<const WatchedSpan> spans, QString *error) {
    DatabaseError dbError;
    if (m_watched.write(spans, &dbError)) {
        if (!spans.empty())
            Q_EMIT watchedSpansChanged();
        return true;
    }
    dbError.reportTo(error);
    return false;
}

bool ModelContainer::cutWatchedSpans(Instant at, QString *error) {
    DatabaseError dbError;
    if (m_watched.cutBefore(at, &dbError)) {
        Q_EMIT watchedSpansChanged();
        return true;
    }
    dbError.reportTo(error);
    return false;
}

std::optional<int> ModelContainer::seats(const QString &serialNumber) const {
    return m_seats.seats(serialNumber);
}

bool ModelContainer::setSeats(const QString &serialNumber, std::optional<int> seats, Instant at,
                              QString *error) {
    // An empty count passes this check, since it means clearing the seats.
    if (seats && (*seats < SeatTable::kFewest || *seats > SeatTable::kMost)) {
        if (error)
            *error = tr("a serial number has from %1 to %2 seats")
                         .arg(SeatTable::kFewest)
                         .arg(SeatTable::kMost);
        return false;
    }
    std::vector<SeatCount> changed;
    DatabaseError dbError;
    if (!m_seats.write({SeatCount{serialNumber, seats, at}}, &changed, &dbError)) {
        dbError.reportTo(error);
        return false;
    }
    // Listeners hear only of the counts the table reported as changed, not of each one passed in.
    for (const auto &count : changed)
        Q_EMIT seatsChanged(count.serialNumber);
    return true;
}

std::vector<WatchedSpan> ModelContainer::unsentWatchedSpans(std::size_t limit, QString *error) {
    DatabaseError dbError;
    auto spans = m_watched.unsent(limit, &dbError);
    // The returned list alone cannot tell a failed read from nothing left to send; the error code
    // can, and *error is set only for the failure.
    if (dbError.code != 0)
        dbError.reportTo(error);
    return spans;
}

bool ModelContainer::acknowledgeWatchedSpans(std::span<const WatchedSpan> spans, QString *error) {
    DatabaseError dbError;
    if (m_watched.markSent(spans, &dbError))
        return true;
    dbError.reportTo(error);
    return false;
}

bool ModelContainer::mergeMirrorWatchedSpans(std::span<const WatchedSpan> spans, QString *error) {
    DatabaseError dbError;
    if (!m_watched.writeReceived(spans, &dbError)) {
        dbError.reportTo(error);
        return false;
    }
    if (!spans.empty())
        Q_EMIT watchedSpansChanged();
    return true;
}

std::vector<SeatCount> ModelContainer::unsentSeats(std::size_t limit, QString *error) {
    DatabaseError dbError;
    auto counts = m_seats.unsent(limit, &dbError);
    if (dbError.code != 0)
        dbError.reportTo(error);
    return counts;
}

bool ModelContainer::acknowledgeSeats(std::span<const SeatCount> counts, QString *error) {
    DatabaseError dbError;
    if (m_seats.markSent(counts, &dbError))
        return true;
    dbError.reportTo(error);
    return false;
}

bool ModelContainer::mergeMirrorSeats(const std::vector<SeatCount> &counts, QString *error) {
    std::vector<SeatCount> changed;
    DatabaseError dbError;
    if (!m_seats.writeReceived(counts, &changed, &dbError)) {
        dbError.reportTo(error);
        return false;
    }
    for (const auto &count : changed)
        Q_EMIT seatsChanged(count.serialNumber);
    return true;
}

std::vector<WatchedSpan> ModelContainer::watchedSpans(Instant from, Instant to) const {
    DatabaseError error;
    return m_watched.read(from, to, &error);
}

void ModelContainer::insert(const EventPtr &event) {
    // The index is worked out before the event goes in because listeners need it ahead of the
    // change; the event must then land at that same place.
    const qsizetype index = m_index.insertionIndex(event->start());
    Q_EMIT eventAboutToBeInserted(index);
    m_index.insert(event);
    m_pending.noteInsert(event);
    Q_EMIT eventInserted(event, index);
}

// With start 1000, a stop of 990 becomes 1000. With the journal enabled and a stop of 1200 already
// there, 1100 or 1200 changes nothing and 1300 replaces it; without the journal, 1100 would
// replace it too.
void ModelContainer::setStop(const EventPtr &event, Instant stop) {
    // A run never ends before it began, whatever the wall clock did in between.
    stop = std::max(stop, event->start());
    // With a shared history the later stop wins wherever the stops were written; a stop that
    // another monitor made later stays.
    if (m_journal.isEnabled() && !event->isOpen() && *event->stop() >= stop)
        return;
    const qsizetype index = m_index.stop(*event, stop);
    m_pending.noteStop(event);
    if (index >= 0)
        Q_EMIT eventChanged(event, index);
}

bool ModelContainer::save(QString *error) {
    if (!hasChanges())
        return true;
    const std::optional<Instant> resetAt = m_pending.resetAt();
    // Stays empty without a journal, and the steps below use that to tell whether there is
    // anything to note for the shared history.
    std::optional<MirrorCursor> cursor;
    if (m_journal.isEnabled()) {
        // The reset and the changes after it are noted for the shared history in this same
        // transaction, so a crash cannot lose them.
        cursor = m_journal.cursor();
        if (resetAt) {
            cursor->pendingReset = resetAt;
            // The known reset only moves forward: with 500 known, a reset at 300 leaves 500, and
            // one at 700 makes it 700. The last change goes back to 0, so the history is read
            // again from its beginning.
            cursor->knownReset = std::max(cursor->knownReset.value_or(*resetAt), *resetAt);
            cursor->lastChange = 0;
        }
    }
    DatabaseError dbError;
    const bool ok = inTransaction(*m_db, &dbError, [&](DatabaseError *e) {
        // The delete comes first, because the pending inserts were made after the reset and would
        // be wiped by it otherwise. For the same reason the queue is cleared before this save's
        // changes are noted in it.
        if ((resetAt && !m_db->exec(kDeleteAll, e)) ||
            !writeInserts(*m_db, m_pending.inserts(), e) ||
            !writeStops(*m_db, m_pending.stops(), e))
            return false;
        return !cursor ||
               (m_journal.removeAcknowledged(e) && (!resetAt || m_journal.clearQueue(e)) &&
                m_journal.noteChanges(m_pending.changed(), e) && m_journal.writeCursor(*cursor, e));
    });
    if (!ok) {
        dbError.reportTo(error);
        return false;
    }
    // The cursor in memory follows only once the transaction has succeeded, so after a failed save
    // it still matches the file.
    if (cursor) {
        if (resetAt)
            m_journal.restartCursor(*cursor);
        else
            m_journal.setCursor(*cursor);
    }
    m_journal.acknowledgementsWritten();
    // Cleared before the signal, so a listener that asks hasChanges() no longer sees what was just
    // saved.
    m_pending.clear();
    Q_EMIT changesSaved();
    return true;
}

// Touches memory only and cannot fail, so the error parameter goes unused; the rows stay in the
// file until save() finds the noted reset.
bool ModelContainer::deleteAll(QString *, std::optional<Instant> at) {
    Q_EMIT aboutToBeEmptied();
    m_index.clear();
    m_pending.noteReset(at.value_or(systemNow()));
    // Records of the shared history not written yet are read again after the reset.
    m_intake.clear();
    m_journal.restartCursor(m_journal.cursor());
    Q_EMIT emptied();
    announceArrival();
    return true;
}

} // namespace corvane
