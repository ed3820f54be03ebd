#pragma once

#include "platform/Clock.h"

#include <cmath>

// The steady clock of a machine whose wall clock runs normally: it moves with the wall clock a
// test pins (and the test never moves that one back).
inline corvane::SteadyClock steadyFollowing(const corvane::Instant &wall) {
    return [&wall] { return static_cast<corvane::SteadyTime>(std::llround(wall * 1000)); };
}
