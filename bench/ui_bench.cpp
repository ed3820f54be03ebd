// The Events tab over a store of a million events: building it, and one event inserted or
// stopped including the view's update. The Current tab with a few hundred copies listed.
#include "core/EventQuery.h"
#include "core/LicenseBrowser.h"
#include "core/ModelContainer.h"
#include "ui/current/CurrentView.h"
#include "ui/events/EventsTableModel.h"
#include "ui/events/EventsView.h"

#include "BenchStore.h"
#include "WidgetBenchMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QTableView>
#include <benchmark/benchmark.h>
#include <memory>

using namespace corvane;
using namespace corvane::bench;

namespace {

// Times the Events tab and the Current tab as a user would wait for them, with layout and painting
// included. The views get a fixed clock, locale and time zone from here, so what they show does
// not depend on the machine's settings. After each change the benchmarks process the pending
// events and then repaint the viewport, which pulls work that Qt would put off into the measured
// time. The Events benchmarks name the same store file, while the Current one starts from an empty
// store.
ViewEnvironment benchEnvironment() {
    return {[] { return 1.7e9; }, CalendarContext(icu::Locale("en_US"), QStringLiteral("UTC"))};
}

// Lets the view run its delayed layout and paints what is on screen.
void updateView(EventsView &view) {
    // The order matters: the pending layout runs first, then repaint paints at once. A call to
    // update would only queue the paint, and it could fall outside the iteration being timed.
    QCoreApplication::processEvents();
    view.table()->viewport()->repaint();
}

void BM_EventsTabBuildMillion(benchmark::State &state) {
    ModelContainer *store = millionEventStore(QStringLiteral("ui-bench.sqlite"));
    if (!store) {
        state.SkipWithError("no store");
        return;
    }
    for (auto _ : state) {
        // The view lives for one iteration, so every round builds the tab from nothing.
        EventsView view(*store, benchEnvironment());
        view.resize(700, 500);
        view.show();
        updateView(view);
        benchmark::DoNotOptimize(view.model()->rowCount());
    }
    state.counters["rows"] = static_cast<double>(store->events().size());
}
BENCHMARK(BM_EventsTabBuildMillion)->Unit(benchmark::kMillisecond)->Iterations(5);

// A shown Events tab over the store, and what it must never do on an ordinary change.
struct ShownEventsTab {
    explicit ShownEventsTab(ModelContainer &store)
        : view(store, benchEnvironment()) {
        // Connected once the view exists, so a reset while it is being built does not count, but
        // one during the first show does. Signals for single rows or cells are not counted. The
        // lambdas hold this, so the struct must stay where it was made.
        QObject::connect(view.model(), &QAbstractItemModel::modelReset, &view,
                         [this] { ++rebuilds; });
        QObject::connect(view.model(), &QAbstractItemModel::layoutChanged, &view,
                         [this] { ++rebuilds; });
        view.resize(700, 500);
        view.show();
        updateView(view);
    }
    bool rebuilt() const { return rebuilds != 0; }

