// The Usage tab over a store of a million events on 1,000 serials, with the unit Hours (the
// widest charts): building the tab, repainting one viewport of the chart area anywhere on
// its width, recomputing the charts after a change, and copying the picture of all charts.
#include "core/LicenseBrowser.h"
#include "core/ModelContainer.h"
#include "ui/usage/ChartStack.h"
#include "ui/usage/UsageChartArea.h"
#include "ui/usage/UsageCharts.h"
#include "ui/usage/UsageCopyJob.h"
#include "ui/usage/UsageView.h"

#include "BenchStore.h"
#include "WidgetBenchMain.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <fstream>
#include <memory>
#include <string>

using namespace corvane;
using namespace corvane::bench;

namespace {

// The largest resident size of the process so far, in megabytes.
double peakResidentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1000;
    }
    return 0;
}

// Forgets the peak so far, so the next reading is the peak of what follows.
void resetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// A shown Usage tab with the unit Hours, its clock an hour after the newest event.
struct ShownUsageTab {
    explicit ShownUsageTab(ModelContainer &store)
        : browser(store, [](const QString &) { return std::unique_ptr<ServiceBrowser>(); })
        , now(store.events().back()->start() + 3600)
        , view(browser, store,
               {[this] { return now; },
                CalendarContext(icu::Locale("en_US"), QStringLiteral("America/New_York"))}) {
        view.resize(800, 600);
        view.show();
        view.setTimeUnit(UsageTimeUnit::hours);
        QCoreApplication::processEvents();
        view.repaint();
    }

    UsageChartArea &area() { return *view.chartArea(); }

    LicenseBrowser browser;
    Instant now;
    UsageView view;
};

void BM_UsageTabBuildHours(benchmark::State &state) {
    ModelContainer *store = millionEventStore(QStringLiteral("usage-bench.sqlite"));
    if (!store) {
        state.SkipWithError("no store");
        return;
    }
    for (auto _ : state) {
        ShownUsageTab tab(*store);
        benchmark::DoNotOptimize(tab.area().chartWidth());
    }
}
BENCHMARK(BM_UsageTabBuildHours)->Unit(benchmark::kMillisecond)->Iterations(3);

// One full repaint of the viewport at places spread over the whole width and height.
void BM_UsageRepaintViewportHours(benchmark::State &state) {
    ModelContainer *store = millionEventStore(QStringLiteral("usage-bench.sqlite"));
    if (!store) {
        state.SkipWithError("no store");
        return;
    }
    ShownUsageTab tab(*store);
    QScrollBar *horizontal = tab.area().horizontalScrollBar();
    QScrollBar *vertical = tab.area().verticalScrollBar();
    int step = 0;
    for (auto _ : state) {
        ++step;
        horizontal->setValue(static_cast<int>(static_cast<qint64>(horizontal->maximum()) *
                                              ((step * 37) % 101) / 100));
        vertical->setValue(
            static_cast<int>(static_cast<qint64>(vertical->maximum()) * ((step * 53) % 101) / 100));
        tab.area().viewport()->repaint();
    }
    state.counters["canvasWidth"] = tab.area().canvasSize().width();
    state.counters["canvasHeight"] = tab.area().canvasSize().height();
    state.counters["charts"] = static_cast<double>(tab.area().charts()->charts.size());
}
BENCHMARK(BM_UsageRepaintViewportHours)->Unit(benchmark::kMillisecond)->Iterations(200);

// What one change of the store costs the tab: every series and peak, once.
void BM_UsageChartsOfAllSerials(benchmark::State &state) {
    ModelContainer *store = millionEventStore(QStringLiteral("usage-bench.sqlite"));
    if (!store) {
        state.SkipWithError("no store");
        return;
    }
    const Instant now = store->events().back()->start() + 3600;
    for (auto _ : state) {
        const UsageChartSet set = usage::chartSet(store->events(), UsageTimeUnit::hours, now);
        benchmark::DoNotOptimize(set.charts.size());
    }
}
BENCHMARK(BM_UsageChartsOfAllSerials)->Unit(benchmark::kMillisecond)->Iterations(5);

// One copy of an existing serial comes and goes: a run that starts and stops, `back` seconds
// before the tab's now; each call takes the next serial of a stride through all of them.
void recordOneCopy(ModelContainer &store, const ShownUsageTab &tab, int run, int back) {
    const Instant start = tab.now - back + run;
    const auto event = std::make_shared<LicenseEvent>(
        QString::number(100000 + (run * 37) % kSerials), QStringLiteral("machine-bench"),
        QStringLiteral("user-bench"), start, std::nullopt);
    store.insert(event);
    store.setStop(event, start + 60);
}

