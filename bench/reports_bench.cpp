// The History and Usage computations on a million events over a thousand serials.
#include "core/LicenseEvent.h"
#include "platform/icu/NaturalCollator.h"
#include "reports/ConcurrencySeries.h"
#include "reports/UsageTotals.h"

#include <QString>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <random>
#include <span>
#include <vector>

using namespace corvane;

namespace {

// Times the report functions usageRows, points, peak and peakOfSeries on one generated set of
// events, with two plain sorts of the same deltas for comparison. main builds the set through
// corpus() before the benchmarks start, and they only read it afterwards. The usageRows runs take
// the serial with the most events; the rest cover all serials. Each benchmark hands its result to
// DoNotOptimize, so the compiler cannot drop the work being timed.
constexpr int kEvents = 1'000'000;
constexpr int kSerials = 1'000;
constexpr int kUsersPerSerial = 40;
constexpr int kMachinesPerSerial = 15;
constexpr Instant kFirstStart = 1.6e9;

// All events ascending by start, and each serial's events ascending by start, as the store
// holds them. Runs last up to a few hours, so runs of one serial overlap; one in a thousand
// is still open. Names are shared strings, as a store's would mostly be.
struct Corpus {
    std::vector<EventPtr> all;
    std::vector<std::vector<EventPtr>> bySerial;
    Instant now = 0;

