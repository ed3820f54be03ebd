#include "reports/UsageTotals.h"

#include "reports/CanonicalText.h"

#include <QHashFunctions>
#include <algorithm>
#include <unordered_map>

namespace corvane {

namespace {

// The events whose start lies in the interval, found by binary search on the ascending starts.
std::span<const EventPtr> startedWithin(std::span<const EventPtr> events,
                                        const std::optional<DateInterval> &interval) {
    if (!interval)
        return events;
    const auto startsBefore = [](const EventPtr &event, Instant t) { return event->start() < t; };
    const auto first =
        std::lower_bound(events.begin(), events.end(), interval->start, startsBefore);
    const auto last = std::lower_bound(first, events.end(), interval->end, startsBefore);
    return {first, last};
}

void addSession(UsageRow &row, const LicenseEvent &event, Instant now) {
    ++row.sessions;
    // Durations are summed as they are: a stop before its start lowers the total.
    if (const std::optional<Instant> stop = event.stop()) {
        row.totalSeconds += *stop - event.start();
    } else {
        row.totalSeconds += now - event.start();
        row.hasActive = true;
    }
}

// A grouping key already in canonical form, so plain equality and hashing are enough.
struct CanonicalKey {
    QString user;
    QString machine;

    bool operator==(const CanonicalKey &) const = default;
};

struct CanonicalKeyHash {
    std::size_t operator()(const CanonicalKey &key) const noexcept {
        return qHashMulti(0, key.user, key.machine);
    }
};

} // namespace

std::vector<EventPtr> serialEvents(std::span<const EventPtr> serialEventsByStart) {
    return {serialEventsByStart.rbegin(), serialEventsByStart.rend()};
}

std::vector<EventPtr> eventsInRange(std::span<const EventPtr> serialEventsByStart,
                                    const std::optional<DateInterval> &interval) {
    const std::span<const EventPtr> inRange = startedWithin(serialEventsByStart, interval);
    return {inRange.rbegin(), inRange.rend()};
}

UsageRow makeUsageRow(const UsageRow::Key &key, std::span<const EventPtr> events, Instant now) {
    UsageRow row{key.user, key.machine};
    for (const EventPtr &event : events)
        addSession(row, *event, now);
    return row;
}

std::vector<UsageRow> usageRows(std::span<const EventPtr> serialEventsByStart,
                                const std::optional<DateInterval> &interval,
                                const UsageSortOrder &order, Instant now,
                                const NaturalCollator &collator) {
    const std::span<const EventPtr> inRange = startedWithin(serialEventsByStart, interval);
    std::vector<UsageRow> rows;
    // Grouped by the canonical forms of the names; a row shows the names as the newest
    // session of its group wrote them.
    std::unordered_map<CanonicalKey, std::size_t, CanonicalKeyHash> rowOfKey;
    for (auto it = inRange.rbegin(); it != inRange.rend(); ++it) {
        const LicenseEvent &event = **it;
        CanonicalKey key{canonicalForm(event.user()), canonicalForm(event.machine())};
        auto [slot, added] = rowOfKey.try_emplace(std::move(key), rows.size());
        if (added)
            rows.push_back(UsageRow{event.user(), event.machine()});
        addSession(rows[slot->second], event, now);
    }
    sortUsageRows(rows, order, collator);
    return rows;
}

} // namespace corvane
