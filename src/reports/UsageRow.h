#pragma once

#include "platform/icu/NaturalCollator.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane {

// One line of the History report: the sessions one user ran on one machine.
struct UsageRow {
    // Rows are grouped by user and machine, compared under canonical equivalence and
    // case-sensitively.
    struct Key {
        QString user;
        QString machine;

        bool operator==(const Key &other) const;
    };

    QString user;
    QString machine;
    std::int64_t sessions = 0;
    double totalSeconds = 0;
    bool hasActive = false; // at least one of the sessions is still running

    // user "|" machine; a name that itself holds "|" can make two ids equal.
    QString id() const;
    // The duration text, followed by "+" while a session is running: "1h 5m+".
    QString totalTimeText() const;

    bool operator==(const UsageRow &) const = default;
};

// Hashes user then machine, consistently with Key's equality.
std::size_t qHash(const UsageRow::Key &key, std::size_t seed = 0);

struct UsageRowKeyHash {
    std::size_t operator()(const UsageRow::Key &key) const { return qHash(key); }
};

// The sort order of the History table: a list of comparators, each a field and a direction,
// applied in turn until one tells two rows apart.
enum class UsageRowField { user, machine, sessions, totalSeconds };
enum class SortDirection { forward, reverse };

struct UsageRowComparator {
    UsageRowField field = UsageRowField::totalSeconds;
    SortDirection direction = SortDirection::forward;

    bool operator==(const UsageRowComparator &) const = default;
};

using UsageSortOrder = std::vector<UsageRowComparator>;

// The largest total first.
UsageSortOrder initialUsageSortOrder();

// Negative, zero or positive. User and machine compare like names in a file listing
// (locale-aware, case-insensitive, digits by numeric value).
int compareUsageRows(const UsageRow &a, const UsageRow &b, const UsageRowComparator &comparator,
                     const NaturalCollator &collator);

// Stable: rows that every comparator finds equal keep their order.
void sortUsageRows(std::vector<UsageRow> &rows, const UsageSortOrder &order,
                   const NaturalCollator &collator);

} // namespace corvane