    Corpus() {
        // The fixed seed gives every run of one build the same events, so its timings can be
        // compared.
        std::mt19937_64 random(42);
        std::uniform_int_distribution<int> serialOf(0, kSerials - 1);
        std::uniform_int_distribution<int> userOf(0, kUsersPerSerial - 1);
        std::uniform_int_distribution<int> machineOf(0, kMachinesPerSerial - 1);
        // The rate is one over the mean, so a run lasts 5,400 seconds, or 90 minutes, on average.
        std::exponential_distribution<double> length(1.0 / 5400);
        std::vector<QString> serials, users, machines;
        for (int i = 0; i < kSerials; ++i)
            serials.push_back(QStringLiteral("SN-%1").arg(i));
        // Even numbers get a capital letter (User0, user1, User2), so sorting by user meets names
        // of mixed case.
        for (int i = 0; i < kUsersPerSerial; ++i)
            users.push_back(i % 2 ? QStringLiteral("user%1").arg(i)
                                  : QStringLiteral("User%1").arg(i));
        for (int i = 0; i < kMachinesPerSerial; ++i)
            machines.push_back(QStringLiteral("host-%1").arg(i));

        all.reserve(kEvents);
        bySerial.resize(kSerials);
        Instant start = kFirstStart;
        for (int i = 0; i < kEvents; ++i) {
            // The step comes before the event is made: the first starts at kFirstStart + 60 and
            // the last 60,000,000 seconds after kFirstStart, about 694 days. As start only grows,
            // plain appending keeps both all and each serial's list in ascending order without a
            // sort.
            start += 60; // two years of history
            const int serial = serialOf(random);
            // Events 0, 1000, 2000 and so on get no stop, 1,000 in total. Their serials are drawn
            // at random, so one serial may hold several open runs and another none.
            const std::optional<Instant> stop =
                i % 1000 == 0 ? std::nullopt : std::optional<Instant>(start + length(random));
            auto event = std::make_shared<LicenseEvent>(
                serials[serial], machines[machineOf(random)], users[userOf(random)], start, stop);
            // Both lists share one event object. The copy into all must come first, because the
            // move on the next line leaves this pointer empty.
            all.push_back(event);
            bySerial[serial].push_back(std::move(event));
        }
        // A minute after the last start, so every run has begun by now.
        now = start + 60;
    }
};

// The set is built on the first call and lives until the program ends, so references and spans
// into it stay valid in every benchmark.
const Corpus &corpus() {
    static const Corpus instance;
    return instance;
}

// The serial with the most events: the worst case of one History table.
std::span<const EventPtr> largestSerial() {
    const auto &groups = corpus().bySerial;
    // The span refers to the vector inside the corpus, not to a copy. If several serials share the
    // largest size, the first of them is taken.
    return *std::max_element(groups.begin(), groups.end(),
                             [](const auto &a, const auto &b) { return a.size() < b.size(); });
}

void BM_UsageRowsOneSerial(benchmark::State &state) {
    const std::span<const EventPtr> events = largestSerial();
    const NaturalCollator collator(icu::Locale("en_US"));
    // Argument 0 times the order the table starts with, argument 1 a sort by user and then by
    // machine.
    const UsageSortOrder order =
        state.range(0) == 0 ? initialUsageSortOrder()
                            : UsageSortOrder{{UsageRowField::user, SortDirection::forward},
                                             {UsageRowField::machine, SortDirection::forward}};
    std::size_t rows = 0;
    for (auto _ : state) {
        const auto result = usageRows(events, std::nullopt, order, corpus().now, collator);
        rows = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["events"] = static_cast<double>(events.size());
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_UsageRowsOneSerial)->Arg(0)->Arg(1)->ArgName("byUser")->Unit(benchmark::kMicrosecond);

// One period of a serial: the binary search leaves only the events that started in it.
void BM_UsageRowsOneSerialOneMonth(benchmark::State &state) {
    const std::span<const EventPtr> events = largestSerial();
    const NaturalCollator collator(icu::Locale("en_US"));
    // Day 200 to day 230 after the first start. With one start a minute, 43,200 events of all
    // serials fall in it, about 43 for an average serial.
    const DateInterval month{kFirstStart + 200 * 86400.0, kFirstStart + 230 * 86400.0};
    for (auto _ : state) {
        const auto result =
            usageRows(events, month, initialUsageSortOrder(), corpus().now, collator);
        benchmark::DoNotOptimize(result.data());
    }
}
BENCHMARK(BM_UsageRowsOneSerialOneMonth)->Unit(benchmark::kMicrosecond);

void BM_PointsAndPeakAllSerials(benchmark::State &state) {
    std::size_t points = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter reports the points of one pass and not a sum that
        // grows with the number of iterations.
        points = 0;
        for (const auto &events : corpus().bySerial) {
            // The qualified name is needed because the local variable points hides the function.
            const auto series = corvane::points(events, corpus().now);
            // This peak is computed from the events again, not from the series above; the next
            // benchmark reads it off the series instead.
            const int highest = peak(events);
            points += series.size();
            benchmark::DoNotOptimize(series.data());
            benchmark::DoNotOptimize(highest);
        }
    }
    state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_PointsAndPeakAllSerials)->Unit(benchmark::kMillisecond);

// The chart's cheaper path: the peak read off the series it has just made.
void BM_PointsThenPeakOfSeriesAllSerials(benchmark::State &state) {
    for (auto _ : state) {
        for (const auto &events : corpus().bySerial) {
            const auto series = corvane::points(events, corpus().now);
            benchmark::DoNotOptimize(peakOfSeries(series));
        }
    }
}
BENCHMARK(BM_PointsThenPeakOfSeriesAllSerials)->Unit(benchmark::kMillisecond);

void BM_PeakAllSerials(benchmark::State &state) {
    for (auto _ : state) {
        for (const auto &events : corpus().bySerial)
            benchmark::DoNotOptimize(peak(events));
    }
}
BENCHMARK(BM_PeakAllSerials)->Unit(benchmark::kMillisecond);

// The same number of deltas as above, in the order the events list them, sorted by a plain
// std::sort: serial by serial, and all at once.
std::vector<std::vector<Delta>> unsortedDeltas() {
    std::vector<std::vector<Delta>> result;
    for (const auto &events : corpus().bySerial) {
        std::vector<Delta> deltas;
        for (const EventPtr &event : events) {
            // A run adds one at its start and takes one away at its stop; an open run adds only
            // the first. A million events with 1,000 open give 1,999,000 deltas. Each stop
            // directly follows its own start, so it may come before a start with an earlier time.
            deltas.push_back(Delta{event->start(), +1});
            if (const auto stop = event->stop())
                deltas.push_back(Delta{*stop, -1});
        }
        result.push_back(std::move(deltas));
    }
    return result;
}

void BM_StdSortDeltasPerSerial(benchmark::State &state) {
    const auto source = unsortedDeltas();
    std::vector<Delta> scratch;
    std::size_t count = 0;
    for (auto _ : state) {
        count = 0;
        for (const auto &deltas : source) {
            // The copy restores the unsorted order, since sorting an already sorted vector would
            // measure something else. It is part of the measured time, but scratch keeps its
            // memory between rounds.
            scratch.assign(deltas.begin(), deltas.end());
            std::sort(scratch.begin(), scratch.end(),
                      [](const Delta &a, const Delta &b) { return a.time < b.time; });
            count += scratch.size();
            benchmark::DoNotOptimize(scratch.data());
        }
    }
    state.counters["deltas"] = static_cast<double>(count);
}
BENCHMARK(BM_StdSortDeltasPerSerial)->Unit(benchmark::kMillisecond);

void BM_StdSortDeltasAllAtOnce(benchmark::State &state) {
    std::vector<Delta> source;
    // Joins the lists before timing starts, so the loop sorts 1,999,000 deltas in one go instead
    // of about 1,999 at a time.
    for (const auto &deltas : unsortedDeltas())
        source.insert(source.end(), deltas.begin(), deltas.end());
    std::vector<Delta> scratch;
    for (auto _ : state) {
        scratch.assign(source.begin(), source.end());
        std::sort(scratch.begin(), scratch.end(),
                  [](const Delta &a, const Delta &b) { return a.time < b.time; });
        benchmark::DoNotOptimize(scratch.data());
    }
    state.counters["deltas"] = static_cast<double>(source.size());
}
BENCHMARK(BM_StdSortDeltasAllAtOnce)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize takes out the flags it knows; anything left over ends the program here, before
    // the events are built.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    corpus(); // made once, before any timing
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
