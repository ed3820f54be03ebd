/*
 * Turns licence events into the charts' data and into the words, axis numbers and export rows that
 * go with them. The events are grouped by serial, and each group becomes one series with its
 * steps, peak and seats, all on a shared time domain. The captions, coverage line and axis helpers
 * are plain functions of such results and keep no state. The export table instead holds on to the
 * chart set, since its rows are looked up when they are written.
 */
#include "ui/usage/UsageCharts.h"

#include "reports/DurationText.h"

#include <algorithm>
#include <iterator>

namespace corvane {

int UsageChartSet::highestCountAxisTop() const {
    int top = 1;
    for (const ChartSeries &chart : charts)
        top = std::max(top, usage::countAxisTop(chart));
    return top;
}

namespace usage {

UsageChartSet chartSet(std::span<const EventPtr> eventsByStart, UsageTimeUnit unit, Instant now,
                       const SeatsOf &seatsOf) {
    // The unwatched stretches stay empty here, as nothing passed in tells them.
    UsageChartSet set;
    set.unit = unit;
    set.domain = chartDomain(eventsByStart, unit, now);
    std::vector<EventGroup> groups = groupedEvents(eventsByStart);
    set.charts.reserve(groups.size());
    for (EventGroup &group : groups) {
        // Asked before the next line moves the serial away.
        const std::optional<int> seats = seatsOf ? seatsOf(group.serial) : std::nullopt;
        set.charts.push_back(chartSeries(std::move(group.serial), group.events, now, seats));
    }
    return set;
}

ChartSeries chartSeries(QString serial, std::span<const EventPtr> eventsByStart, Instant now,
                        std::optional<int> seats) {
    // The same series as points(), built without the points' identities: the recorded steps,
    // and while runs are still open one more step at now.
    std::vector<ChartStep> steps = countSteps(eventsByStart);
    int peak = 0;
    for (const ChartStep &step : steps)
        peak = std::max(peak, step.count);
    // Copies still running at the last step carry its count on to now: counts 1, 2, 1 add a step
    // of 1 at now, while a series ending in 0 adds none. The added step repeats a count, so the
    // peak found above stays right.
    std::optional<ChartStep> atNow;
    if (!steps.empty() && steps.back().count > 0)
        atNow = ChartStep{now, steps.back().count};
    return ChartSeries{std::move(serial), ChartSteps(std::move(steps), atNow), peak, seats};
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

int countAxisTop(const ChartSeries &chart) {
    return std::max({chart.peak, chart.seats.value_or(0), 1});
}

QString seatsCaption(int peak, std::optional<int> seats, double overSeconds) {
    if (!seats)
        return peakCaption(peak);
    QString caption = *seats == 1 ? QStringLiteral("Peak %1 of 1 seat").arg(peak)
                                  : QStringLiteral("Peak %1 of %2 seats").arg(peak).arg(*seats);
    if (overSeconds > 0)
        caption += kCaptionSeparator + QStringLiteral("over for ") + durationText(overSeconds);
    return caption;
}

QString seatControlText(std::optional<int> seats) {
    return QStringLiteral("Seats: ") + (seats ? QString::number(*seats) : QStringLiteral("\u2014"));
}

namespace {
QString seatsText(int seats) {
    return seats == 1 ? QStringLiteral("1 seat") : QStringLiteral("%1 seats").arg(seats);
}
} // namespace

QString CoverageLine::text() const {
    return summary.isEmpty() ? shares : shares + kCaptionSeparator + summary;
}

CoverageLine coverageLine(const SeatCoverage &coverage, std::optional<int> seats,
                          const ShareFormat &format) {
    CoverageLine line;
    // Without recorded time there is nothing to take a share of. The summary stays empty, and
    // text() then gives the shares alone, with no separator.
    if (coverage.peak() == 0 || !(coverage.seconds > 0)) {
        line.shares = QStringLiteral("No copy ran in this range");
        return line;
    }
    for (int n = 1; n <= coverage.peak(); ++n) {
        if (n > 1)
            line.shares += kCaptionSeparator;
        line.shares += QStringLiteral("\u2265%1 ").arg(n) + format.text(coverage.shareAtLeast(n));
    }
    constexpr double kCoveredShare = 0.95;
    line.summary = format.text(kCoveredShare) + QStringLiteral(" of the time: ") +
                   seatsText(coverage.seatsCovering(kCoveredShare));
    // Owning 5 seats, the time not covered is that with at least 6 copies: if its share is 0.04,
    // the seats cover 0.96.
    if (seats) {
        // The seats cover all the time but that with more copies running than they are.
        line.summary += kCaptionSeparator + seatsText(*seats) +
                        (*seats == 1 ? QStringLiteral(" covers ") : QStringLiteral(" cover ")) +
                        format.text(1 - coverage.shareAtLeast(*seats + 1));
    }
    return line;
}

std::vector<int> countAxisValues(int peak) {
    std::vector<int> values;
    for (int value = 0; value <= countAxisTop(peak); ++value)
        values.push_back(value);
    return values;
}

// With a peak of 30, a plot 90 high and labels needing 14, one count takes 3 points: steps 1 and 2
// give 3 and 6, and 5 gives 15, which fits. The axis top is at least 1, so the division is sound.
int countLabelStep(int peak, qreal plotHeight, qreal labelPitch) {
    const int top = countAxisTop(peak);
    const qreal pointsPerCount = plotHeight / top;
    // 1, 2, 5, 10, 20, 50, …: round steps keep the labels easy to read.
    for (qint64 decade = 1;; decade *= 10) {
        // The steps are 64-bit because for a top near the largest int a candidate can pass that
        // limit before it is compared. The loop ends at the latest when a step reaches the top, so
        // the cast below stays in range.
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
    // A step of 0 or less would never reach the top.
    step = std::max(step, 1);
    for (int value = 0; value <= top; value += step) {
        values.push_back(value);
        // Stops before the addition could overflow. With a top of 7 and a step of 5 the labels are
        // 0 and 5; the top gets one only when it is a multiple of the step.
        if (value > top - step)
            break;
    }
    return values;
}

QString printSubtitle(UsageTimeUnit unit) {
    return QStringLiteral("Time unit: ") + rawValue(unit);
}

// Only the place of each chart's rows is worked out now; a row's step is found when it is written.
// Charts with 3, 0 and 2 steps in the domain give two spans, starting at rows 0 and 3, and 5 rows
// in all.
ExportTable exportTable(std::shared_ptr<const UsageChartSet> charts) {
    // Per chart, its steps within the domain (they are in time order) and the first row of them.
    struct Span {
        std::size_t chart = 0;
        std::size_t firstStep = 0;
        qsizetype firstRow = 0;
    };
    auto spans = std::make_shared<std::vector<Span>>();
    qsizetype rows = 0;
    const InstantRange domain = charts->domain;
    for (std::size_t index = 0; index < charts->charts.size(); ++index) {
        const ChartSteps &steps = charts->charts[index].steps;
        // Both searches rely on the steps being in time order. Steps exactly on either bound of
        // the domain are included.
        const auto first =
            std::partition_point(steps.begin(), steps.end(), [&domain](const ChartStep &step) {
                return step.time < domain.lowerBound;
            });
        const auto last =
            std::partition_point(first, steps.end(), [&domain](const ChartStep &step) {
                return step.time <= domain.upperBound;
            });
        // A chart with no step in the domain gets no span, so the first rows rise strictly from
        // span to span.
        if (first == last)
            continue;
        spans->push_back({index, static_cast<std::size_t>(first - steps.begin()), rows});
        rows += last - first;
    }

    ExportTable table;
    table.header = {QStringLiteral("Serial"), QStringLiteral("Instant"), QStringLiteral("Count")};
    table.rowCount = rows;
    // The chart set is a value no one changes: it is read as it is where the rows are written.
    table.write = [charts = std::move(charts), spans](qsizetype row, CsvRecords &records) {
        // The last span starting at or before the row holds it: with spans at 0 and 3, row 4 is
        // the second step of the second span. The first span starts at 0, so a row within rowCount
        // has one before the point found.
        const auto span = std::prev(std::partition_point(
            spans->begin(), spans->end(), [row](const Span &s) { return s.firstRow <= row; }));
        const ChartSeries &chart = charts->charts[span->chart];
        const ChartStep &step =
            chart.steps[span->firstStep + static_cast<std::size_t>(row - span->firstRow)];
        records.text(chart.serial);
        records.instant(step.time);
        records.number(step.count);
        records.endRecord();
    };
    return table;
}

} // namespace usage
} // namespace corvane
