#pragma once

#include <functional>

namespace corvane {

// An instant: seconds since the Unix epoch. Durations are differences of instants.
using Instant = double;

// The clock is injected everywhere the current instant matters, so tests can pin it.
using Clock = std::function<Instant()>;

// The machine's clock, with sub-second resolution.
Instant systemNow();
Clock systemClock();

} // namespace corvane
