/*
 * Keeps two tables in the store's SQLite file: a queue of event ids still to send, and key/value
 * state with the cursor and the monitor's id. enable() comes first: it makes the tables, loads the
 * state and finds the next free number. After that noteChanges() queues ids, outgoing() joins them
 * with the events' present state, acknowledge() marks them in memory and removeAcknowledged()
 * deletes them in a later transaction. How far sending is acknowledged and how far changes are
 * received is tracked in memory, and both marks may be ahead of the file.
 */
#include "core/MirrorJournal.h"

#include "core/Database.h"
#include "platform/Utf8Name.h"

#include <algorithm>
#include <sqlite3.h>

namespace corvane {

namespace {

// The UNIQUE id leaves one entry per event however often it changes, and gives kNoteChange the
// conflict it acts on. `value` has no type because it holds text, integers and reals alike.
constexpr const char *kCreateJournal = R"sql(
CREATE TABLE IF NOT EXISTS MirrorOutbox (
    number INTEGER PRIMARY KEY,
    id BLOB NOT NULL UNIQUE
);
CREATE TABLE IF NOT EXISTS MirrorState (
    key TEXT PRIMARY KEY NOT NULL,
    value
);
)sql";
constexpr const char *kReadState = "SELECT key, value FROM MirrorState";
constexpr const char *kWriteMonitorId =
    "INSERT OR IGNORE INTO MirrorState (key, value) VALUES ('monitorId', ?1)";
constexpr const char *kLastNumber = "SELECT coalesce(max(number), 0) FROM MirrorOutbox";
// An event that changes again moves to the end of the queue: queued as 5 and saved again as 9, its
// one row now says 9, and an acknowledgement for 5 no longer matches it.
constexpr const char *kNoteChange = "INSERT INTO MirrorOutbox (number, id) VALUES (?1, ?2) "
                                    "ON CONFLICT (id) DO UPDATE SET number = excluded.number";
constexpr const char *kWriteCursor =
    "INSERT OR REPLACE INTO MirrorState (key, value) VALUES ('mirrorKey', ?1), "
    "('lastChange', ?2), ('knownReset', ?3), ('pendingReset', ?4)";
// Entries whose event is gone from LicenseEvent drop out of the join, so they are neither sent nor
// counted against the limit.
constexpr const char *kOutgoing =
    "SELECT o.number, e.id, e.serialNumber, e.machine, e.user, e.start, e.stop "
    "FROM MirrorOutbox o JOIN LicenseEvent e ON e.id = o.id WHERE o.number > ?2 "
    "ORDER BY o.number LIMIT ?1";
constexpr const char *kAcknowledge = "DELETE FROM MirrorOutbox WHERE id = ?1 AND number = ?2";
constexpr const char *kClearQueue = "DELETE FROM MirrorOutbox";
constexpr const char *kDropRemoved =
    "DELETE FROM MirrorOutbox WHERE id NOT IN (SELECT id FROM LicenseEvent)";
// Journal numbers only grow, so nothing queued now counts as acknowledged already.
constexpr const char *kQueueEveryEvent = "INSERT OR IGNORE INTO MirrorOutbox (number, id) "
                                         "SELECT ?1 + pk, id FROM LicenseEvent ORDER BY pk";

// SQLite converts NULL to 0.0, so null is tested first to keep "no instant" apart from an instant
// of 0.
std::optional<Instant> optionalReal(const Statement &statement, int column) {
    if (statement.isNull(column))
        return std::nullopt;
    return statement.realAt(column);
}

void bindOptional(Statement &statement, int index, std::optional<Instant> value) {
    if (value)
        statement.bind(index, *value);
    else
        statement.bindNull(index);
}

bool runOnce(Database &db, const char *sql, DatabaseError *error) {
    auto statement = db.prepare(sql, error);
    return statement && statement->run(error);
}

} // namespace