    EventsView view;
    int rebuilds = 0;
};

void BM_EventsTabOneEventInserted(benchmark::State &state) {
    ModelContainer *store = millionEventStore(QStringLiteral("ui-bench.sqlite"));
    if (!store) {
        state.SkipWithError("no store");
        return;
    }
    ShownEventsTab tab(*store);
    // Starting at the newest event and adding 30 seconds each time makes every inserted event the
    // newest. The 200 iterations use the serials 900000 to 900199 and end 6,000 seconds later.
    Instant start = store->events().back()->start();
    int serial = 0;
    for (auto _ : state) {
        start += 30;
        store->insert(std::make_shared<LicenseEvent>(QString::number(900000 + serial++ % 1000),
                                                     QStringLiteral("bench-machine"),
                                                     QStringLiteral("bench-user"), start));
        updateView(tab.view);
    }
    // One reset or layout change is enough to fail the benchmark, so a fast figure cannot hide
    // that the model was rebuilt instead of gaining one row.
    if (tab.rebuilt())
        state.SkipWithError("an insert rebuilt the model");
    state.counters["rows"] = static_cast<double>(tab.view.model()->rowCount());
}
BENCHMARK(BM_EventsTabOneEventInserted)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_EventsTabOneEventStopped(benchmark::State &state) {
    ModelContainer *store = millionEventStore(QStringLiteral("ui-bench.sqlite"));
    if (!store) {
        state.SkipWithError("no store");
        return;
    }
    ShownEventsTab tab(*store);
    // The newest event, on screen at the top: its stop changes every iteration.
    const EventPtr event = store->events().back();
    // The first stop is a minute after the start and the 200th is 12,000 seconds after it, so no
    // iteration sets the value already there.
    Instant stop = event->start();
    for (auto _ : state) {
        stop += 60;
        store->setStop(event, stop);
        updateView(tab.view);
    }
    if (tab.rebuilt())
        state.SkipWithError("a stop rebuilt the model");
    state.counters["rows"] = static_cast<double>(tab.view.model()->rowCount());
}
BENCHMARK(BM_EventsTabOneEventStopped)->Unit(benchmark::kMicrosecond)->Iterations(200);

class NoBrowser final : public ServiceBrowser {
public:
    void start(StateHandler, ResultsHandler) override {}
    void cancel() override {}
};

// The names depend only on i, so a longer list begins with the whole of a shorter one. The list of
// 501 is the list of 500 plus "600 (user-500 on host-3)", and switching between them changes
// exactly one copy.
BrowseResults copiesOnTheNetwork(int count) {
    BrowseResults results;
    for (int i = 0; i < count; ++i)
        results.push_back({BrowseResult::Endpoint::Service,
                           QStringLiteral("%1 (user-%2 on host-%3)").arg(100 + i).arg(i).arg(i % 7),
                           QStringLiteral("_corvane._tcp"), QStringLiteral("local")});
    return results;
}

// One copy joins or leaves while 500 are listed: the browser's handling, the list's new
// rows, their layout and the repaint of what is on screen.
void BM_CurrentTabOneCopyOfFiveHundredChanges(benchmark::State &state) {
    const QString path = QDir(benchFolder()).filePath(QStringLiteral("ui-bench-current.sqlite"));
    // The empty suffix removes the database itself, the others SQLite's side files, so no events
    // from an earlier run are loaded.
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
    QString error;
    auto store = ModelContainer::open(path, &error, {.flushToDisk = false});
    if (!store) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    Instant now = 1.7e9;
    LicenseBrowserEnvironment environment;
    // The clock reads now by reference, so adding to now in the loop moves the browser's time. now
    // is declared before the browser and therefore outlives it.
    environment.clock = [&now] { return now; };
    environment.log = nullptr;
    LicenseBrowser browser(
        *store, [](const QString &) { return std::make_unique<NoBrowser>(); }, environment);
    CurrentView view(browser, benchEnvironment());
    view.resize(520, 380);
    view.show();

    const BrowseResults fiveHundred = copiesOnTheNetwork(500);
    const BrowseResults fiveHundredAndOne = copiesOnTheNetwork(501);
    // Lists the 500 copies and lets the view lay them out before timing, so the first iteration
    // handles one new copy only.
    browser.handleBrowseResults(fiveHundred);
    QCoreApplication::processEvents();
    bool more = false;
    for (auto _ : state) {
        now += 1;
        // Flipped before use, so the first iteration lists 501 copies and the second 500. The 50
        // iterations end on 500.
        more = !more;
        browser.handleBrowseResults(more ? fiveHundredAndOne : fiveHundred);
        QCoreApplication::processEvents();
        view.list()->viewport()->repaint();
    }
    state.counters["listed"] = static_cast<double>(browser.licenses().size());
}
BENCHMARK(BM_CurrentTabOneCopyOfFiveHundredChanges)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

CORVANE_WIDGET_BENCHMARK_MAIN()
