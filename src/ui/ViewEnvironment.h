#pragma once

#include "platform/Clock.h"
#include "platform/icu/CalendarContext.h"

namespace corvane {

// What a tab takes from its surroundings: the clock for print headers and the locale and
// zone its dates are shown in. Injected so that tests pin all three.
struct ViewEnvironment {
    Clock clock = systemClock();
    CalendarContext calendar;
};

} // namespace corvane
