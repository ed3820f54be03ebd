#pragma once

#include "core/WatchedSpan.h"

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

private:
    bool ensureTable(DatabaseError *error);

    Database &m_db;
    bool m_made = false;
};

} // namespace corvane
