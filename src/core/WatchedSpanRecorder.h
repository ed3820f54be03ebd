#pragma once

#include "core/WatchedSpan.h"

#include <functional>
#include <optional>
#include <vector>

namespace corvane {

// Keeps the span this monitor is watching, and says which spans to write. While browsing
// answers, the open span's stop moves on with every heartbeat (a minute apart), so that after
// a kill the file holds the span to within a minute. A heartbeat that comes much later than
// due (the machine slept, the process was stopped or starved) ends the span at the last
// heartbeat and opens a new one: the time between was not watched. So does a step of the wall
// clock, which would otherwise show as watched time or swallow some.
//
// Stops are timed on the steady clock from the span's start, as runs are. A plain value over
// the caller's clocks.
class WatchedSpanRecorder final {
public:
    static constexpr SteadyTime kHeartbeatMs = 60000;
    // A heartbeat later than this after the last one means the time between was not watched.
    static constexpr SteadyTime kLateMs = 90000;

    using NewId = std::function<QUuid()>;
    explicit WatchedSpanRecorder(NewId newId = &QUuid::createUuid)
        : m_newId(std::move(newId)) {}

    // Browsing answers now: a span opens (none when one is open already).
    std::vector<WatchedSpan> started(Instant wall, SteadyTime steady);
    // Browsing ended or stopped answering: the open span ends now.
    std::vector<WatchedSpan> stopped(Instant wall, SteadyTime steady);
    // Due every kHeartbeatMs while a span is open: its stop moves on, or, when late, it ends at
    // the last heartbeat and a new one opens.
    std::vector<WatchedSpan> heartbeat(Instant wall, SteadyTime steady);
    // The wall clock stepped: the open span ends at the last reading before the step, and a
    // new one opens at now.
    std::vector<WatchedSpan> clockStepped(Instant wall, SteadyTime steady);

    bool isWatching() const { return m_open.has_value(); }

private:
    struct Open {
        WatchedSpan span;
        Instant wallAtStart = 0;
        SteadyTime steadyAtStart = 0;
        SteadyTime lastBeat = 0;
    };

    Instant stopAt(const Open &open, SteadyTime steady) const;
    WatchedSpan open(Instant wall, SteadyTime steady);

    NewId m_newId;
    std::optional<Open> m_open;
};

} // namespace corvane
