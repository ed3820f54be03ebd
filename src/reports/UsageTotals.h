#pragma once

#include "core/LicenseEvent.h"
#include "platform/icu/DateInterval.h"
#include "platform/icu/NaturalCollator.h"
#include "reports/UsageRow.h"

#include <optional>
#include <span>
#include <vector>

namespace corvane {

// Per-user totals of the History report. Every function takes the selected serial's events
// ascending by start, as the store's per-serial index holds them (an empty span when no
// serial is selected), so the work stays linear in that serial's events; the History tab
// lists them newest first, so the results here are in that order.

// The serial's events, newest first.
std::vector<EventPtr> serialEvents(std::span<const EventPtr> serialEventsByStart);

// The serial's events that started within the interval, newest first; all of them when
// there is no interval. Only the start decides: a session is never clipped to the period.
std::vector<EventPtr> eventsInRange(std::span<const EventPtr> serialEventsByStart,
                                    const std::optional<DateInterval> &interval);

// One row from the events of one user and machine; a running session counts up to now.
UsageRow makeUsageRow(const UsageRow::Key &key, std::span<const EventPtr> events, Instant now);

// The rows of the events in range, one per user and machine, sorted by order. now is read
// once by the caller, so every running session is measured to the same instant.
std::vector<UsageRow> usageRows(std::span<const EventPtr> serialEventsByStart,
                                const std::optional<DateInterval> &interval,
                                const UsageSortOrder &order, Instant now,
                                const NaturalCollator &collator);

} // namespace corvane
