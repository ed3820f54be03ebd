#pragma once

#include "core/LicenseEvent.h"
#include "reports/ConcurrencySeries.h"
#include "reports/SeatCoverage.h"
#include "reports/ShareText.h"
#include "reports/UsageTimeUnit.h"
#include "reports/WatchedTime.h"
#include "ui/export/CsvExport.h"
#include "ui/usage/ChartSteps.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace corvane {

// What the Usage tab shows, prints and copies, computed once per change of the store or the
// unit and then only painted. No widgets here.

// One serial's chart: its step series (the concurrency points without their mark
// identities), its peak and the seats owned for it.
struct ChartSeries {
    QString serial;
    ChartSteps steps;
    int peak = 0;
    std::optional<int> seats; // none: not set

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

    // The highest count axis of all charts, at least 1: the widest count label.
    int highestCountAxisTop() const;

    bool operator==(const UsageChartSet &) const = default;
};

namespace usage {

inline const QString kPrintTitle = QStringLiteral("Concurrent Corvane Users");
// The copied picture's width, in points.
inline constexpr qreal kCopyWidth = 720;
inline const QString kExportFileName = QStringLiteral("Corvane Usage.csv");

// The seats owned for a serial (its exact spelling); none when not set.
using SeatsOf = std::function<std::optional<int>(const QString &serial)>;

// The charts of the events (ascending by start) for the unit, as at `now`, with the seats
// `seatsOf` tells (none without it).
UsageChartSet chartSet(std::span<const EventPtr> eventsByStart, UsageTimeUnit unit, Instant now,
                       const SeatsOf &seatsOf = {});
// The chart of one serial's events (ascending by start), as at `now`.
ChartSeries chartSeries(QString serial, std::span<const EventPtr> eventsByStart, Instant now,
                        std::optional<int> seats = std::nullopt);

// "Serial " followed by the serial.
QString chartTitle(const QString &serial);
// "peak 1 concurrent user"; otherwise "peak N concurrent users" (also 0).
QString peakCaption(int peak);
// The top of the count axis: max(peak, 1).
int countAxisTop(int peak);
// The top of a chart's count axis: its peak or its seats, whichever is higher, at least 1.
int countAxisTop(const ChartSeries &chart);

// The caption of a chart: peakCaption() without seats; with them "Peak 7 of 5 seats", and
// " · over for 3h 12m" when more copies than seats ran for some time.
QString seatsCaption(int peak, std::optional<int> seats, double overSeconds);
// The screen's control for the seats in a chart's header: "Seats: —" or "Seats: 5".
QString seatControlText(std::optional<int> seats);

// The line under a chart: the share of the recorded time with at least 1, 2, … copies running,
// then a summary: how many seats cover 95% of it, and how the seats owned do.
struct CoverageLine {
    QString shares;  // "≥1 82% · ≥2 41%", or "No copy ran in this range"
    QString summary; // "95% of the time: 3 seats · 5 seats cover 96%"; empty without a copy

    // Both, joined.
    QString text() const;
    bool operator==(const CoverageLine &) const = default;
};
CoverageLine coverageLine(const SeatCoverage &coverage, std::optional<int> seats,
                          const ShareFormat &format);
// The separator between the parts of a caption or coverage line.
inline const QString kCaptionSeparator = QStringLiteral(" \u00B7 ");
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

// The exported series: "Serial", "Instant", "Count", one row per step of each chart within the
// domain, the charts in their order.
ExportTable exportTable(std::shared_ptr<const UsageChartSet> charts);

} // namespace usage
} // namespace corvane
