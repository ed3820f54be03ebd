#include "ui/usage/ChartTimeAxis.h"

#include <cmath>
#include <unicode/calendar.h>

namespace corvane {

namespace {

constexpr double kMillisecondsPerSecond = 1000;
// Calendar periods other than hours are at least 23 hours long; counting from a moment just
// after a boundary keeps rounding of the boundary's instant from counting one period short.
constexpr double kPastBoundary = 60;
// The shortest period of each unit relative to its nominal length (a 23-hour day, a
// 28-day month), for spacing that holds everywhere on the axis.
constexpr qreal kShortestPeriod = 28.0 / 30.0;

UCalendarDateFields counterField(UsageTimeUnit unit) {
    switch (unit) {
    case UsageTimeUnit::hours:
        return UCAL_HOUR_OF_DAY;
    case UsageTimeUnit::days:
        return UCAL_DATE;
    case UsageTimeUnit::weeks:
        return UCAL_WEEK_OF_YEAR;
    case UsageTimeUnit::months:
        break;
    }
    return UCAL_MONTH;
}

qint64 floorMod(qint64 value, qint64 divisor) {
    const qint64 rest = value % divisor;
    return rest < 0 ? rest + divisor : rest;
}

// 1, 3, 6, 12, 24, …: strides that keep every third boundary among the marked ones.
int strideFor(qreal wanted) {
    if (!(wanted > 1))
        return 1;
    int stride = kTimeLabelEvery;
    while (stride < wanted && stride < (1 << 28))
        stride *= 2;
    return stride;
}

} // namespace

AxisStrides axisStrides(qreal pointsPerUnit, qreal labelWidth, qreal minimumGridSpacing,
                        qreal labelSpacing) {
    const qreal shortest = pointsPerUnit * kShortestPeriod;
    if (!(shortest > 0))
        return {};
    AxisStrides strides;
    strides.grid = strideFor(minimumGridSpacing / shortest);
    strides.label = std::max(strides.grid, strideFor((labelWidth + labelSpacing) / shortest));
    strides.label = std::max(strides.label, kTimeLabelEvery);
    return strides;
}

ChartTimeAxis::ChartTimeAxis(UsageTimeUnit unit, const CalendarContext &context)
    : m_unit(unit)
    , m_calendar(context)
    , m_format(axisLabelFormat(unit, context)) {
    UErrorCode status = U_ZERO_ERROR;
    m_counter.reset(icu::Calendar::createInstance(context.timeZone(), context.locale(), status));
    if (U_FAILURE(status))
        m_counter.reset();
    // Hours are counted from a local midnight, so in standard time the labels fall on
    // midnight and every third hour after it.
    const CalendarComponent anchorPeriod =
        unit == UsageTimeUnit::hours ? CalendarComponent::day : calendarComponent(unit);
    if (const std::optional<DateInterval> first = m_calendar.interval(anchorPeriod, 0))
        m_anchor = first->start;
}

ChartTimeAxis::~ChartTimeAxis() = default;

qint64 ChartTimeAxis::indexOf(Instant boundary) const {
    // Hours are whole hours of absolute time, also across a change of the clocks.
    if (m_unit == UsageTimeUnit::hours || !m_counter)
        return std::llround((boundary - m_anchor) / nominalSeconds(m_unit));
    UErrorCode status = U_ZERO_ERROR;
    m_counter->setTime(m_anchor * kMillisecondsPerSecond, status);
    const int32_t count = m_counter->fieldDifference(
        (boundary + kPastBoundary) * kMillisecondsPerSecond, counterField(m_unit), status);
    if (U_FAILURE(status))
        return std::llround((boundary - m_anchor) / nominalSeconds(m_unit));
    return count;
}

std::vector<TimeAxisMark> ChartTimeAxis::marks(Instant lower, Instant upper) const {
    const std::vector<Instant> boundaries =
        m_calendar.boundaries(calendarComponent(m_unit), lower, upper);
    std::vector<TimeAxisMark> result;
    result.reserve(boundaries.size());
    // Only the first boundary is located in the calendar; the others follow it one by one.
    const qint64 first = boundaries.empty() ? 0 : indexOf(boundaries.front());
    for (std::size_t i = 0; i < boundaries.size(); ++i) {
        const qint64 index = first + static_cast<qint64>(i);
        result.push_back({boundaries[i], index, floorMod(index, kTimeLabelEvery) == 0});
    }
    return result;
}

QString ChartTimeAxis::label(Instant t) const {
    return m_format.format(t);
}

std::vector<QString> ChartTimeAxis::widestLabelCandidates() const {
    std::vector<QString> labels;
    const std::optional<int> year = m_calendar.year(0);
    for (int month = 1; month <= 12; ++month) {
        // The 28th exists in every month; 11 and 23 hours into it have two-digit day and hour,
        // and in a 12-hour cycle one of each day period, whose markers differ in width.
        if (const std::optional<Instant> day = m_calendar.date(year.value_or(1970), month, 28)) {
            for (const int hour : {11, 23})
                labels.push_back(label(*day + hour * 3600.0));
        }
    }
    return labels;
}

} // namespace corvane
