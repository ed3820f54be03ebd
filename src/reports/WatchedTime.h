#pragma once

#include "core/WatchedSpan.h"

#include <span>
#include <utility>
#include <vector>

namespace corvane {

// The account's watched time is the union of its monitors' spans (they overlap wherever two
// monitors recorded at once). Both functions clip to [from, to).
using Interval = std::pair<Instant, Instant>;

// Seconds of [from, to) inside at least one span.
double watchedSeconds(std::span<const WatchedSpan> spans, Instant from, Instant to);
// The stretches of [from, to) inside no span, in order.
std::vector<Interval> unwatchedIntervals(std::span<const WatchedSpan> spans, Instant from,
                                         Instant to);

} // namespace corvane
