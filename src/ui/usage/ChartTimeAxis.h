#pragma once

#include "platform/icu/Calendar.h"
#include "platform/icu/CalendarContext.h"
#include "platform/icu/DateFormat.h"
#include "reports/UsageTimeUnit.h"

#include <QString>
#include <QtGlobal>
#include <memory>
#include <unicode/calendar.h>
#include <vector>

namespace corvane {

// The time axis is marked at every boundary of the unit's calendar component and labelled
// at every third one.
inline constexpr int kTimeLabelEvery = 3;

// One calendar boundary on the time axis.
struct TimeAxisMark {
    Instant time = 0;
    // The boundary's place in the calendar, counted from a fixed boundary of 1970: the
    // next boundary has the next number, so which boundaries carry a label never depends on
    // the range asked for (scrolling never moves the labels).
    qint64 index = 0;
    bool labelled = false; // every third boundary

    bool operator==(const TimeAxisMark &) const = default;
};

// Which boundaries get a grid line and which a label, when the axis is too dense to mark
// them all legibly: every `grid`-th and every `label`-th by index. `label` is a multiple of
// 3 and of `grid`; both are 1 and 3 whenever the width allows.
struct AxisStrides {
    int grid = 1;
    int label = kTimeLabelEvery;

    bool operator==(const AxisStrides &) const = default;
};

// pointsPerUnit: the width one unit nominally takes; labelWidth: the widest label.
AxisStrides axisStrides(qreal pointsPerUnit, qreal labelWidth, qreal minimumGridSpacing,
                        qreal labelSpacing);

// The marks of one unit's time axis in a locale and zone. Only the boundaries of the range
// asked for are computed, so a chart hundreds of thousands of points wide costs what is in view.
// Not thread-safe (one ICU calendar positioned per query).
class ChartTimeAxis final {
public:
    ChartTimeAxis(UsageTimeUnit unit, const CalendarContext &context);
    ~ChartTimeAxis();
    Q_DISABLE_COPY_MOVE(ChartTimeAxis)

    UsageTimeUnit unit() const { return m_unit; }

    // Every boundary b with lower <= b <= upper, ascending.
    std::vector<TimeAxisMark> marks(Instant lower, Instant upper) const;
    // The label of a boundary, in the unit's axis label format.
    QString label(Instant t) const;
    // The widest label any boundary can have (measured over the months' names, two-digit days
    // and hours, and both day periods), so that the spacing of labels never depends on the
    // range in view.
    std::vector<QString> widestLabelCandidates() const;

private:
    qint64 indexOf(Instant boundary) const;

    UsageTimeUnit m_unit;
    Calendar m_calendar;
    DateFormat m_format;
    std::unique_ptr<icu::Calendar> m_counter; // counts periods from the anchor
    Instant m_anchor = 0;                     // the boundary numbered 0
};

} // namespace corvane
