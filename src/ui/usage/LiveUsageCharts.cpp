#include "ui/usage/LiveUsageCharts.h"

#include "core/ModelContainer.h"
#include "reports/ConcurrencySeries.h"

#include <algorithm>
#include <limits>

namespace corvane {

LiveUsageCharts::LiveUsageCharts(const ModelContainer &store, QObject *parent)
    : QObject(parent)
    , m_store(store) {
    connect(&store, &ModelContainer::eventInserted, this,
            [this](const EventPtr &event, qsizetype) { serialChanged(event->serialNumber()); });
    connect(&store, &ModelContainer::eventChanged, this,
            [this](const EventPtr &event, qsizetype) { serialChanged(event->serialNumber()); });
    // A block of the shared history's records marks each serial it brings.
    connect(
        &store, &ModelContainer::eventsInserted, this, [this](qsizetype index, qsizetype count) {
            if (m_unit) {
                const std::span<const EventPtr> block =
                    std::span(m_store.events())
                        .subspan(static_cast<std::size_t>(index), static_cast<std::size_t>(count));
                for (const EventPtr &event : block)
                    m_changedSerials.insert(event->serialNumber());
            }
            Q_EMIT storeChanged();
        });
    // Which serials a reset or a large delivery touched is not told: all are read again.
    connect(&store, &ModelContainer::emptied, this, &LiveUsageCharts::everythingChanged);
    connect(&store, &ModelContainer::replaced, this, &LiveUsageCharts::everythingChanged);
    // Seats belong to one spelling of a serial; its chart alone is computed again.
    connect(&store, &ModelContainer::seatsChanged, this, &LiveUsageCharts::serialChanged);
    // The unwatched bands are read with every chart set.
    connect(&store, &ModelContainer::watchedSpansChanged, this, &LiveUsageCharts::storeChanged);
}

void LiveUsageCharts::serialChanged(const QString &serial) {
    if (m_unit)
        m_changedSerials.insert(serial);
    Q_EMIT storeChanged();
}

void LiveUsageCharts::everythingChanged() {
    m_unit.reset();
    m_changedSerials.clear();
    Q_EMIT storeChanged();
}

std::shared_ptr<const UsageChartSet> LiveUsageCharts::charts(UsageTimeUnit unit, Instant now) {
    const std::span<const EventPtr> events = m_store.events();
    if (m_unit != unit) {
        UsageChartSet set = usage::chartSet(
            events, unit, now, [this](const QString &serial) { return m_store.seats(serial); });
        set.unwatched = unwatchedIn(set.domain);
        m_charts = set.charts;
        m_unit = unit;
        m_changedSerials.clear();
        return std::make_shared<const UsageChartSet>(std::move(set));
    }
    for (const QString &serial : std::as_const(m_changedSerials))
        computeSerial(serial, now);
    m_changedSerials.clear();
    // The other charts keep their steps; only an open run's last step moves on to now.
    for (ChartSeries &chart : m_charts) {
        if (chart.steps.endsAtNow())
            chart.steps = chart.steps.at(now);
    }
    const InstantRange domain = chartDomain(events, unit, now);
    return std::make_shared<const UsageChartSet>(
        UsageChartSet{unit, domain, m_charts, unwatchedIn(domain)});
}

std::vector<Interval> LiveUsageCharts::unwatchedIn(const InstantRange &domain) const {
    // With a shared history, the spans are every monitor's of the account.
    const std::vector<WatchedSpan> spans = m_store.watchedSpans(
        -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity());
    if (spans.empty())
        return {};
    return unwatchedIntervals(spans, domain.lowerBound, domain.upperBound);
}

void LiveUsageCharts::computeSerial(const QString &serial, Instant now) {
    // The store keeps canonically equivalent spellings of a serial in one list, but each
    // spelling is a chart of its own.
    const std::span<const EventPtr> events = m_store.eventsOfSerial(serial);
    const auto spelledSo = [](const QString &spelling) {
        return [&spelling](const EventPtr &event) { return event->serialNumber() == spelling; };
    };
    if (std::all_of(events.begin(), events.end(), spelledSo(serial))) {
        if (events.empty())
            removeChart(serial);
        else
            putChart(usage::chartSeries(serial, events, now, m_store.seats(serial)));
        return;
    }
    std::vector<QString> spellings;
    for (const EventPtr &event : events) {
        if (std::find(spellings.begin(), spellings.end(), event->serialNumber()) == spellings.end())
            spellings.push_back(event->serialNumber());
    }
    if (std::find(spellings.begin(), spellings.end(), serial) == spellings.end())
        removeChart(serial);
    for (const QString &spelling : spellings) {
        std::vector<EventPtr> ofSpelling;
        std::copy_if(events.begin(), events.end(), std::back_inserter(ofSpelling),
                     spelledSo(spelling));
        putChart(usage::chartSeries(spelling, ofSpelling, now, m_store.seats(spelling)));
    }
}

namespace {

auto chartPlace(std::vector<ChartSeries> &charts, const QString &serial) {
    return std::lower_bound(charts.begin(), charts.end(), serial,
                            [](const ChartSeries &chart, const QString &value) {
                                return precedesInCodePointOrder(chart.serial, value);
                            });
}

} // namespace

void LiveUsageCharts::putChart(ChartSeries chart) {
    const auto place = chartPlace(m_charts, chart.serial);
    if (place != m_charts.end() && place->serial == chart.serial)
        *place = std::move(chart);
    else
        m_charts.insert(place, std::move(chart));
}

void LiveUsageCharts::removeChart(const QString &serial) {
    const auto place = chartPlace(m_charts, serial);
    if (place != m_charts.end() && place->serial == serial)
        m_charts.erase(place);
}

} // namespace corvane
