#pragma once

#include "platform/Clock.h"

namespace corvane {

// A calendar period read as the half-open range start <= t < end: the end is the first
// instant of the next period, so adjacent periods never share an instant.
struct DateInterval {
    Instant start = 0;
    Instant end = 0;

    bool contains(Instant t) const { return start <= t && t < end; }
    double duration() const { return end - start; }
    bool operator==(const DateInterval &) const = default;
};

} // namespace corvane
