#include "reports/ConcurrencySeries.h"

#include <QHashFunctions>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdint>
#include <unicode/ustring.h>
#include <unordered_map>

namespace corvane {

namespace {

constexpr std::size_t kPrefetchDistance = 16;

// Calls visit with every delta in time order. Deltas at one instant come in the order in
// which the events list them: event by event, each run's start before its stop.
template <typename Visit> void forEachDelta(std::span<const EventPtr> events, Visit &&visit) {
    // One pass over the events (each a separate allocation) copies out what the sweep needs.
    struct Stop {
        Instant time;
        std::size_t event;
    };
    std::vector<Instant> starts;
    std::vector<Stop> stops;
    starts.reserve(events.size());
    stops.reserve(events.size());
    bool ascending = true;
    for (std::size_t i = 0; i < events.size(); ++i) {
        // A serial's events lie far apart in memory; fetching ahead hides most of the wait.
        // Both ends of the record are fetched, whichever line the times are on.
        if (i + kPrefetchDistance < events.size()) {
            const auto *ahead = reinterpret_cast<const char *>(events[i + kPrefetchDistance].get());
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + sizeof(LicenseEvent) - 1);
        }
        const LicenseEvent &event = *events[i];
        const Instant start = event.start();
        ascending = ascending && (i == 0 || !(start < starts.back()));
        starts.push_back(start);
        if (const std::optional<Instant> stop = event.stop())
            stops.push_back(Stop{*stop, i});
    }

    if (!ascending) {
        std::vector<Delta> deltas;
        deltas.reserve(starts.size() + stops.size());
        std::size_t nextStop = 0;
        for (std::size_t i = 0; i < starts.size(); ++i) {
            deltas.push_back(Delta{starts[i], +1});
            if (nextStop < stops.size() && stops[nextStop].event == i)
                deltas.push_back(Delta{stops[nextStop++].time, -1});
        }
        std::stable_sort(deltas.begin(), deltas.end(),
                         [](const Delta &a, const Delta &b) { return a.time < b.time; });
        for (const Delta &delta : deltas)
            visit(delta);
        return;
    }

    // The starts are in order already; only the stops need sorting, by time and then by
    // their event's position, which keeps equal stops in the events' order. Merging the two
    // gives the same order as a stable sort of all deltas, at about half the cost.
    std::sort(stops.begin(), stops.end(), [](const Stop &a, const Stop &b) {
        return a.time < b.time || (a.time == b.time && a.event < b.event);
    });
    std::size_t next = 0;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const Instant start = starts[i];
        // At one instant, the stop of an earlier event comes before this start; the stop of
        // this event or a later one comes after it.
        while (next < stops.size() &&
               (stops[next].time < start || (stops[next].time == start && stops[next].event < i))) {
            visit(Delta{stops[next].time, -1});
            ++next;
        }
        visit(Delta{start, +1});
    }
    for (; next < stops.size(); ++next)
        visit(Delta{stops[next].time, -1});
}

// Random version-4 identifiers, cheap enough to make one per point of a million-point series:
// a SplitMix64 sequence seeded from Qt's secure generator once per series.
class PointIds final {
public:
    PointIds()
        : m_state(QRandomGenerator::global()->generate64()) {}

    QUuid next() {
        const std::uint64_t high = step();
        const std::uint64_t low = step();
        const auto byte = [low](int shift) { return static_cast<uchar>(low >> shift); };
        return QUuid(static_cast<uint>(high >> 32), static_cast<ushort>(high >> 16),
                     static_cast<ushort>((high & 0x0fffU) | 0x4000U),
                     static_cast<uchar>((byte(56) & 0x3fU) | 0x80U), byte(48), byte(40), byte(32),
                     byte(24), byte(16), byte(8), byte(0));
    }

private:
    std::uint64_t step() {
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    std::uint64_t m_state;
};

struct TextHash {
    std::size_t operator()(const QString &text) const noexcept { return qHash(text); }
};

} // namespace

bool precedesInCodePointOrder(const QString &a, const QString &b) {
    return u_strCompare(reinterpret_cast<const UChar *>(a.utf16()), static_cast<int32_t>(a.size()),
                        reinterpret_cast<const UChar *>(b.utf16()), static_cast<int32_t>(b.size()),
                        true) < 0;
}

std::vector<EventGroup> groupedEvents(std::span<const EventPtr> eventsByStart) {
    std::vector<EventGroup> groups;
    std::unordered_map<QString, std::size_t, TextHash> groupOfSerial;
    for (const EventPtr &event : eventsByStart) {
        auto [slot, added] = groupOfSerial.try_emplace(event->serialNumber(), groups.size());
        if (added)
            groups.push_back(EventGroup{event->serialNumber(), {}});
        groups[slot->second].events.push_back(event);
    }
    std::sort(groups.begin(), groups.end(), [](const EventGroup &a, const EventGroup &b) {
        return precedesInCodePointOrder(a.serial, b.serial);
    });
    return groups;
}

InstantRange chartDomain(std::span<const EventPtr> eventsByStart, UsageTimeUnit unit, Instant now) {
    const Instant defaultLower = now - defaultSpan(unit);
    // Stops play no part: the domain reaches back to the first start at most.
    const Instant earliest = eventsByStart.empty() ? defaultLower : eventsByStart.front()->start();
    return InstantRange{std::min(earliest, defaultLower), now};
}

double chartWidth(double viewportWidth, const InstantRange &domain, UsageTimeUnit unit) {
    const double width = viewportWidth >= 1 ? viewportWidth : 1;
    const double units = domain.length() / nominalSeconds(unit);
    return std::max(width, width / 12 * units);
}

std::vector<Delta> sortedDeltas(std::span<const EventPtr> eventsByStart) {
    std::vector<Delta> deltas;
    deltas.reserve(2 * eventsByStart.size());
    forEachDelta(eventsByStart, [&deltas](const Delta &delta) { deltas.push_back(delta); });
    return deltas;
}

std::vector<ConcurrencyPoint> points(std::span<const EventPtr> eventsByStart, Instant now) {
    std::vector<ConcurrencyPoint> series;
    series.reserve(2 * eventsByStart.size() + 1);
    PointIds ids;
    int running = 0;
    forEachDelta(eventsByStart, [&](const Delta &delta) {
        running += delta.value;
        series.push_back(ConcurrencyPoint{ids.next(), delta.time, running});
    });
    // Every closed run has added and taken away one, so what is left is the number of open
    // runs. They go on until now, where the series ends at that count.
    if (running > 0)
        series.push_back(ConcurrencyPoint{ids.next(), now, running});
    return series;
}

std::vector<CountStep> countSteps(std::span<const EventPtr> eventsByStart) {
    std::vector<CountStep> steps;
    steps.reserve(2 * eventsByStart.size());
    int running = 0;
    forEachDelta(eventsByStart, [&](const Delta &delta) {
        running += delta.value;
        steps.push_back(CountStep{delta.time, running});
    });
    return steps;
}

int peak(std::span<const EventPtr> eventsByStart) {
    int running = 0;
    int highest = 0;
    forEachDelta(eventsByStart, [&](const Delta &delta) {
        running += delta.value;
        highest = std::max(highest, running);
    });
    return highest;
}

int peakOfSeries(std::span<const ConcurrencyPoint> series) {
    int highest = 0;
    for (const ConcurrencyPoint &point : series)
        highest = std::max(highest, point.count);
    return highest;
}

} // namespace corvane
