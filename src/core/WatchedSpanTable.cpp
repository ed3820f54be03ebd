/*
 * Stores watched spans in SQLite and tracks how much of each the shared history already has. Local
 * spans go through write(), are listed by unsent() and confirmed by markSent(); received ones go
 * through writeReceived(), which does both halves at once. The two tables are matched by span id,
 * and a stop in either only grows, so repeating a write or a confirmation is harmless.
 */
#include "core/WatchedSpanTable.h"

#include "core/Database.h"

#include <sqlite3.h>

namespace corvane {
namespace {

constexpr const char *kCreate = R"sql(
CREATE TABLE IF NOT EXISTS WatchedSpan (
    pk INTEGER PRIMARY KEY,
    id BLOB NOT NULL UNIQUE,
    start REAL NOT NULL,
    stop REAL NOT NULL
);
CREATE INDEX IF NOT EXISTS WatchedSpanStart ON WatchedSpan (start);
)sql";
// A stop only moves later: a write that arrives late changes nothing.
constexpr const char *kWrite = "INSERT INTO WatchedSpan (id, start, stop) VALUES (?1, ?2, ?3) "
                               "ON CONFLICT (id) DO UPDATE SET stop = max(stop, excluded.stop)";
// Strict at both ends: for 100 to 200, a span 50–100 is left out, while 50–101 is returned whole,
// not clipped to the range.
constexpr const char *kRead = "SELECT id, start, stop FROM WatchedSpan "
                              "WHERE stop > ?1 AND start < ?2 ORDER BY start, pk";
// The stop of each span the shared history has (sent from here or received from it), so that
// a span is sent again only when its stop moved on. Made only for a store with a mirror.
constexpr const char *kCreateSent = R"sql(
CREATE TABLE IF NOT EXISTS MirrorWatchedSent (
    id BLOB PRIMARY KEY NOT NULL,
    stop REAL NOT NULL
);
)sql";
// No mark, or a mark with an earlier stop, makes a span unsent. If 160 was sent and the stop has
// since moved to 220, confirming 160 still leaves the span listed.
constexpr const char *kUnsent = "SELECT w.id, w.start, w.stop FROM WatchedSpan w "
                                "LEFT JOIN MirrorWatchedSent s ON s.id = w.id "
                                "WHERE s.stop IS NULL OR s.stop < w.stop ORDER BY w.pk LIMIT ?1";
constexpr const char *kMarkSent = "INSERT INTO MirrorWatchedSent (id, stop) VALUES (?1, ?2) "
                                  "ON CONFLICT (id) DO UPDATE SET stop = max(stop, excluded.stop)";
constexpr const char *kForgetSent = "DELETE FROM MirrorWatchedSent";
// With a cut at 100, a span 40–90 is deleted and 80–130 becomes 100–130.
constexpr const char *kDropBefore = "DELETE FROM WatchedSpan WHERE stop <= ?1";
constexpr const char *kCutBefore = "UPDATE WatchedSpan SET start = ?1 WHERE start < ?1";

} // namespace

bool WatchedSpanTable::ensureTable(DatabaseError *error) {
    if (m_made)
        return true;
    // The flag is set only on success, so a failed creation is tried again by the next call.
    m_made = inTransaction(m_db, error, [&](DatabaseError *e) { return m_db.exec(kCreate, e); });
    return m_made;
}

bool WatchedSpanTable::ensureSentTable(DatabaseError *error) {
    if (m_sentMade)
        return true;
    // The query for unsent spans joins both tables, so the events' companion table has to exist
    // first.
    m_sentMade = ensureTable(error) && inTransaction(m_db, error, [&](DatabaseError *e) {
                     return m_db.exec(kCreateSent, e);
                 });
    return m_sentMade;
}

