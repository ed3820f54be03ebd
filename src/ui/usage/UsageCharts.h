#pragma once

#include "core/LicenseEvent.h"
#include "reports/ConcurrencySeries.h"
#include "reports/UsageTimeUnit.h"
#include "reports/WatchedTime.h"
#include "ui/usage/ChartSteps.h"

#include <QString>
#include <span>
#include <vector>

namespace corvane {

// What the Usage tab shows, prints and copies, computed once per change of the store or the
// unit and then only painted. No widgets here.

// One serial's chart: its step series (the concurrency points without their mark
// identities) and its peak.
struct ChartSeries {
    QString serial;
    ChartSteps steps;
    int peak = 0;

    bool operator==(const ChartSeries &) const = default;
};

// Every chart of one rendering: one per serial in code-point order, all on one domain.
struct UsageChartSet {
    UsageTimeUnit unit = initialUsageTimeUnit;
    InstantRange domain;
    std::vector<ChartSeries> charts;
    // The stretches of the domain no monitor watched, drawn behind the steps of every chart;
    // none while no watched time is recorded (a store from before it was).
    std::vector<Interval> unwatched;

    // The largest peak of all charts, at least 1: the widest count label.
    int highestCountAxisTop() const;

    bool operator==(const UsageChartSet &) const = default;
};

namespace usage {

inline const QString kPrintTitle = QStringLiteral("Concurrent Corvane Users");
// The copied picture's width, in points.
inline constexpr qreal kCopyWidth = 720;

// The charts of the events (ascending by start) for the unit, as at `now`.
UsageChartSet chartSet(std::span<const EventPtr> eventsByStart, UsageTimeUnit unit, Instant now);
// The chart of one serial's events (ascending by start), as at `now`.
ChartSeries chartSeries(QString serial, std::span<const EventPtr> eventsByStart, Instant now);

// "Serial " followed by the serial.
QString chartTitle(const QString &serial);
// "peak 1 concurrent user"; otherwise "peak N concurrent users" (also 0).
QString peakCaption(int peak);
// The top of the count axis: max(peak, 1).
int countAxisTop(int peak);
// Every whole number from 0 to the top of the count axis, each with a grid line.
std::vector<int> countAxisValues(int peak);
// The step between labelled counts on the axis of a chart with this peak whose plot is
// `plotHeight` points high and whose labels need `labelPitch` points from one centre to the
// next: 1 while a label at every whole number fits, otherwise the smallest of 2, 5, 10, 20,
// 50, 100, … that fits; the top itself (labels at 0 and the top only) when none below it does.
int countLabelStep(int peak, qreal plotHeight, qreal labelPitch);
// The counts that get a label: 0, step, 2 × step, … up to the top of the axis.
std::vector<int> countAxisLabels(int peak, int step);
// "Time unit: " followed by the unit's name.
QString printSubtitle(UsageTimeUnit unit);

} // namespace usage
} // namespace corvane
