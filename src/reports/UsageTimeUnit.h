#pragma once

#include "platform/icu/Calendar.h"
#include "platform/icu/CalendarContext.h"
#include "platform/icu/DateFormat.h"

#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace corvane {

// The time unit of the Usage charts. It never changes the counts: it sets how much time is
// in view at once, how the time axis is marked and how far back the charts reach by default.
enum class UsageTimeUnit { hours, days, weeks, months };

inline constexpr std::array<UsageTimeUnit, 4> allUsageTimeUnits{
    UsageTimeUnit::hours, UsageTimeUnit::days, UsageTimeUnit::weeks, UsageTimeUnit::months};

// A new Usage tab starts with weeks.
inline constexpr UsageTimeUnit initialUsageTimeUnit = UsageTimeUnit::weeks;

// "Hours", "Days", "Weeks", "Months": shown verbatim in the unit menu.
QString rawValue(UsageTimeUnit unit);

// Exactly the four raw values, case-sensitive; anything else is no unit.
std::optional<UsageTimeUnit> usageTimeUnitFromRawValue(QStringView text);

// Fixed lengths, not calendar arithmetic: a month counts as 30 days here.
constexpr double nominalSeconds(UsageTimeUnit unit) {
    switch (unit) {
    case UsageTimeUnit::hours:
        return 3600;
    case UsageTimeUnit::days:
        return 86400;
    case UsageTimeUnit::weeks:
        return 604800;
    case UsageTimeUnit::months:
        return 2592000;
    }
    return 0;
}

// The default reach of the charts: 12 units.
constexpr double defaultSpan(UsageTimeUnit unit) {
    return 12 * nominalSeconds(unit);
}

// The component of the user's calendar at whose boundaries the time axis is marked; week
// boundaries follow that calendar's first weekday.
constexpr CalendarComponent calendarComponent(UsageTimeUnit unit) {
    switch (unit) {
    case UsageTimeUnit::hours:
        return CalendarComponent::hour;
    case UsageTimeUnit::days:
        return CalendarComponent::day;
    case UsageTimeUnit::weeks:
        return CalendarComponent::weekOfYear;
    case UsageTimeUnit::months:
        return CalendarComponent::month;
    }
    return CalendarComponent::day;
}

// The format of the time-axis labels: "03/02, 02 PM" for hours, "Mar 2" for days and weeks,
// "Mar 25" for months (English, United States).
DateFormat axisLabelFormat(UsageTimeUnit unit, const CalendarContext &context = CalendarContext());

} // namespace corvane
