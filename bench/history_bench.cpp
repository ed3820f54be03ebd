// The History tab over a store of a million events on 1,000 serials: the redraw after the
// user picks another serial or another period, and after one event is recorded, each
// including the repaint of the shown tab.
#include "core/LicenseBrowser.h"
#include "core/ModelContainer.h"
#include "ui/history/HistoryTableModel.h"
#include "ui/history/HistoryView.h"

#include "BenchStore.h"
#include "WidgetBenchMain.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <memory>

using namespace corvane;
using namespace corvane::bench;

namespace {

// A shown History tab, its clock an hour after the newest event, browsing never started.
struct ShownHistoryTab {
    explicit ShownHistoryTab(ModelContainer &store)
        : browser(store, [](const QString &) { return std::unique_ptr<ServiceBrowser>(); })
        , now(store.events().back()->start() + 3600)
        , view(browser, store,
               {[this] { return now; },
                CalendarContext(icu::Locale("en_US"), QStringLiteral("America/New_York"))}) {
        view.resize(700, 500);
        view.show();
        update();
    }

    // Lets the tab run its delayed layout and paints it.
    void update() {
        QCoreApplication::processEvents();
        view.repaint();
    }

    LicenseBrowser browser;
    Instant now;
    HistoryView view;
};

void BM_HistorySerialChange(benchmark::State &state) {
    ModelContainer *store = millionEventStore(QStringLiteral("history-bench.sqlite"));
    if (!store) {
        state.SkipWithError("no store");
        return;
    }
    ShownHistoryTab tab(*store);
    QComboBox *serials = tab.view.serialMenu();
    const int count = serials->count();
    int next = 0;
    for (auto _ : state) {
        next = (next + 389) % count; // far apart in the list, every serial in turn
        Q_EMIT serials->activated(next);
        tab.update();
    }
    state.counters["serials"] = count;
    state.counters["rows"] = tab.view.model()->rowCount();
    state.counters["events_of_serial"] =
        static_cast<double>(store->eventsOfSerial(*tab.view.viewModel().selectedSerial()).size());
}
BENCHMARK(BM_HistorySerialChange)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_HistoryPeriodChange(benchmark::State &state) {
    ModelContainer *store = millionEventStore(QStringLiteral("history-bench.sqlite"));
    if (!store) {
        state.SkipWithError("no store");
        return;
    }
    ShownHistoryTab tab(*store);
    QComboBox *ranges = tab.view.rangeMenu();
    int next = 0;
    for (auto _ : state) {
        // Every range in turn, the separator skipped: This Week, ..., Year, Month, Week.
        do {
            next = (next + 1) % ranges->count();
        } while (!ranges->itemData(next).isValid());
        Q_EMIT ranges->activated(next);
        tab.update();
    }
    state.counters["rows"] = tab.view.model()->rowCount();
}
BENCHMARK(BM_HistoryPeriodChange)->Unit(benchmark::kMillisecond)->Iterations(140);

// The view model's part of a serial change: everything shown, without the widgets.
void BM_HistoryScreenOfAnotherSerial(benchmark::State &state) {
    ModelContainer *store = millionEventStore(QStringLiteral("history-bench.sqlite"));
    if (!store) {
        state.SkipWithError("no store");
        return;
    }
    const Instant now = store->events().back()->start() + 3600;
    HistoryViewModel model(
        *store, {[now] { return now; },
                 CalendarContext(icu::Locale("en_US"), QStringLiteral("America/New_York"))});
    model.selectInitialSerial();
    const std::vector<QString> serials = model.availableSerials();
    std::size_t next = 0;
    for (auto _ : state) {
        next = (next + 389) % serials.size();
        model.setSelectedSerial(serials[next]);
        benchmark::DoNotOptimize(model.screen());
    }
}
BENCHMARK(BM_HistoryScreenOfAnotherSerial)->Unit(benchmark::kMillisecond)->Iterations(100);

// The calendar and date formats each computation builds afresh.
void BM_HistoryPeriodsBuilt(benchmark::State &state) {
    const CalendarContext context(icu::Locale("en_US"), QStringLiteral("America/New_York"));
    for (auto _ : state)
        benchmark::DoNotOptimize(HistoryPeriods(context, [] { return 1.7e9; }));
}
BENCHMARK(BM_HistoryPeriodsBuilt)->Unit(benchmark::kMicrosecond);

void BM_HistoryOneEventRecorded(benchmark::State &state) {
    ModelContainer *store = millionEventStore(QStringLiteral("history-bench.sqlite"));
    if (!store) {
        state.SkipWithError("no store");
        return;
    }
    ShownHistoryTab tab(*store);
    const QString serial = *tab.view.viewModel().selectedSerial();
    Instant start = store->events().back()->start();
    for (auto _ : state) {
        start += 1;
        store->insert(std::make_shared<LicenseEvent>(serial, QStringLiteral("bench-machine"),
                                                     QStringLiteral("bench-user"), start));
        tab.update();
    }
    state.counters["rows"] = tab.view.model()->rowCount();
}
BENCHMARK(BM_HistoryOneEventRecorded)->Unit(benchmark::kMillisecond)->Iterations(100);

} // namespace

CORVANE_WIDGET_BENCHMARK_MAIN()
