#pragma once

#include "reports/ConcurrencySeries.h"
#include "reports/WatchedTime.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace corvane {

// How long at least N copies of one serial ran within a stretch of time, for every N from 1 to
// the stretch's peak: what a license owner reads to choose how many seats to own.
struct SeatCoverage {
    // atLeast[n - 1]: the seconds of the stretch with at least n copies running.
    std::vector<double> atLeast;
    double seconds = 0; // the stretch's length (its recorded time, where some is left out)

    int peak() const { return static_cast<int>(atLeast.size()); }
    // The share of the stretch with at least n copies running (1 for n <= 0).
    double shareAtLeast(int n) const;
    // The fewest seats that cover `share` of the stretch: more copies than that ran for at most
    // the rest of it. 0 when no copy ran for longer than the rest.
    int seatsCovering(double share) const;
};

// The coverage of [from, to) by the running count `steps` (ascending by time; at one instant
// the last step holds; none running before the first).
SeatCoverage seatCoverage(std::span<const CountStep> steps, Instant from, Instant to);
// The same, of [from, to) without the `leftOut` stretches (ascending, disjoint): the time
// nobody watched is no evidence either way, so it counts neither as use nor as idle time.
SeatCoverage seatCoverage(std::span<const CountStep> steps, Instant from, Instant to,
                          std::span<const Interval> leftOut);

// The stretches of [from, to) with more than `seats` copies running, each as long as it lasts
// (a dip that lasts no time does not split one), in order.
std::vector<Interval> overUseIntervals(std::span<const CountStep> steps, int seats, Instant from,
                                       Instant to);
// Their total length.
double overUseSeconds(std::span<const CountStep> steps, int seats, Instant from, Instant to);

namespace seat_coverage_detail {

// Calls piece(count, start, stop) for every stretch of [from, to) at one count that lasts,
// in order. `Steps` is any random-access sequence of CountStep (a chart keeps its last step
// apart from the recorded ones).
template <class Steps, class Piece>
void forEachPiece(const Steps &steps, Instant from, Instant to, Piece &&piece) {
    const std::size_t size = steps.size();
    if (size == 0 || !(to > from))
        return;
    // From the step in effect at `from`: earlier ones lie wholly before the stretch.
    std::size_t first = static_cast<std::size_t>(
        std::upper_bound(steps.begin(), steps.end(), from,
                         [](Instant t, const CountStep &step) { return t < step.time; }) -
        steps.begin());
    if (first > 0)
        --first;
    for (std::size_t i = first; i < size; ++i) {
        const Instant start = std::max(steps[i].time, from);
        if (!(start < to))
            break;
        const Instant stop = std::min(i + 1 < size ? steps[i + 1].time : to, to);
        if (stop > start)
            piece(steps[i].count, start, stop);
    }
}

} // namespace seat_coverage_detail

// overUseIntervals() of any sequence of steps, handed one at a time to `over(start, stop)`.
template <class Steps, class Over>
void forEachOverUse(const Steps &steps, int seats, Instant from, Instant to, Over &&over) {
    bool open = false;
    Instant openStart = 0;
    Instant openStop = 0;
    seat_coverage_detail::forEachPiece(steps, from, to,
                                       [&](int count, Instant start, Instant stop) {
                                           if (count <= seats)
                                               return;
                                           if (open && openStop == start) {
                                               openStop = stop;
                                               return;
                                           }
                                           if (open)
                                               over(openStart, openStop);
                                           open = true;
                                           openStart = start;
                                           openStop = stop;
                                       });
    if (open)
        over(openStart, openStop);
}

// overUseSeconds() of any sequence of steps.
template <class Steps>
double overUseSecondsOf(const Steps &steps, int seats, Instant from, Instant to) {
    double seconds = 0;
    forEachOverUse(steps, seats, from, to,
                   [&seconds](Instant start, Instant stop) { seconds += stop - start; });
    return seconds;
}

// seatCoverage() of any sequence of steps.
template <class Steps>
SeatCoverage seatCoverageOf(const Steps &steps, Instant from, Instant to,
                            std::span<const Interval> leftOut = {}) {
    SeatCoverage coverage;
    if (!(to > from))
        return coverage;
    double recorded = to - from;
    for (const auto &[lower, upper] : leftOut) {
        const Instant start = std::max(lower, from);
        const Instant stop = std::min(upper, to);
        if (stop > start)
            recorded -= stop - start;
    }
    coverage.seconds = std::max(0.0, recorded);
    // Seconds spent at each count, then summed from the top down.
    std::vector<double> at;
    const auto add = [&at](int count, Instant start, Instant stop) {
        if (!(stop > start))
            return;
        if (at.size() < static_cast<std::size_t>(count))
            at.resize(static_cast<std::size_t>(count), 0);
        at[static_cast<std::size_t>(count - 1)] += stop - start;
    };
    // Both run forward in time: the next left-out stretch is found where the last piece ended.
    std::size_t next = 0;
    seat_coverage_detail::forEachPiece(
        steps, from, to, [&](int count, Instant start, Instant stop) {
            if (count <= 0)
                return;
            while (next < leftOut.size() && leftOut[next].second <= start)
                ++next;
            Instant t = start;
            for (std::size_t j = next; j < leftOut.size() && leftOut[j].first < stop; ++j) {
                add(count, t, std::min(leftOut[j].first, stop));
                t = std::max(t, leftOut[j].second);
            }
            add(count, t, stop);
        });
    coverage.atLeast.assign(at.size(), 0);
    double above = 0;
    for (std::size_t n = at.size(); n-- > 0;) {
        above += at[n];
        coverage.atLeast[n] = above;
    }
    // A count reached only for an instant is no time at all: the peak is the highest count
    // that lasted.
    while (!coverage.atLeast.empty() && coverage.atLeast.back() <= 0)
        coverage.atLeast.pop_back();
    return coverage;
}

} // namespace corvane
