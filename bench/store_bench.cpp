// The event store and the browser's result handling on a store of a million events.
#include "core/LicenseBrowser.h"
#include "core/ModelContainer.h"

#include "BenchStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <benchmark/benchmark.h>
#include <cstdlib>

using namespace corvane;
using namespace corvane::bench;

namespace {

// Times the event store and the browser on top of it: opening and loading, a full read by the
// sqlite3 shell for comparison, handling a changed result set, and saving a single change. Each
// benchmark gets its file from storeWith before timing starts, and the result-set one works on its
// own copy of that file. A failure to open, save or run the shell marks the benchmark as skipped
// with an error, so no figure is reported for it.
void BM_OpenAndLoadStore(benchmark::State &state) {
    const QString path = storeWith(kEvents);
    const double before = residentMegabytes();
    double loaded = 0;
    for (auto _ : state) {
        QString error;
        auto store = ModelContainer::open(path, &error);
        if (!store) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        benchmark::DoNotOptimize(store->events().size());
        loaded = residentMegabytes();
    }
    state.counters["rss_before_MB"] = before;
    state.counters["rss_loaded_MB"] = loaded;
}
BENCHMARK(BM_OpenAndLoadStore)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same table read in full by the sqlite3 shell, the yardstick for loading.
void BM_Sqlite3ShellFullScan(benchmark::State &state) {
    const QString path = storeWith(kEvents);
    // The rows go to /dev/null, so no terminal slows the reading. The time includes starting a
    // shell and the sqlite3 process in every iteration.
    const std::string command =
        "sqlite3 '" + path.toStdString() + "' 'SELECT * FROM LicenseEvent' > /dev/null";
    for (auto _ : state) {
        // A missing sqlite3 program also ends here, as the shell then returns a status other than
        // zero.
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("the sqlite3 shell failed");
            return;
        }
    }
}
BENCHMARK(BM_Sqlite3ShellFullScan)->Unit(benchmark::kMillisecond)->Iterations(3);

// Neither handler is ever called, so the browser sees only the result sets that the benchmark
// passes to handleBrowseResults.
class NoBrowser final : public ServiceBrowser {
public:
    void start(StateHandler, ResultsHandler) override {}
    void cancel() override {}
};

// The user number is i itself, so all names differ even where serials and hosts repeat. For i = 98
// the host is 98 % 97, which gives "user-98 on host-1".
BrowseResults resultSet(int count) {
    BrowseResults results;
    results.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        results.push_back({BrowseResult::Endpoint::Service,
                           QStringLiteral("%1 (user-%2 on host-%3)")
                               .arg(100000 + i % kSerials)
                               .arg(i)
                               .arg(i % 97),
                           QStringLiteral("_corvane._tcp"), QStringLiteral("local")});
    return results;
}

// One result set that adds or removes one copy while 10,000 are listed, without the
// disk's flush (the save still writes the change to the file).
void BM_ResultSetAddsOrRemovesOneCopy(benchmark::State &state) {
    const QString path = storeWith(kEvents);
    const QString copy = QDir(benchFolder()).filePath(QStringLiteral("result-set.sqlite"));
    // QFile::copy does not overwrite, so the copy of an earlier run has to go first. Its -wal and
    // -shm files go too, because SQLite would take them as belonging to the new copy.
    QFile::remove(copy);
    QFile::remove(copy + QStringLiteral("-wal"));
    QFile::remove(copy + QStringLiteral("-shm"));
    QFile::copy(path, copy);
    QString error;
    // Argument 0 opens the store without the flush to disk, argument 1 with it.
    auto store = ModelContainer::open(copy, &error, {.flushToDisk = state.range(0) != 0});
    if (!store) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    LicenseBrowser browser(*store, [](const QString &) { return std::make_unique<NoBrowser>(); });
    const BrowseResults listed = resultSet(kListed);
    BrowseResults plusOne = listed;
    plusOne.push_back({BrowseResult::Endpoint::Service, QStringLiteral("999 (newcomer on Box)"),
                       QStringLiteral("_corvane._tcp"), QStringLiteral("local")});
    // Handles the full list once before timing. Without this the first iteration would add all the
    // listed copies instead of one.
    browser.handleBrowseResults(listed);

    bool add = true;
    for (auto _ : state) {
        // The sets alternate, starting with plusOne, so each call differs from the one before by
        // the newcomer alone.
        browser.handleBrowseResults(add ? plusOne : listed);
        add = !add;
    }
    state.counters["listed"] = static_cast<double>(browser.licenses().size());
    state.counters["events"] = static_cast<double>(store->events().size());
}
BENCHMARK(BM_ResultSetAddsOrRemovesOneCopy)
    ->ArgName("flush")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

// Saving one change costs the same whatever the store's size.
void BM_SaveOneChange(benchmark::State &state) {
    const QString path = storeWith(static_cast<int>(state.range(0)));
    QString error;
    auto store = ModelContainer::open(path, &error, {.flushToDisk = false});
    if (!store) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    const auto event = std::make_shared<LicenseEvent>(QStringLiteral("1"), QStringLiteral("m"),
                                                      QStringLiteral("u"), 2e9);
    // The event is inserted and saved before the loop, so each iteration saves only a changed
    // stop.
    store->insert(event);
    store->save();
    Instant stop = 2e9;
    for (auto _ : state) {
        // The stop grows by a second each time, 2e9 + 1 and then 2e9 + 2, so there is a real
        // change to save in every iteration.
        store->setStop(event, stop += 1);
        if (!store->save(&error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
    }
}
BENCHMARK(BM_SaveOneChange)
    ->ArgName("events")
    ->Arg(1'000)
    ->Arg(100'000)
    ->Arg(kEvents)
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    // A core application is enough, since nothing here creates a widget.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