// m_enabled is set only at the very end, so a call that failed half way can be repeated: the
// tables are made with IF NOT EXISTS and the id is inserted with OR IGNORE.
bool MirrorJournal::enable(DatabaseError *error) {
    if (m_enabled)
        return true;
    if (!inTransaction(m_db, error, [&](DatabaseError *e) { return m_db.exec(kCreateJournal, e); }))
        return false;
    MirrorCursor cursor;
    auto read = m_db.prepare(kReadState, error);
    if (!read)
        return false;
    int rc;
    // A key that is absent leaves its cursor field as constructed, which is how a new file begins;
    // unknown keys are passed over.
    while ((rc = read->step()) == SQLITE_ROW) {
        const auto key = read->textAt(0);
        if (key == "mirrorKey") {
            const auto value = read->textAt(1);
            cursor.mirrorKey = QByteArray(value.data(), static_cast<qsizetype>(value.size()));
        } else if (key == "lastChange") {
            cursor.lastChange = read->intAt(1);
        } else if (key == "knownReset") {
            cursor.knownReset = optionalReal(*read, 1);
        } else if (key == "pendingReset") {
            cursor.pendingReset = optionalReal(*read, 1);
        } else if (key == "monitorId") {
            const auto value = read->textAt(1);
            m_monitorId = QUuid::fromString(
                QLatin1StringView(value.data(), static_cast<qsizetype>(value.size())));
        }
    }
    if (rc != SQLITE_DONE) {
        if (error)
            *error = m_db.lastError();
        return false;
    }
    if (m_monitorId.isNull()) {
        // Made once per store: a restarted monitor is the same monitor to the others.
        const QUuid id = QUuid::createUuid();
        auto write = m_db.prepare(kWriteMonitorId, error);
        if (!write)
            return false;
        write->bind(1, id.toString(QUuid::WithoutBraces));
        if (!write->run(error))
            return false;
        m_monitorId = id;
    }
    if (!readNextNumber(error))
        return false;
    restartCursor(cursor);
    m_enabled = true;
    return true;
}

// Takes one more than the greatest queued number, but never goes back: if 7 was the last number
// given and the queue is now empty, the query yields 0 and m_nextNumber stays 8. A number given
// twice could fall at or below m_acknowledgedUpTo, and outgoing() would then pass over its change.
bool MirrorJournal::readNextNumber(DatabaseError *error) {
    auto last = m_db.prepare(kLastNumber, error);
    if (!last)
        return false;
    if (last->step() != SQLITE_ROW) {
        if (error)
            *error = m_db.lastError();
        return false;
    }
    m_nextNumber = std::max(m_nextNumber, last->intAt(0) + 1);
    return true;
}

MirrorCursor MirrorJournal::received() const {
    MirrorCursor cursor = m_cursor;
    // With 40 in the cursor and records up to 55 in memory the result says 55; its other fields
    // come from m_cursor unchanged.
    cursor.lastChange = std::max(cursor.lastChange, m_receivedChange);
    return cursor;
}

void MirrorJournal::receivedUpTo(std::int64_t lastChange) {
    m_receivedChange = std::max(m_receivedChange, lastChange);
}

// A received mark that is ahead stays ahead: setting a cursor at 40 while 55 is received keeps 55,
// so those records are not asked for again. Only restartCursor() lowers it.
void MirrorJournal::setCursor(const MirrorCursor &cursor) {
    m_cursor = cursor;
    m_receivedChange = std::max(m_receivedChange, cursor.lastChange);
}

void MirrorJournal::restartCursor(const MirrorCursor &cursor) {
    m_cursor = cursor;
    m_receivedChange = cursor.lastChange;
}

bool MirrorJournal::noteChanges(std::span<const EventPtr> changed, DatabaseError *error) {
    if (changed.empty())
        return true;
    auto note = m_db.prepare(kNoteChange, error);
    if (!note)
        return false;
    for (const auto &event : changed) {
        // The number is used up even if the caller rolls back; the gap does no harm, since only
        // the order of numbers counts.
        note->bind(1, static_cast<std::int64_t>(m_nextNumber++));
        note->bind(2, event->id());
        if (!note->run(error))
            return false;
    }
    return true;
}

