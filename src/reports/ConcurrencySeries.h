#pragma once

#include "core/LicenseEvent.h"
#include "platform/Clock.h"
#include "reports/UsageTimeUnit.h"

#include <QString>
#include <QUuid>
#include <span>
#include <vector>

namespace corvane {

// How many copies of one serial ran at the same time, as a step series over time. The
// series is not bucketed: the unit only sets the domain's default reach and the width.

// One change of the running count: +1 where a run starts, -1 where it stops.
struct Delta {
    Instant time = 0;
    int value = 0;

    bool operator==(const Delta &) const = default;
};

// One point of the step series: from time until the next point's time, count runs of the
// serial were in progress. Several points can share one instant.
struct ConcurrencyPoint {
    QUuid id; // fresh and random, only to tell the marks of one computation apart
    Instant time = 0;
    int count = 0;
};

// A closed range of instants, lowerBound <= upperBound.
struct InstantRange {
    Instant lowerBound = 0;
    Instant upperBound = 0;

    double length() const { return upperBound - lowerBound; }
    bool operator==(const InstantRange &) const = default;
};

// Every event of one serial number, ascending by start.
struct EventGroup {
    QString serial;
    std::vector<EventPtr> events;
};

// Whether serial a comes before b in plain code-point order, the order of the groups and so of
// the charts ("A10" before "A9"); no locale collation.
bool precedesInCodePointOrder(const QString &a, const QString &b);

// Groups events (ascending by start) by exact serial number; the groups come ascending by
// serial in plain code-point order ("A10" before "A9"), each keeping the events' order.
std::vector<EventGroup> groupedEvents(std::span<const EventPtr> eventsByStart);

// The time range every chart of one rendering shares: from the earlier of the first start
// of all events and now minus the unit's default span, up to now. events are ascending by
// start (the first is the earliest).
InstantRange chartDomain(std::span<const EventPtr> eventsByStart, UsageTimeUnit unit, Instant now);

// The width at which exactly 12 units fill the viewport; wider when the domain reaches
// further back. A viewport narrower than one point counts as one point.
double chartWidth(double viewportWidth, const InstantRange &domain, UsageTimeUnit unit);

// The deltas of one serial's events in time order; deltas at one instant keep the order of
// their events (and a run's start comes before its own stop).
std::vector<Delta> sortedDeltas(std::span<const EventPtr> eventsByStart);

// From `time` on, `count` runs were in progress: one step of the running count.
struct CountStep {
    Instant time = 0;
    int count = 0;

    bool operator==(const CountStep &) const = default;
};

// The running count after each delta of one serial's events (ascending by start), in time
// order: what a chart draws, without the points' identities or the step at now.
std::vector<CountStep> countSteps(std::span<const EventPtr> eventsByStart);

// The step series of one serial's events (ascending by start). When runs are still open,
// one last point at now carries the number of open runs.
std::vector<ConcurrencyPoint> points(std::span<const EventPtr> eventsByStart, Instant now);

// The largest number of runs in progress at once; 0 without events.
int peak(std::span<const EventPtr> eventsByStart);

// The same as peak() of the events the series was made from, without a second pass over
// them: the largest count of the series, or 0.
int peakOfSeries(std::span<const ConcurrencyPoint> series);

// What one Usage chart is drawn from.
struct UsageChart {
    QString serial;
    std::vector<EventPtr> events; // ascending by start
    UsageTimeUnit unit = initialUsageTimeUnit;
    InstantRange domain;

    std::vector<ConcurrencyPoint> points(Instant now) const { return corvane::points(events, now); }
    int peak() const { return corvane::peak(events); }
};

} // namespace corvane
