#pragma once

#include "reports/ConcurrencySeries.h"

#include <span>
#include <vector>

namespace corvane {

// How long at least N copies of one serial ran within a stretch of time, for every N from 1 to
// the stretch's peak: what a license owner reads to choose how many seats to own.
struct SeatCoverage {
    // atLeast[n - 1]: the seconds of the stretch with at least n copies running.
    std::vector<double> atLeast;
    double seconds = 0; // the stretch's length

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

} // namespace corvane
