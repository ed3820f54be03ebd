#pragma once

#include "platform/Clock.h"

#include <optional>

namespace corvane {

// Notices that the machine slept: the boot-time clock (steadyNow) goes on during a sleep and
// the monotonic one (awakeNow) does not, so between two readings of both the first ran ahead
// by the sleep's length. A process merely stopped or starved sees both move alike. A plain
// value: the owner reads the clocks and says what they read.
class SleepWatch final {
public:
    // Shorter sleeps pass for the jitter of reading two clocks one after the other.
    static constexpr SteadyTime kToleranceMs = 2000;

    // How long the machine slept since the last reading, in milliseconds, when it did; the
    // first reading only sets the mark.
    std::optional<SteadyTime> observe(SteadyTime boot, SteadyTime awake) {
        const SteadyTime drift = boot - awake;
        const std::optional<SteadyTime> before = m_drift;
        m_drift = drift;
        if (!before || drift - *before <= kToleranceMs)
            return std::nullopt;
        return drift - *before;
    }

private:
    std::optional<SteadyTime> m_drift; // boot-time minus monotonic at the last reading
};

} // namespace corvane
