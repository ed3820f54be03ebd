#include "core/Backoff.h"

#include <algorithm>

namespace corvane {

Backoff::Delay Backoff::delayAfter(int failures) const {
    if (failures <= 0)
        return Delay::zero();
    // Doubling stops at the longest wait, so a long outage never overflows.
    auto delay = m_first;
    for (int i = 1; i < failures && delay < m_longest && delay > Delay::zero(); ++i)
        delay *= 2;
    return std::min(delay, m_longest);
}

} // namespace corvane