// What the tab does after one copy comes or goes: one run of an existing serial starts and
// stops, and the tab brings its charts up to date (as it does when control returns to the
// event loop). Painting them is BM_UsageRepaintViewportHours.
void BM_UsageRefreshAfterOneCopy(benchmark::State &state) {
    ModelContainer *store = millionEventStore(QStringLiteral("usage-bench.sqlite"));
    if (!store) {
        state.SkipWithError("no store");
        return;
    }
    ShownUsageTab tab(*store);
    int run = 0;
    for (auto _ : state) {
        recordOneCopy(*store, tab, run++, 600);
        benchmark::DoNotOptimize(tab.area().charts());
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["charts"] = static_cast<double>(tab.area().charts()->charts.size());
}
BENCHMARK(BM_UsageRefreshAfterOneCopy)->Unit(benchmark::kMillisecond)->Iterations(50);

// The same with the repaint of the viewport that follows: everything the window does for
// one copy that comes or goes, as it does it.
void BM_UsageRefreshAndRepaintAfterOneCopy(benchmark::State &state) {
    ModelContainer *store = millionEventStore(QStringLiteral("usage-bench.sqlite"));
    if (!store) {
        state.SkipWithError("no store");
        return;
    }
    ShownUsageTab tab(*store);
    int run = 0;
    for (auto _ : state) {
        recordOneCopy(*store, tab, run++, 900);
        // The refresh the change queued, then the paint it asks for.
        tab.area().viewport()->repaint();
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UsageRefreshAndRepaintAfterOneCopy)->Unit(benchmark::kMillisecond)->Iterations(50);

// The figures under and above the charts in view (6 of them) the first time they are painted
// after a change, the cache of the new chart set empty: the coverage of each chart's recorded
// time (the domain without a thousand stretches nobody watched), its over-use against its
// seats, the caption and the coverage line.
void BM_UsageCoverageOfChartsInView(benchmark::State &state) {
    ModelContainer *store = millionEventStore(QStringLiteral("usage-bench.sqlite"));
    if (!store) {
        state.SkipWithError("no store");
        return;
    }
    const Instant now = store->events().back()->start() + 3600;
    constexpr qsizetype kInView = 6;
    UsageChartSet computed = usage::chartSet(store->events(), UsageTimeUnit::hours, now);
    for (qsizetype chart = 0; chart < kInView; ++chart)
        computed.charts[static_cast<std::size_t>(chart)].seats = 2;
    constexpr int kUnwatched = 1000;
    const double pitch = computed.domain.length() / kUnwatched;
    for (int i = 0; i < kUnwatched; ++i) {
        const Instant from = computed.domain.lowerBound + i * pitch;
        computed.unwatched.emplace_back(from, from + pitch / 4);
    }
    const auto set = std::make_shared<const UsageChartSet>(std::move(computed));
    const CalendarContext calendar(icu::Locale("en_US"), QStringLiteral("America/New_York"));
    std::size_t steps = 0;
    for (qsizetype chart = 0; chart < kInView; ++chart)
        steps += set->charts[static_cast<std::size_t>(chart)].steps.size();
    for (auto _ : state) {
        // A new stack, as the tab makes for every new chart set: no figures kept.
        auto stack =
            std::make_unique<ChartStack>(set, ChartStyle::print(), kScreenChartMetrics, calendar);
        for (qsizetype chart = 0; chart < kInView; ++chart) {
            benchmark::DoNotOptimize(stack->caption(chart));
            benchmark::DoNotOptimize(stack->coverageLine(chart).text());
        }
        state.PauseTiming();
        stack.reset();
        state.ResumeTiming();
    }
    state.counters["stepsInView"] = static_cast<double>(steps);
}
BENCHMARK(BM_UsageCoverageOfChartsInView)->Unit(benchmark::kMillisecond)->Iterations(50);

// The seats of a chart in view change (as from the header, or another monitor): the tab
// computes that chart again and repaints the viewport, whose charts' figures are computed
// afresh for the new chart set (the store's write left out).
void BM_UsageRefreshAndRepaintAfterSeats(benchmark::State &state) {
    ModelContainer *store = millionEventStore(QStringLiteral("usage-bench.sqlite"));
    if (!store) {
        state.SkipWithError("no store");
        return;
    }
    ShownUsageTab tab(*store);
    tab.area().verticalScrollBar()->setValue(0);
    const QString serial = tab.area().charts()->charts.front().serial;
    int round = 0;
    for (auto _ : state) {
        // The store's own write is not the tab's work.
        state.PauseTiming();
        store->setSeats(serial, 1 + round++ % 3, tab.now);
        state.ResumeTiming();
        tab.view.bringUpToDate();
        tab.area().viewport()->repaint();
    }
    store->setSeats(serial, std::nullopt, tab.now);
}
BENCHMARK(BM_UsageRefreshAndRepaintAfterSeats)->Unit(benchmark::kMillisecond)->Iterations(50);

// The copy command: all 1,000 charts rendered 720 points wide into one picture on the
// clipboard, and the longest the window waited for its events meanwhile.
void BM_UsageCopyPictureHours(benchmark::State &state) {
    ModelContainer *store = millionEventStore(QStringLiteral("usage-bench.sqlite"));
    if (!store) {
        state.SkipWithError("no store");
        return;
    }
    ShownUsageTab tab(*store);
    const double before = residentMegabytes();
    resetPeakResident();
    qint64 longestStretch = 0;
    for (auto _ : state) {
        tab.view.copy();
        // A long copy goes on in steps between the window's events; a fine timer sees how
        // long the window waits between two looks at them.
        if (auto *job = tab.view.findChild<UsageCopyJob *>()) {
            QEventLoop loop;
            QObject::connect(job, &UsageCopyJob::finished, &loop, &QEventLoop::quit);
            QElapsedTimer sinceTick;
            QTimer ticks;
            ticks.setInterval(1);
            QObject::connect(&ticks, &QTimer::timeout, &loop, [&] {
                longestStretch = std::max(longestStretch, sinceTick.restart());
            });
            sinceTick.start();
            ticks.start();
            loop.exec();
        }
        benchmark::DoNotOptimize(QGuiApplication::clipboard()->mimeData());
    }
    const QImage image = QGuiApplication::clipboard()->image();
    state.counters["imageWidthPx"] = image.width();
    state.counters["imageHeightPx"] = image.height();
    state.counters["residentBeforeMB"] = before;
    state.counters["peakResidentMB"] = peakResidentMegabytes();
    state.counters["longestStretchMs"] = static_cast<double>(longestStretch);
}
BENCHMARK(BM_UsageCopyPictureHours)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

CORVANE_WIDGET_BENCHMARK_MAIN()
