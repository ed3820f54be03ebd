#include "ui/usage/UsageCharts.h"

#include <algorithm>

namespace corvane {

int UsageChartSet::highestCountAxisTop() const {
    int top = 1;
    for (const ChartSeries &chart : charts)
        top = std::max(top, usage::countAxisTop(chart.peak));
    return top;
}

namespace usage {

UsageChartSet chartSet(std::span<const EventPtr> eventsByStart, UsageTimeUnit unit, Instant now) {
    UsageChartSet set;
    set.unit = unit;
    set.domain = chartDomain(eventsByStart, unit, now);
    std::vector<EventGroup> groups = groupedEvents(eventsByStart);
    set.charts.reserve(groups.size());
    for (EventGroup &group : groups)
        set.charts.push_back(chartSeries(std::move(group.serial), group.events, now));
    return set;
}

ChartSeries chartSeries(QString serial, std::span<const EventPtr> eventsByStart, Instant now) {
    // The same series as points(), built without the points' identities: the recorded steps,
    // and while runs are still open one more step at now.
    std::vector<ChartStep> steps = countSteps(eventsByStart);
    int peak = 0;
    for (const ChartStep &step : steps)
        peak = std::max(peak, step.count);
    std::optional<ChartStep> atNow;
    if (!steps.empty() && steps.back().count > 0)
        atNow = ChartStep{now, steps.back().count};
    return ChartSeries{std::move(serial), ChartSteps(std::move(steps), atNow), peak};
}

QString chartTitle(const QString &serial) {
    return QStringLiteral("Serial ") + serial;
}

QString peakCaption(int peak) {
    if (peak == 1)
        return QStringLiteral("peak 1 concurrent user");
    return QStringLiteral("peak %1 concurrent users").arg(peak);
}

int countAxisTop(int peak) {
    return std::max(peak, 1);
}

std::vector<int> countAxisValues(int peak) {
    std::vector<int> values;
    for (int value = 0; value <= countAxisTop(peak); ++value)
        values.push_back(value);
    return values;
}

int countLabelStep(int peak, qreal plotHeight, qreal labelPitch) {
    const int top = countAxisTop(peak);
    const qreal pointsPerCount = plotHeight / top;
    // 1, 2, 5, 10, 20, 50, …: round steps keep the labels easy to read.
    for (qint64 decade = 1;; decade *= 10) {
        for (const qint64 factor : {1, 2, 5}) {
            const qint64 step = decade * factor;
            if (step >= top)
                return top;
            if (static_cast<qreal>(step) * pointsPerCount >= labelPitch)
                return static_cast<int>(step);
        }
    }
}

std::vector<int> countAxisLabels(int peak, int step) {
    std::vector<int> values;
    const int top = countAxisTop(peak);
    step = std::max(step, 1);
    for (int value = 0; value <= top; value += step) {
        values.push_back(value);
        if (value > top - step)
            break;
    }
    return values;
}

QString printSubtitle(UsageTimeUnit unit) {
    return QStringLiteral("Time unit: ") + rawValue(unit);
}

} // namespace usage
} // namespace corvane
