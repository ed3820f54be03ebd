#pragma once

#include <cstdint>
#include <functional>

namespace corvane {

// An instant: seconds since the Unix epoch. Durations are differences of instants.
using Instant = double;

// The clock is injected everywhere the current instant matters, so tests can pin it.
using Clock = std::function<Instant()>;

// The machine's clock, with sub-second resolution.
Instant systemNow();
Clock systemClock();

// A reading of the steady clock, in milliseconds. The wall clock above is the one written
// down, and it can step either way (NTP, a user, a restored virtual machine); the steady clock
// never steps, so every schedule and every duration the program measures runs on it, injected
// like the wall clock so that tests move it.
//
// It is CLOCK_BOOTTIME, which goes on counting while the machine sleeps: a run that lasts
// across a sleep lasts as long as it did by the wall, and a deadline that passed during a
// sleep is due at the wake, not the rest of it later. (CLOCK_MONOTONIC, which Qt's timers use,
// stops during a sleep.)
using SteadyTime = std::int64_t;
using SteadyClock = std::function<SteadyTime()>;

SteadyTime steadyNow();
SteadyClock steadyClock();

// Milliseconds of CLOCK_MONOTONIC, which stops while the machine sleeps: steadyNow() minus this
// grows by the length of every sleep.
SteadyTime awakeNow();

} // namespace corvane
