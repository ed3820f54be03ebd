#include "ui/ColumnFit.h"

#include <algorithm>

namespace corvane {

namespace {

// Each column gets its `from` width and a share of `room`, in proportion to what it has
// between `from` and `to`; room never exceeds the sum of those spans.
template <typename From, typename To>
std::vector<int> between(std::span<const ColumnWidth> columns, From from, To to, long long room) {
    long long span = 0;
    for (const ColumnWidth &column : columns)
        span += std::max(0, to(column) - from(column));
    std::vector<int> widths;
    widths.reserve(columns.size());
    for (const ColumnWidth &column : columns) {
        const long long own = std::max(0, to(column) - from(column));
        widths.push_back(from(column) + static_cast<int>(span > 0 ? own * room / span : 0));
    }
    return widths;
}

} // namespace

std::vector<int> fitColumnWidths(std::span<const ColumnWidth> columns, int available) {
    // Minimums and least widths above the ideal (or the minimum) are read as that.
    const auto ideal = [](const ColumnWidth &c) { return c.ideal; };
    const auto minimum = [](const ColumnWidth &c) { return std::min(c.minimum, c.ideal); };
    const auto least = [&](const ColumnWidth &c) { return std::min(c.least, minimum(c)); };
    long long ideals = 0;
    long long minimums = 0;
    long long leasts = 0;
    for (const ColumnWidth &column : columns) {
        ideals += ideal(column);
        minimums += minimum(column);
        leasts += least(column);
    }
    if (ideals <= available)
        return between(columns, ideal, ideal, 0);
    if (minimums <= available)
        return between(columns, minimum, ideal, available - minimums);
    return between(columns, least, minimum, std::max<long long>(0, available - leasts));
}

} // namespace corvane
