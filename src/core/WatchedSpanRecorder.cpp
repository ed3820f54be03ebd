/*
 * Holds at most one open span and returns copies of whatever has to be written after each event.
 * Ends are computed from the steady clock, so a span's length does not depend on wall clock
 * changes.
 */
#include "core/WatchedSpanRecorder.h"

#include <algorithm>

namespace corvane {

Instant WatchedSpanRecorder::stopAt(const Open &open, SteadyTime steady) const {
    // Opened at wall 1000 and steady 5000, a reading of steady 65000 gives a stop of 1060.
    const SteadyTime since = std::max<SteadyTime>(0, steady - open.steadyAtStart);
    return open.wallAtStart + static_cast<double>(since) / 1000;
}

WatchedSpan WatchedSpanRecorder::open(Instant wall, SteadyTime steady) {
    m_open = Open{{m_newId(), wall, wall}, wall, steady, steady};
    return m_open->span;
}

std::vector<WatchedSpan> WatchedSpanRecorder::started(Instant wall, SteadyTime steady) {
    if (m_open)
        return {};
    return {open(wall, steady)};
}

std::vector<WatchedSpan> WatchedSpanRecorder::stopped(Instant, SteadyTime steady) {
    if (!m_open)
        return {};
    WatchedSpan last = m_open->span;
    last.stop = stopAt(*m_open, steady);
    m_open.reset();
    return {last};
}

std::vector<WatchedSpan> WatchedSpanRecorder::heartbeat(Instant wall, SteadyTime steady) {
    if (!m_open)
        return {};
    // A gap of exactly 90000 ms still extends the span; 90001 splits it.
    if (steady - m_open->lastBeat <= kLateMs) {
        m_open->span.stop = stopAt(*m_open, steady);
        m_open->lastBeat = steady;
        return {m_open->span};
    }
    // The span ended at the last heartbeat, which its stop already says.
    WatchedSpan ended = m_open->span;
    ended.stop = stopAt(*m_open, m_open->lastBeat);
    return {ended, open(wall, steady)};
}

std::vector<WatchedSpan> WatchedSpanRecorder::clockStepped(Instant wall, SteadyTime steady) {
    if (!m_open)
        return {};
    // Copied first, because open() replaces m_open. The old span ends in the old wall time, the
    // new one starts in the stepped time.
    WatchedSpan ended = m_open->span;
    ended.stop = stopAt(*m_open, steady);
    return {ended, open(wall, steady)};
}

} // namespace corvane
