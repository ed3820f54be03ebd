/*
 * Keeps the seat count of each serial number in SQLite with a copy in memory, and beside it the
 * instant of the latest change known to the shared history. Both copies are read on first use.
 * Every write goes to the database in a transaction first and reaches memory only when that
 * succeeded. Of two counts for a serial the later one wins, and a count is unsent while its change
 * is later than its mark.
 */
#include "core/SeatTable.h"

#include "core/Database.h"

#include <sqlite3.h>

namespace corvane {
namespace {

// A null in seats is a cleared count. The row stays with its changedAt, so an older count that
// arrives afterwards cannot bring the seats back.
constexpr const char *kCreate = R"sql(
CREATE TABLE IF NOT EXISTS Seats (
    serialNumber TEXT PRIMARY KEY NOT NULL,
    seats INTEGER,
    changedAt REAL NOT NULL
);
)sql";
constexpr const char *kRead = "SELECT serialNumber, seats, changedAt FROM Seats";
// The caller has decided which is later: the row takes the count as given.
constexpr const char *kWrite =
    "INSERT INTO Seats (serialNumber, seats, changedAt) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (serialNumber) DO UPDATE SET seats = excluded.seats, "
    "changedAt = excluded.changedAt";
constexpr const char *kCreateSent = R"sql(
CREATE TABLE IF NOT EXISTS MirrorSeatsSent (
    serialNumber TEXT PRIMARY KEY NOT NULL,
    changedAt REAL NOT NULL
);
)sql";
constexpr const char *kReadSent = "SELECT serialNumber, changedAt FROM MirrorSeatsSent";
// max() keeps a mark from moving back when an older change is marked after a newer one.
constexpr const char *kMarkSent =
    "INSERT INTO MirrorSeatsSent (serialNumber, changedAt) VALUES (?1, ?2) "
    "ON CONFLICT (serialNumber) DO UPDATE SET changedAt = max(changedAt, excluded.changedAt)";
constexpr const char *kForgetSent = "DELETE FROM MirrorSeatsSent";

// A cleared count passes, having no number to check against the range.
bool valid(const SeatCount &count) {
    return !count.seats || (*count.seats >= SeatTable::kFewest && *count.seats <= SeatTable::kMost);
}

} // namespace

bool SeatTable::load(DatabaseError *error) {
    if (m_loaded)
        return true;
    // Reading writes nothing: a store without the table has no counts.
    DatabaseError missing;
    auto read = m_db.prepare(kRead, &missing);
    if (!read) {
        m_loaded = true;
        return true;
    }
    // Rows are gathered in a local table and taken over only after SQLITE_DONE. A read that breaks
    // off leaves m_loaded false, so the next call reads again.
    QHash<QString, SeatCount> counts;
    int rc;
    while ((rc = read->step()) == SQLITE_ROW) {
        const auto text = read->textAt(0);
        SeatCount count{QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                        std::nullopt, read->realAt(2)};
        if (!read->isNull(1))
            count.seats = static_cast<int>(read->intAt(1));
        counts.insert(count.serialNumber, count);
    }
    if (rc != SQLITE_DONE) {
        if (error)
            *error = m_db.lastError();
        return false;
    }
    m_counts = std::move(counts);
    m_loaded = true;
    return true;
}

// An empty result can mean an unknown serial, a cleared count or a failed load; only the last sets
// the error. The key is compared exactly, with no normalization here.
std::optional<int> SeatTable::seats(const QString &serialNumber, DatabaseError *error) {
    if (!load(error))
        return std::nullopt;
    const auto it = m_counts.constFind(serialNumber);
    return it == m_counts.constEnd() ? std::nullopt : it->seats;
}

// Cleared counts are included, and the order is that of the hash, so callers cannot rely on it.
std::vector<SeatCount> SeatTable::all(DatabaseError *error) {
    std::vector<SeatCount> counts;
    if (!load(error))
        return counts;
    for (const auto &count : std::as_const(m_counts))
        counts.push_back(count);
    return counts;
}

bool SeatTable::isLater(const SeatCount &a, const SeatCount &b) {
    if (a.changedAt != b.changedAt)
        return a.changedAt > b.changedAt;
    // At the same instant the larger count wins and a cleared one ranks as 0: of 5 and 3 it is 5,
    // whichever arrived first. Equal counts are not later than each other, so repeating one writes
    // nothing to Seats.
    return a.seats.value_or(0) > b.seats.value_or(0);
}

bool SeatTable::write(const std::vector<SeatCount> &counts, std::vector<SeatCount> *changed,
                      DatabaseError *error) {
    return writeCounts(counts, false, changed, error);
}

bool SeatTable::writeReceived(const std::vector<SeatCount> &counts, std::vector<SeatCount> *changed,
                              DatabaseError *error) {
    return writeCounts(counts, true, changed, error);
}

bool SeatTable::loadSent(DatabaseError *error) {
    if (m_sentLoaded)
        return true;
    // Unlike load(), this creates its table, so even asking for unsent counts can write to the
    // database. writeSent() needs the table to be there.
    if (!inTransaction(m_db, error, [&](DatabaseError *e) { return m_db.exec(kCreateSent, e); }))
        return false;
    auto read = m_db.prepare(kReadSent, error);
    if (!read)
        return false;
    QHash<QString, Instant> sent;
    int rc;
    while ((rc = read->step()) == SQLITE_ROW) {
        const auto text = read->textAt(0);
        sent.insert(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                    read->realAt(1));
    }
    if (rc != SQLITE_DONE) {
        if (error)
            *error = m_db.lastError();
        return false;
    }
    m_sent = std::move(sent);
    m_sentLoaded = true;
    return true;
}

