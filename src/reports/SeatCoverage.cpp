/*
 * Reads shares out of a finished coverage and gives the header's templates ordinary entry points
 * for steps held in a span. Both share methods use the cumulative atLeast table, so no step is
 * walked again.
 */
#include "reports/SeatCoverage.h"

namespace corvane {

double SeatCoverage::shareAtLeast(int n) const {
    if (n <= 0)
        return 1;
    // Keeps the index below within atLeast and the divisor above zero.
    if (n > peak() || seconds <= 0)
        return 0;
    return atLeast[static_cast<std::size_t>(n - 1)] / seconds;
}

int SeatCoverage::seatsCovering(double share) const {
    // n seats cover the time with at most n copies running: all but the time with n + 1 or more.
    int seats = 0;
    // With 100 seconds and atLeast {80, 30, 5}, a share of 0.9 passes 0.2 and 0.7 and stops at 2
    // seats, which cover 0.95.
    while (seats < peak() && 1 - shareAtLeast(seats + 1) < share)
        ++seats;
    return seats;
}

SeatCoverage seatCoverage(std::span<const CountStep> steps, Instant from, Instant to) {
    return seatCoverageOf(steps, from, to);
}

SeatCoverage seatCoverage(std::span<const CountStep> steps, Instant from, Instant to,
                          std::span<const Interval> leftOut) {
    return seatCoverageOf(steps, from, to, leftOut);
}

std::vector<Interval> overUseIntervals(std::span<const CountStep> steps, int seats, Instant from,
                                       Instant to) {
    std::vector<Interval> over;
    forEachOverUse(steps, seats, from, to,
                   [&over](Instant start, Instant stop) { over.emplace_back(start, stop); });
    return over;
}

double overUseSeconds(std::span<const CountStep> steps, int seats, Instant from, Instant to) {
    return overUseSecondsOf(steps, seats, from, to);
}

} // namespace corvane
