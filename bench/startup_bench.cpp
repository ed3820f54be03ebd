// Start-up with a million stored events: from opening the store to the first painted window,
// against opening and loading the store alone.
#include "app/MainWindow.h"
#include "app/MonitorShell.h"
#include "core/LicenseBrowser.h"
#include "core/ModelContainer.h"

#include "BenchStore.h"
#include "WidgetBenchMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <benchmark/benchmark.h>

using namespace corvane;
using namespace corvane::bench;

namespace {

// Times opening and loading a large store, once alone and once on the way to a painted main
// window, so the difference shows what the browser, the shell and the window add. The browser gets
// a NoBrowser that never calls its handlers, which keeps network discovery out of the figures.
// FirstPaint watches the window and ends the wait for it.
class NoBrowser final : public ServiceBrowser {
public:
    void start(StateHandler, ResultsHandler) override {}
    void cancel() override {}
};

// Notes the window's first paint.
class FirstPaint final : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject *watched, QEvent *event) override {
        // The flag is set as the paint event arrives; the base class then lets it through, so the
        // window still paints.
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

void BM_OpenAndLoadStore(benchmark::State &state) {
    // The file is prepared before the loop, so making it is not timed.
    const QString path = storeWith(kEvents);
    for (auto _ : state) {
        QString error;
        auto store = ModelContainer::open(path, &error);
        if (!store) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        benchmark::DoNotOptimize(store->events().size());
    }
}
BENCHMARK(BM_OpenAndLoadStore)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StartUpToFirstPaintedWindow(benchmark::State &state) {
    const QString path = storeWith(kEvents);
    const double before = residentMegabytes();
    double after = 0;
    for (auto _ : state) {
        QString error;
        auto store = ModelContainer::open(path, &error);
        if (!store) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        LicenseBrowser browser(*store,
                               [](const QString &) { return std::make_unique<NoBrowser>(); });
        MonitorShell shell(browser, *store);
        FirstPaint paint;
        MainWindow *window = shell.openWindow();
        window->installEventFilter(&paint);
        // Each round handles events for up to 5 milliseconds. Only a paint ends the loop, so the
        // platform has to show the window.
        while (!paint.painted)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        after = residentMegabytes();
        // Shutting the shell down is not part of starting up, so the clock stands still for it.
        state.PauseTiming();
        window->removeEventFilter(&paint);
        shell.shutDown();
        state.ResumeTiming();
    }
    state.counters["rss_before_MB"] = before;
    state.counters["rss_window_MB"] = after;
}
BENCHMARK(BM_StartUpToFirstPaintedWindow)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

CORVANE_WIDGET_BENCHMARK_MAIN()
