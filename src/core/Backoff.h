#pragma once

#include <chrono>

namespace corvane {

// How long to wait before trying again after failures in a row: the first wait, doubled
// after each further failure, never longer than the longest. A plain value: whoever owns a
// timer asks it for the next wait and tells it when an attempt succeeded.
class Backoff final {
public:
    using Delay = std::chrono::milliseconds;

    constexpr Backoff(Delay first = std::chrono::seconds(1),
                      Delay longest = std::chrono::seconds(60)) noexcept
        : m_first(first)
        , m_longest(longest) {}

    // The wait after this many failures in a row (none after none).
    Delay delayAfter(int failures) const;
    // Counts one more failure; the wait before the next attempt.
    Delay failed() {
        ++m_failures;
        return delayAfter(m_failures);
    }
    // An attempt succeeded: the next failure waits the first delay again.
    void succeeded() { m_failures = 0; }
    int failures() const { return m_failures; }

private:
    Delay m_first;
    Delay m_longest;
    int m_failures = 0;
};

} // namespace corvane
