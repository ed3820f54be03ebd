#pragma once

#include "core/WatchedSpan.h"

#include <cstddef>
#include <span>
#include <vector>

namespace corvane {

class Database;
struct DatabaseError;

// The watched spans in the store's file, in a table of their own beside the events (the
// events' schema stays as it is): made on first use, so a store without it opens as before.
// A span is written again as its stop moves on; writing it is idempotent.
class WatchedSpanTable final {
public:
    explicit WatchedSpanTable(Database &db)
        : m_db(db) {}

    // Writes the spans (new or with a later stop) in one transaction of their own.
    bool write(std::span<const WatchedSpan> spans, DatabaseError *error);
    // The spans that reach into [from, to), by start; none from a store without the table.
    std::vector<WatchedSpan> read(Instant from, Instant to, DatabaseError *error);
    // A reset at `at`: what was watched before it goes with the events.
    bool cutBefore(Instant at, DatabaseError *error);

    // --- with a shared history ----------------------------------------------------------------
    // The spans the shared history does not have yet, or has with an earlier stop.
    std::vector<WatchedSpan> unsent(std::size_t limit, DatabaseError *error);
    // The shared history has these spans up to their stops.
    bool markSent(std::span<const WatchedSpan> spans, DatabaseError *error);
    // Spans of the shared history (other monitors' too), written here and known there.
    bool writeReceived(std::span<const WatchedSpan> spans, DatabaseError *error);
    // Another history: every span is sent to it again.
    bool forgetSent(DatabaseError *error);

private:
    bool ensureTable(DatabaseError *error);
    bool ensureSentTable(DatabaseError *error);
    // Runs the statement once per span, bound to its id, its start (withStart) and its stop.
    bool runFor(const char *sql, bool withStart, std::span<const WatchedSpan> spans,
                DatabaseError *error);

    Database &m_db;
    bool m_made = false;
    bool m_sentMade = false;
};

} // namespace corvane
