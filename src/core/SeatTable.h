#pragma once

#include "platform/Clock.h"

#include <QHash>
#include <QString>
#include <optional>
#include <span>
#include <vector>

namespace corvane {

class Database;
struct DatabaseError;

// How many seats a team owns for a serial number, as one user set it, and when. A cleared
// count stays as a record of its own ("not set"), so that the latest change wins wherever the
// changes meet.
struct SeatCount {
    QString serialNumber;
    std::optional<int> seats; // none: not set
    Instant changedAt = 0;

    friend bool operator==(const SeatCount &, const SeatCount &) = default;
};

// The seat counts in the store's file, in a table of their own beside the events (the events'
// schema stays as it is): made on first write, so a store without it opens as before. Read
// once and held in memory; a reset leaves them.
class SeatTable final {
public:
    static constexpr int kFewest = 1;
    static constexpr int kMost = 9999;

    explicit SeatTable(Database &db)
        : m_db(db) {}

    // The serial's seats, by exact spelling; none when not set.
    std::optional<int> seats(const QString &serialNumber, DatabaseError *error = nullptr);
    // Writes the counts that are later than what is held (a count outside kFewest..kMost is
    // refused); returns those that changed, in one transaction of their own.
    bool write(const std::vector<SeatCount> &counts, std::vector<SeatCount> *changed,
               DatabaseError *error);
    // Every count held, cleared ones too.
    std::vector<SeatCount> all(DatabaseError *error = nullptr);

    // Whether `a` is a later change than `b`: by the instant it was made; at equal instants
    // the larger count (a cleared one the smallest), as the shared history decides too, so
    // that every monitor keeps the same one.
    static bool isLater(const SeatCount &a, const SeatCount &b);

    // --- with a shared history ----------------------------------------------------------------
    // The counts the shared history does not have yet (or has an earlier change of).
    std::vector<SeatCount> unsent(std::size_t limit, DatabaseError *error);
    // The shared history has these counts.
    bool markSent(std::span<const SeatCount> counts, DatabaseError *error);
    // Counts of the shared history, written here where later and known there; returns those
    // that changed.
    bool writeReceived(const std::vector<SeatCount> &counts, std::vector<SeatCount> *changed,
                       DatabaseError *error);
    // Another history: every count is sent to it again.
    bool forgetSent(DatabaseError *error);

private:
    bool load(DatabaseError *error);
    bool loadSent(DatabaseError *error);
    // Notes, in the transaction under way, that the shared history has these counts; then in
    // memory, once it is committed.
    bool writeSent(std::span<const SeatCount> counts, DatabaseError *error);
    void noteSent(std::span<const SeatCount> counts);
    bool writeCounts(const std::vector<SeatCount> &counts, bool received,
                     std::vector<SeatCount> *changed, DatabaseError *error);

    Database &m_db;
    bool m_loaded = false;
    QHash<QString, SeatCount> m_counts;
    // The instant of the latest change of each serial the shared history has; loaded (and the
    // table made) only once a shared history is in use.
    bool m_sentLoaded = false;
    QHash<QString, Instant> m_sent;
};

} // namespace corvane
