#pragma once

#include "platform/Clock.h"

#include <optional>

namespace corvane {

// Notices a step of the wall clock: between two readings of both clocks, the wall clock moved
// away from the steady clock by more than the tolerance (NTP correcting a clock far off, a
// user, a virtual machine restored). Slewing and the jitter of reading two clocks stay far
// below it. A plain value: the owner reads the clocks and says what they read.
class WallClockWatch final {
public:
    static constexpr double kToleranceSeconds = 5;

    // The step since the last reading, in seconds (positive: forward), when there was one; the
    // first reading only sets the mark.
    std::optional<double> observe(Instant wall, SteadyTime steady);

private:
    std::optional<double> m_offset; // wall minus steady, in seconds, at the last reading
};

} // namespace corvane
