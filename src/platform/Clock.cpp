#include "platform/Clock.h"

#include <chrono>

namespace corvane {

Instant systemNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

Clock systemClock() {
    return &systemNow;
}

} // namespace corvane
