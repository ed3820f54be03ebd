/*
 * Reads the wall clock as fractional seconds and two kernel clocks as whole milliseconds, and
 * wraps the first two readings as injectable functions.
 */
#include "platform/Clock.h"

#include <chrono>
#include <time.h>

namespace corvane {
namespace {

SteadyTime millisecondsOf(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    // Integer division drops the rest: 2 s and 1999999 ns give 2001.
    return static_cast<SteadyTime>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

Instant systemNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

Clock systemClock() {
    return &systemNow;
}

SteadyTime steadyNow() {
    return millisecondsOf(CLOCK_BOOTTIME);
}

SteadyClock steadyClock() {
    return &steadyNow;
}

SteadyTime awakeNow() {
    return millisecondsOf(CLOCK_MONOTONIC);
}

} // namespace corvane
