#include "core/SeatTable.h"

#include "core/Database.h"

#include <sqlite3.h>

namespace corvane {
namespace {

constexpr const char *kCreate = R"sql(
CREATE TABLE IF NOT EXISTS Seats (
    serialNumber TEXT PRIMARY KEY NOT NULL,
    seats INTEGER,
    changedAt REAL NOT NULL
);
)sql";
constexpr const char *kRead = "SELECT serialNumber, seats, changedAt FROM Seats";
constexpr const char *kWrite =
    "INSERT INTO Seats (serialNumber, seats, changedAt) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (serialNumber) DO UPDATE SET seats = excluded.seats, "
    "changedAt = excluded.changedAt WHERE excluded.changedAt > changedAt";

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

std::optional<int> SeatTable::seats(const QString &serialNumber, DatabaseError *error) {
    if (!load(error))
        return std::nullopt;
    const auto it = m_counts.constFind(serialNumber);
    return it == m_counts.constEnd() ? std::nullopt : it->seats;
}

std::vector<SeatCount> SeatTable::all(DatabaseError *error) {
    std::vector<SeatCount> counts;
    if (!load(error))
        return counts;
    for (const auto &count : std::as_const(m_counts))
        counts.push_back(count);
    return counts;
}

bool SeatTable::write(const std::vector<SeatCount> &counts, std::vector<SeatCount> *changed,
                      DatabaseError *error) {
    if (!load(error))
        return false;
    // The latest of the given counts per serial, where it is later than the one held.
    QHash<QString, SeatCount> latest;
    for (const auto &count : counts) {
        if (!valid(count))
            continue;
        const auto held = m_counts.constFind(count.serialNumber);
        if (held != m_counts.constEnd() && held->changedAt >= count.changedAt)
            continue;
        const auto given = latest.constFind(count.serialNumber);
        if (given == latest.constEnd() || given->changedAt < count.changedAt)
            latest.insert(count.serialNumber, count);
    }
    if (latest.isEmpty())
        return true;
    std::vector<SeatCount> later;
    for (const auto &count : std::as_const(latest))
        later.push_back(count);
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
        return true;
    });
    if (!ok)
        return false;
    for (const auto &count : later)
        m_counts.insert(count.serialNumber, count);
    if (changed)
        *changed = std::move(later);
    return true;
}

} // namespace corvane