// Writes all four keys in one statement and leaves m_cursor alone. An unset reset is stored as
// NULL, which optionalReal() reads back as none.
bool MirrorJournal::writeCursor(const MirrorCursor &cursor, DatabaseError *error) {
    auto write = m_db.prepare(kWriteCursor, error);
    if (!write)
        return false;
    write->bind(1, QString::fromLatin1(cursor.mirrorKey));
    write->bind(2, static_cast<std::int64_t>(cursor.lastChange));
    bindOptional(*write, 3, cursor.knownReset);
    bindOptional(*write, 4, cursor.pendingReset);
    return write->run(error);
}

bool MirrorJournal::removeAcknowledged(DatabaseError *error) {
    if (m_acknowledgements.empty())
        return true;
    auto remove = m_db.prepare(kAcknowledge, error);
    if (!remove)
        return false;
    // The list is left as it is, so after a rollback the same deletions can be made again; one
    // that matches no row still succeeds.
    for (const auto &change : m_acknowledgements) {
        remove->bind(1, change.event.id);
        remove->bind(2, static_cast<std::int64_t>(change.journalNumber));
        if (!remove->run(error))
            return false;
    }
    return true;
}

bool MirrorJournal::clearQueue(DatabaseError *error) {
    return runOnce(m_db, kClearQueue, error);
}

bool MirrorJournal::dropRemovedEvents(DatabaseError *error) {
    return runOnce(m_db, kDropRemoved, error);
}

// Numbers start above m_nextNumber: with 20 next and pks 1 and 4, the entries get 21 and 24, and
// readNextNumber() then raises the next number to 25. Without that last step noteChanges() would
// hand out 21 again and break the primary key.
bool MirrorJournal::queueEveryEvent(DatabaseError *error) {
    auto queue = m_db.prepare(kQueueEveryEvent, error);
    if (!queue)
        return false;
    queue->bind(1, static_cast<std::int64_t>(m_nextNumber));
    return queue->run(error) && readNextNumber(error);
}

// Starts above m_acknowledgedUpTo, so entries acknowledged but not deleted yet are not sent twice.
// After a read error the rows read before it are still returned, so the caller learns of the
// failure from `error`, not from an empty result.
std::vector<OutgoingChange> MirrorJournal::outgoing(std::size_t limit, DatabaseError *error) {
    std::vector<OutgoingChange> changes;
    auto read = m_db.prepare(kOutgoing, error);
    if (!read)
        return changes;
    read->bind(1, static_cast<std::int64_t>(limit));
    read->bind(2, static_cast<std::int64_t>(m_acknowledgedUpTo));
    int rc;
    while ((rc = read->step()) == SQLITE_ROW) {
        OutgoingChange change;
        change.journalNumber = read->intAt(0);
        const auto text = [&](int column) {
            const auto utf8 = read->textAt(column);
            return utf8Name(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
        };
        change.event = {read->uuidAt(1),        text(2), text(3), text(4), read->realAt(5),
                        optionalReal(*read, 6), {}};
        changes.push_back(std::move(change));
    }
    if (rc != SQLITE_DONE && error)
        *error = m_db.lastError();
    return changes;
}

// Acknowledgements are kept in memory and written with the next save, or by the store's
// writeAcknowledgements(): losing them in a crash only sends those changes once more, which
// changes nothing on the server, and it spares a disk flush per exchange.
void MirrorJournal::acknowledge(std::span<const OutgoingChange> changes) {
    for (const auto &change : changes) {
        m_acknowledgements.push_back(change);
        // The mark covers every number below it too, so changes have to be acknowledged in the
        // order outgoing() gives them: acknowledging 9 alone would hide a waiting 5.
        m_acknowledgedUpTo = std::max(m_acknowledgedUpTo, change.journalNumber);
    }
}

} // namespace corvane
