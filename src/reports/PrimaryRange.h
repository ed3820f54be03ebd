#pragma once

#include <QString>
#include <array>

namespace corvane {

// The kinds of period the History report can cover, in the order of the Range menu.
enum class PrimaryRange {
    allTime,
    thisYear,
    thisMonth,
    thisWeek,
    specificYear,
    specificMonth,
    specificWeek,
};

inline constexpr std::array<PrimaryRange, 7> allPrimaryRanges{
    PrimaryRange::allTime,      PrimaryRange::thisYear,     PrimaryRange::thisMonth,
    PrimaryRange::thisWeek,     PrimaryRange::specificYear, PrimaryRange::specificMonth,
    PrimaryRange::specificWeek,
};

// The Range menu's label: "All Time", "This Year", ..., "Year", "Month", "Week".
QString menuLabel(PrimaryRange range);

// The three kinds that need a chosen year, month or week.
constexpr bool isSpecific(PrimaryRange range) {
    return range == PrimaryRange::specificYear || range == PrimaryRange::specificMonth ||
           range == PrimaryRange::specificWeek;
}

} // namespace corvane
