/*
 * Reports a jump of the wall clock against the steady clock between two calls.
 */
#include "core/WallClockWatch.h"

#include <cmath>

namespace corvane {

std::optional<double> WallClockWatch::observe(Instant wall, SteadyTime steady) {
    const double offset = wall - static_cast<double>(steady) / 1000;
    const std::optional<double> before = m_offset;
    // The mark moves even within the tolerance, so slow drift never adds up.
    m_offset = offset;
    if (!before || std::abs(offset - *before) <= kToleranceSeconds)
        return std::nullopt;
    return offset - *before;
}

} // namespace corvane
