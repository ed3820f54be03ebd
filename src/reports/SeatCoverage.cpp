#include "reports/SeatCoverage.h"

#include <algorithm>

namespace corvane {

double SeatCoverage::shareAtLeast(int n) const {
    if (n <= 0)
        return 1;
    if (n > peak() || seconds <= 0)
        return 0;
    return atLeast[static_cast<std::size_t>(n - 1)] / seconds;
}

int SeatCoverage::seatsCovering(double share) const {
    // n seats cover the time with at most n copies running: all but the time with n + 1 or more.
    int seats = 0;
    while (seats < peak() && 1 - shareAtLeast(seats + 1) < share)
        ++seats;
    return seats;
}

SeatCoverage seatCoverage(std::span<const CountStep> steps, Instant from, Instant to) {
    SeatCoverage coverage;
    if (!(to > from))
        return coverage;
    coverage.seconds = to - from;
    // Seconds spent at each count, then summed from the top down.
    std::vector<double> at;
    const auto add = [&](int count, Instant start, Instant stop) {
        start = std::max(start, from);
        stop = std::min(stop, to);
        if (count <= 0 || !(stop > start))
            return;
        if (at.size() < static_cast<std::size_t>(count))
            at.resize(static_cast<std::size_t>(count), 0);
        at[static_cast<std::size_t>(count - 1)] += stop - start;
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Instant until = i + 1 < steps.size() ? steps[i + 1].time : to;
        add(steps[i].count, steps[i].time, until);
    }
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