// Its callers run it inside a transaction, since a failure returns in the middle of the list with
// earlier spans already run.
bool WatchedSpanTable::runFor(const char *sql, bool withStart, std::span<const WatchedSpan> spans,
                              DatabaseError *error) {
    auto statement = m_db.prepare(sql, error);
    if (!statement)
        return false;
    for (const auto &span : spans) {
        statement->bind(1, span.id);
        // kWrite takes three parameters; kMarkSent has no start, so the stop moves up to the
        // second place.
        if (withStart) {
            statement->bind(2, span.start);
            statement->bind(3, span.stop);
        } else {
            statement->bind(2, span.stop);
        }
        if (!statement->run(error))
            return false;
    }
    return true;
}

bool WatchedSpanTable::write(std::span<const WatchedSpan> spans, DatabaseError *error) {
    if (spans.empty())
        return true;
    if (!ensureTable(error))
        return false;
    return inTransaction(m_db, error,
                         [&](DatabaseError *e) { return runFor(kWrite, true, spans, e); });
}

std::vector<WatchedSpan> WatchedSpanTable::unsent(std::size_t limit, DatabaseError *error) {
    std::vector<WatchedSpan> spans;
    if (!ensureSentTable(error))
        return spans;
    auto read = m_db.prepare(kUnsent, error);
    if (!read)
        return spans;
    read->bind(1, static_cast<std::int64_t>(limit));
    int rc;
    while ((rc = read->step()) == SQLITE_ROW)
        spans.push_back({read->uuidAt(0), read->realAt(1), read->realAt(2)});
    // Rows read before the failure are still returned, so an incomplete list is told from a full
    // one only by the error.
    if (rc != SQLITE_DONE && error)
        *error = m_db.lastError();
    return spans;
}

bool WatchedSpanTable::markSent(std::span<const WatchedSpan> spans, DatabaseError *error) {
    if (spans.empty())
        return true;
    return ensureSentTable(error) && inTransaction(m_db, error, [&](DatabaseError *e) {
               return runFor(kMarkSent, false, spans, e);
           });
}

bool WatchedSpanTable::writeReceived(std::span<const WatchedSpan> spans, DatabaseError *error) {
    if (spans.empty())
        return true;
    // Span and mark are written in one transaction, so a received span does not turn up as unsent
    // and go back where it came from. If the local stop is already later than the received one,
    // the span stays unsent and its longer form is sent.
    return ensureSentTable(error) && inTransaction(m_db, error, [&](DatabaseError *e) {
               return runFor(kWrite, true, spans, e) && runFor(kMarkSent, false, spans, e);
           });
}

bool WatchedSpanTable::forgetSent(DatabaseError *error) {
    // With the marks gone, every stored span counts as unsent again; the spans themselves are
    // untouched.
    return ensureSentTable(error) &&
           inTransaction(m_db, error, [&](DatabaseError *e) { return m_db.exec(kForgetSent, e); });
}

std::vector<WatchedSpan> WatchedSpanTable::read(Instant from, Instant to, DatabaseError *error) {
    std::vector<WatchedSpan> spans;
    // Reading writes nothing: a store without the table has no spans.
    DatabaseError missing;
    auto read = m_db.prepare(kRead, &missing);
    if (!read) {
        // Until this object has made the table, a failed prepare is taken to mean there is none
        // and gives an empty result without an error. Afterwards the table must exist, so the
        // failure is passed on.
        if (m_made && error)
            *error = missing;
        return spans;
    }
    read->bind(1, from);
    read->bind(2, to);
    int rc;
    while ((rc = read->step()) == SQLITE_ROW)
        spans.push_back({read->uuidAt(0), read->realAt(1), read->realAt(2)});
    if (rc != SQLITE_DONE && error)
        *error = m_db.lastError();
    return spans;
}

bool WatchedSpanTable::cutBefore(Instant at, DatabaseError *error) {
    if (!ensureTable(error))
        return false;
    return inTransaction(m_db, error, [&](DatabaseError *e) {
        // Deleting first leaves only spans that stop after the cut, so moving a start up to it
        // cannot pass the stop. Later writes of a shortened span update only its stop, so the new
        // start holds.
        for (const char *sql : {kDropBefore, kCutBefore}) {
            auto statement = m_db.prepare(sql, e);
            if (!statement)
                return false;
            statement->bind(1, at);
            if (!statement->run(e))
                return false;
        }
        return true;
    });
}

} // namespace corvane
