#pragma once

#include "platform/Clock.h"

#include <QUuid>

namespace corvane {

// A stretch of time during which a monitor was recording: browsing, with the daemon answering.
// Written beside the events; the time outside every monitor's spans was not watched.
struct WatchedSpan {
    QUuid id;
    Instant start = 0;
    Instant stop = 0;

    friend bool operator==(const WatchedSpan &, const WatchedSpan &) = default;
};

} // namespace corvane
