/*
 * Gives History rows their identity, their texts and their order. Identity and order judge names
 * differently: keys match by canonical equivalence, case included, while sorting follows the
 * collator, which ignores case, so rows with different keys can still tie by name. A tie passes to
 * the next comparator in the list and, after the last, leaves the rows in their incoming order.
 */
#include "reports/UsageRow.h"

#include "reports/CanonicalText.h"
#include "reports/DurationText.h"

#include <QHashFunctions>
#include <algorithm>
#include <numeric>

namespace corvane {

bool UsageRow::Key::operator==(const Key &other) const {
    return canonicallyEqual(user, other.user) && canonicallyEqual(machine, other.machine);
}

// Hashes the canonical forms because equal keys must hash alike: "é" as one code point and as "e"
// plus a combining accent are the same name to operator==.
std::size_t qHash(const UsageRow::Key &key, std::size_t seed) {
    return qHashMulti(seed, canonicalForm(key.user), canonicalForm(key.machine));
}

QString UsageRow::id() const {
    return user + QLatin1Char('|') + machine;
}

QString UsageRow::totalTimeText() const {
    QString text = durationText(totalSeconds);
    if (hasActive)
        text += QLatin1Char('+');
    return text;
}

UsageSortOrder initialUsageSortOrder() {
    return {UsageRowComparator{UsageRowField::totalSeconds, SortDirection::reverse}};
}

int compareUsageRows(const UsageRow &a, const UsageRow &b, const UsageRowComparator &comparator,
                     const NaturalCollator &collator) {
    // Needs only <, so it serves the integer and the floating-point field alike.
    const auto threeWay = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    int result = 0;
    switch (comparator.field) {
    case UsageRowField::user:
        result = collator.compare(a.user, b.user);
        break;
    case UsageRowField::machine:
        result = collator.compare(a.machine, b.machine);
        break;
    case UsageRowField::sessions:
        result = threeWay(a.sessions, b.sessions);
        break;
    case UsageRowField::totalSeconds:
        result = threeWay(a.totalSeconds, b.totalSeconds);
        break;
    }
    // Negation swaps the order of unequal rows and leaves a tie at 0.
    return comparator.direction == SortDirection::reverse ? -result : result;
}

void sortUsageRows(std::vector<UsageRow> &rows, const UsageSortOrder &order,
                   const NaturalCollator &collator) {
    if (order.empty() || rows.size() < 2)
        return;
    // Collation keys are made once per row, so that the sort compares bytes instead of
    // collating the same names again and again; their order is the collator's order.
    const auto keysOf = [&](UsageRowField field, QString UsageRow::*name) {
        std::vector<QByteArray> keys;
        // A field absent from the order gets an empty key list, which the sort below never
        // indexes, since it reads keys only for a field that some comparator names.
        const bool used = std::any_of(order.begin(), order.end(),
                                      [field](const auto &c) { return c.field == field; });
        if (used) {
            keys.reserve(rows.size());
            for (const UsageRow &row : rows)
                keys.push_back(collator.sortKey(row.*name));
        }
        return keys;
    };
    const std::vector<QByteArray> userKeys = keysOf(UsageRowField::user, &UsageRow::user);
    const std::vector<QByteArray> machineKeys = keysOf(UsageRowField::machine, &UsageRow::machine);

    const auto threeWay = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    // Positions are sorted instead of rows, so that rows[i], userKeys[i] and machineKeys[i] go on
    // describing the same row throughout the sort.
    std::vector<std::size_t> positions(rows.size());
    std::iota(positions.begin(), positions.end(), std::size_t{0});
    std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
        for (const UsageRowComparator &comparator : order) {
            int result = 0;
            switch (comparator.field) {
            case UsageRowField::user:
                result = threeWay(userKeys[a].compare(userKeys[b]), 0);
                break;
            case UsageRowField::machine:
                result = threeWay(machineKeys[a].compare(machineKeys[b]), 0);
                break;
            case UsageRowField::sessions:
                result = threeWay(rows[a].sessions, rows[b].sessions);
                break;
            case UsageRowField::totalSeconds:
                result = threeWay(rows[a].totalSeconds, rows[b].totalSeconds);
                break;
            }
            // The first comparator that tells the rows apart decides. With totalSeconds in
            // reverse, 50 against 90 gives -1 and so false, while 90 against 50 gives 1 and so
            // true: the larger total comes first.
            if (result != 0)
                return comparator.direction == SortDirection::reverse ? result > 0 : result < 0;
        }
        // A full tie must answer false both ways round, as a strict ordering requires.
        return false;
    });

    std::vector<UsageRow> sorted;
    sorted.reserve(rows.size());
    // Moving waits until the sort is over, because the comparisons read the rows; each position
    // occurs once, so no row is moved from twice.
    for (const std::size_t position : positions)
        sorted.push_back(std::move(rows[position]));
    rows = std::move(sorted);
}

} // namespace corvane