// Returns at most limit counts, cleared ones among them, in no set order. With three unsent and a
// limit of 2, one call gives two, and after markSent() on those the next gives the third. An empty
// result may also be a failed load.
std::vector<SeatCount> SeatTable::unsent(std::size_t limit, DatabaseError *error) {
    std::vector<SeatCount> counts;
    if (!load(error) || !loadSent(error))
        return counts;
    for (const auto &count : std::as_const(m_counts)) {
        if (counts.size() >= limit)
            break;
        const auto sent = m_sent.constFind(count.serialNumber);
        if (sent == m_sent.constEnd() || *sent < count.changedAt)
            counts.push_back(count);
    }
    return counts;
}

// Opens no transaction and leaves m_sent alone: the caller supplies the transaction and calls
// noteSent() once it has succeeded.
bool SeatTable::writeSent(std::span<const SeatCount> counts, DatabaseError *error) {
    auto mark = m_db.prepare(kMarkSent, error);
    if (!mark)
        return false;
    for (const auto &count : counts) {
        mark->bind(1, count.serialNumber);
        mark->bind(2, count.changedAt);
        if (!mark->run(error))
            return false;
    }
    return true;
}

void SeatTable::noteSent(std::span<const SeatCount> counts) {
    for (const auto &count : counts) {
        auto &sent = m_sent[count.serialNumber];
        // The same rule as max() in kMarkSent, so memory and table hold the same mark.
        sent = std::max(sent, count.changedAt);
    }
}

bool SeatTable::markSent(std::span<const SeatCount> counts, DatabaseError *error) {
    if (counts.empty())
        return true;
    if (!loadSent(error))
        return false;
    if (!inTransaction(m_db, error, [&](DatabaseError *e) { return writeSent(counts, e); }))
        return false;
    noteSent(counts);
    return true;
}

bool SeatTable::forgetSent(DatabaseError *error) {
    if (!loadSent(error) ||
        !inTransaction(m_db, error, [&](DatabaseError *e) { return m_db.exec(kForgetSent, e); }))
        return false;
    // With no marks left, unsent() offers every count again.
    m_sent.clear();
    return true;
}

bool SeatTable::writeCounts(const std::vector<SeatCount> &counts, bool received,
                            std::vector<SeatCount> *changed, DatabaseError *error) {
    // The marks are loaded only for received counts; a local write neither reads nor creates their
    // table.
    if (!load(error) || (received && !loadSent(error)))
        return false;
    // The latest of the given counts per serial, where it is later than the one held.
    QHash<QString, SeatCount> latest;
    // Say 5 seats are held from instant 100 and the call brings 3 from 90, 8 from 120 and 6 from
    // 110. The 3 is older than the held count and skipped, the 8 is taken, and the 6 loses to the
    // 8.
    for (const auto &count : counts) {
        if (!valid(count))
            continue;
        const auto held = m_counts.constFind(count.serialNumber);
        if (held != m_counts.constEnd() && !isLater(count, *held))
            continue;
        const auto given = latest.constFind(count.serialNumber);
        if (given == latest.constEnd() || isLater(count, *given))
            latest.insert(count.serialNumber, count);
    }
    // What the shared history sent, it has, also where an equal or later change is held here.
    std::vector<SeatCount> known;
    if (received)
        for (const auto &count : counts) {
            // Marking received counts keeps unsent() from offering them back to where they came
            // from. A later change held here stays unsent, because its changedAt is beyond the
            // mark.
            const auto sent = m_sent.constFind(count.serialNumber);
            if (valid(count) && (sent == m_sent.constEnd() || *sent < count.changedAt))
                known.push_back(count);
        }
    // This return, like a failed one, leaves *changed untouched, so what the caller passed in is
    // still there.
    if (latest.isEmpty() && known.empty())
        return true;
    std::vector<SeatCount> later;
    for (const auto &count : std::as_const(latest))
        later.push_back(count);
    // Counts and marks share one transaction, so a received count is not stored apart from its
    // mark.
    const bool ok = inTransaction(m_db, error, [&](DatabaseError *e) {
        if (!m_db.exec(kCreate, e))
            return false;
        auto write = m_db.prepare(kWrite, e);
        if (!write)
            return false;
        for (const auto &count : later) {
            write->bind(1, count.serialNumber);
            if (count.seats)
                write->bind(2, static_cast<std::int64_t>(*count.seats));
            else
                write->bindNull(2);
            write->bind(3, count.changedAt);
            if (!write->run(e))
                return false;
        }
        return known.empty() || writeSent(known, e);
    });
    if (!ok)
        return false;
    // Memory follows only now, so a failed write leaves it as before. The loop must also come
    // before the move below, which empties later.
    for (const auto &count : later)
        m_counts.insert(count.serialNumber, count);
    noteSent(known);
    if (changed)
        *changed = std::move(later);
    return true;
}

} // namespace corvane
