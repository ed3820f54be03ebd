/*
 * Clips recorded spans to a time window and merges them, so that overlapping recordings count
 * once. The covered seconds and the gaps both come from that merged list, which each call builds
 * afresh.
 */
#include "reports/WatchedTime.h"

#include <algorithm>

namespace corvane {
namespace {

// The union of the spans inside [from, to), merged and in order.
std::vector<Interval> watchedIntervals(std::span<const WatchedSpan> spans, Instant from,
                                       Instant to) {
    std::vector<Interval> clipped;
    clipped.reserve(spans.size());
    for (const auto &span : spans) {
        const Instant start = std::max(span.start, from);
        const Instant stop = std::min(span.stop, to);
        // Leaves out spans wholly outside the window and empty ones; if from is not before to,
        // nothing remains.
        if (start < stop)
            clipped.emplace_back(start, stop);
    }
    std::sort(clipped.begin(), clipped.end());
    std::vector<Interval> merged;
    for (const auto &interval : clipped) {
        // Sorted by start, an interval can only meet the last merged one. Touching ends join, and
        // max keeps the longer end: (0,10), (2,5), (10,12) give (0,12).
        if (!merged.empty() && interval.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, interval.second);
        else
            merged.push_back(interval);
    }
    return merged;
}

} // namespace

double watchedSeconds(std::span<const WatchedSpan> spans, Instant from, Instant to) {
    double total = 0;
    for (const auto &[start, stop] : watchedIntervals(spans, from, to))
        total += stop - start;
    return total;
}

std::vector<Interval> unwatchedIntervals(std::span<const WatchedSpan> spans, Instant from,
                                         Instant to) {
    std::vector<Interval> gaps;
    Instant at = from;
    for (const auto &[start, stop] : watchedIntervals(spans, from, to)) {
        // A span beginning right at from leaves no empty gap. For [0,10) with (0,3) and (5,8), the
        // gaps are (3,5) and the tail (8,10).
        if (at < start)
            gaps.emplace_back(at, start);
        at = stop;
    }
    if (at < to)
        gaps.emplace_back(at, to);
    return gaps;
}

} // namespace corvane
