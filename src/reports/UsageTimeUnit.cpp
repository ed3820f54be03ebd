/*
 * Ties each chart unit to its text and its axis label format. The text works both ways, as parsing
 * compares against rawValue() itself and so cannot drift from it.
 */
#include "reports/UsageTimeUnit.h"

namespace corvane {

QString rawValue(UsageTimeUnit unit) {
    switch (unit) {
    case UsageTimeUnit::hours:
        return QStringLiteral("Hours");
    case UsageTimeUnit::days:
        return QStringLiteral("Days");
    case UsageTimeUnit::weeks:
        return QStringLiteral("Weeks");
    case UsageTimeUnit::months:
        return QStringLiteral("Months");
    }
    return {};
}

// Empty text gives no unit, since no raw value is empty.
std::optional<UsageTimeUnit> usageTimeUnitFromRawValue(QStringView text) {
    for (const UsageTimeUnit unit : allUsageTimeUnits) {
        if (text == rawValue(unit))
            return unit;
    }
    return std::nullopt;
}

DateFormat axisLabelFormat(UsageTimeUnit unit, const CalendarContext &context) {
    switch (unit) {
    case UsageTimeUnit::hours:
        return DateFormat::axisLabel(AxisLabelFields::monthDayHour, context);
    case UsageTimeUnit::days:
    case UsageTimeUnit::weeks:
        return DateFormat::axisLabel(AxisLabelFields::monthDay, context);
    case UsageTimeUnit::months:
        // Months share the final return with any value that is no enumerator, so a format always
        // comes back.
        break;
    }
    return DateFormat::axisLabel(AxisLabelFields::monthYear, context);
}

} // namespace corvane
