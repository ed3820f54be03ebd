// The shared history against a PostgreSQL server this program starts for itself (a private
// cluster on a Unix socket in a temporary folder):
//  - how soon a change recorded on one monitor is in another monitor's store;
//  - the first sync of a million events into an empty store, next to loading the same
//    events from the local file;
//  - recording copies coming and going with the mirror on, next to the same work without it;
//  - a push of many runs of one copy onto a short and a long history of that copy.
// Where no PostgreSQL server binaries are installed it says so and exits 0.
#include "core/LicenseBrowser.h"
#include "core/ModelContainer.h"
#include "core/StoreMirror.h"
#include "platform/icu/NaturalCollator.h"

#include "BenchStore.h"
#include "FakeServiceBrowser.h"
#include "PostgresServer.h"
#include "TempDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <sys/resource.h>
#include <vector>

using namespace corvane;
using namespace corvane::bench;
using Steady = std::chrono::steady_clock;

namespace {

PostgresServer *server = nullptr;

constexpr int kLatencySamples = 200;
constexpr int kSteadyResultSets = 10'000;
constexpr int kSteadyListed = 50;

double secondsBetween(Steady::time_point a, Steady::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Memory freed by an earlier benchmark goes back to the system first, so that the next
// one's growth shows in the resident size rather than reusing it.
double residentAfterTrim() {
    malloc_trim(0);
    return residentMegabytes();
}

double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The processor time the server process that serves a role's monitor has used so far.
double serverProcessorSeconds(const QString &role) {
    const QString pid =
        server->value(QStringLiteral("SELECT pid FROM pg_stat_activity WHERE usename = '%1' AND "
                                     "application_name = 'CorvaneLicenseMonitor'")
                          .arg(role));
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid.isEmpty() || !stat.open(QIODevice::ReadOnly))
        return -1;
    // Fields 14 and 15 (user and system time in clock ticks), after the command's ')'.
    const QByteArray text = stat.readAll();
    const auto fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

double peakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1e3; // kilobytes on Linux
}

// The longest the event loop went without turning: a timer due every millisecond notes how
// late each of its turns came. Everything on the main thread counts (the mirror's reading of a
// batch as well as the store's merging). On a busy machine the wall-clock gap also holds the
// time the thread waited for a processor, so the main thread's processor time between two
// turns is noted too: on a quiet machine the two are the same.
class StretchProbe {
public:
    StretchProbe() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const auto now = Steady::now();
            const double cpu = threadProcessorSeconds();
            m_longest = std::max(m_longest, secondsBetween(m_last, now));
            m_longestCpu = std::max(m_longestCpu, cpu - m_lastCpu);
            m_last = now;
            m_lastCpu = cpu;
        });
        m_last = Steady::now();
        m_lastCpu = threadProcessorSeconds();
        m_timer.start();
    }
    double longestMs() const { return m_longest * 1e3; }
    double longestCpuMs() const { return m_longestCpu * 1e3; }

private:
    static double threadProcessorSeconds() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    }

    QTimer m_timer;
    Steady::time_point m_last;
    double m_lastCpu = 0;
    double m_longest = 0;
    double m_longestCpu = 0;
};

// Runs the event loop, sleeping until something happens, until the condition holds or the
// time is up. A ticker wakes the loop now and then so the time limit is seen.
template <typename Condition, typename EachTurn>
bool runUntil(Condition condition, EachTurn eachTurn, int milliseconds = 120000) {
    QTimer ticker;
    ticker.start(20);
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        eachTurn();
    }
    return true;
}
template <typename Condition> bool runUntil(Condition condition, int milliseconds = 120000) {
    return runUntil(
        condition, [] {}, milliseconds);
}

// Creates a login role of its own for one run, so no history of an earlier run is shared.
QString freshRole(const char *stem) {
    static int serial = 0;
    const QString role = QStringLiteral("%1_%2").arg(QLatin1StringView(stem)).arg(++serial);
    server->psql(QStringLiteral("CREATE ROLE %1 LOGIN").arg(role), QStringLiteral("postgres"),
                 QStringLiteral("postgres"));
    return role;
}

// One monitor: a store in a temporary file, a browser fed by the benchmark, a pinned clock,
// and, when a role is given, a mirror to this program's server as that role.
class Recorder {
public:
    explicit Recorder(const std::optional<QString> &role, bool flushToDisk = true) {
        QString error;
        store = ModelContainer::open(m_dir.path(QStringLiteral("LicenseEvents.sqlite")), &error,
                                     {.flushToDisk = flushToDisk});
        if (!store) {
            std::fprintf(stderr, "cannot open a store: %s\n", qPrintable(error));
            return;
        }
        LicenseBrowserEnvironment environment;
        environment.clock = [this] { return now; };
        environment.collator = std::make_shared<NaturalCollator>(icu::Locale("en_US"));
        environment.log = &storeLog;
        browser = std::make_unique<LicenseBrowser>(*store, browsers.factory(), environment);
        if (role) {
            StoreMirrorOptions options;
            options.parameters = {{QByteArrayLiteral("user"), role->toUtf8()}};
            options.firstRetryMs = 50;
            options.longestRetryMs = 200;
            options.log = &mirrorLog;
            mirror = std::make_unique<StoreMirror>(*store, options);
            QObject::connect(mirror.get(), &StoreMirror::inStep, mirror.get(),
                             [this] { ++inSteps; });
        }
        browser->startBrowsing();
        browsers.state(BrowserState::Kind::Ready);
        if (mirror)
            mirror->start();
    }

    bool ok() const { return store && browser; }

    // Everything saved here has reached the server (and the last exchange has ended).
    bool inStep() {
        return !mirror || (inSteps > 0 && mirror->isInStep() && store->outgoingChanges(1).empty());
    }

    Instant now = 1'700'000'000.0;
    std::ostringstream storeLog;
    std::ostringstream mirrorLog;
    int inSteps = 0;

private:
    TempDir m_dir;

public:
    std::unique_ptr<ModelContainer> store;
    FakeBrowsers browsers;
    std::unique_ptr<LicenseBrowser> browser;
    std::unique_ptr<StoreMirror> mirror;
};

double percentile(std::vector<double> samples, double fraction) {
    std::sort(samples.begin(), samples.end());
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * double(samples.size())));
    return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

// Monitor A records a copy appearing, or the copy's stop, and saves; the sample ends when
// monitor B's store announces it. Both monitors are in step before every sample.
void BM_ChangeSeenByAnotherMonitor(benchmark::State &state) {
    const QString role = freshRole("latency");
    Recorder a(role);
    Recorder b(role);
    if (!a.ok() || !b.ok() || !runUntil([&] { return a.inStep() && b.inStep(); }, 30000)) {
        state.SkipWithError("the monitors did not reach the server");
        return;
    }
    std::vector<double> samples;
    samples.reserve(kLatencySamples);
    std::optional<Steady::time_point> seenAt;
    QString expected; // the serial number whose change B waits for
    const auto onChange = [&](const EventPtr &event, qsizetype) {
        if (!seenAt && event->serialNumber() == expected)
            seenAt = Steady::now();
    };
    QObject::connect(b.store.get(), &ModelContainer::eventInserted, b.store.get(), onChange);
    QObject::connect(b.store.get(), &ModelContainer::eventChanged, b.store.get(), onChange);

    for (auto _ : state) {
        for (int i = 0; i < kLatencySamples; ++i) {
            const bool appears = i % 2 == 0;
            const int copy = i / 2;
            expected = QString::number(500000 + copy);
            a.now += 1;
            seenAt.reset();
            const auto start = Steady::now();
            a.browsers.results(
                appears ? std::vector<QString>{QStringLiteral("%1 (u on m)").arg(expected)}
                        : std::vector<QString>{});
            if (!runUntil([&] { return seenAt.has_value(); }, 30000)) {
                state.SkipWithError("monitor B never heard of the change");
                return;
            }
            samples.push_back(secondsBetween(start, *seenAt) * 1e3);
            runUntil([&] { return a.inStep() && b.inStep(); }, 30000);
            QCoreApplication::processEvents(); // a notification that came late
        }
    }
    const double median = percentile(samples, 0.5);
    const double p99 = percentile(samples, 0.99);
    state.counters["median_ms"] = median;
    state.counters["p99_ms"] = p99;
    state.counters["max_ms"] = *std::max_element(samples.begin(), samples.end());
    state.counters["samples"] = static_cast<double>(samples.size());
    std::printf("change seen by another monitor: median %.2f ms, p99 %.2f ms over %zu samples "
                "(budget: median <= 100 ms)\n",
                median, p99, samples.size());
}
BENCHMARK(BM_ChangeSeenByAnotherMonitor)->Iterations(1)->Unit(benchmark::kMillisecond);

// A push of 5,000 new runs of one copy (a monitor sending a long history for the first time)
// onto a shared history that already holds `existing` earlier runs of that copy: each run
// written is merged with the runs of its copy it overlaps, which must not cost more the longer
// the copy's history. Timed by the server's own clock, without the client's start-up.
void BM_PushOntoTheHistoryOfOneCopy(benchmark::State &state) {
    const auto existing = state.range(0);
    const QString role = freshRole("pusher");
    constexpr int kPushed = 5'000;
    if (existing > 0 &&
        !server->psql(QStringLiteral("INSERT INTO corvane.license_event (id, \"serialNumber\", "
                                     "machine, \"user\", start, stop) SELECT gen_random_uuid(), "
                                     "'1', 'm', 'u', 1e9 + i * 7200, 1e9 + i * 7200 + 3600 FROM "
                                     "generate_series(0, %1) AS i")
                          .arg(existing - 1),
                      role)) {
        state.SkipWithError("the server could not be filled");
        return;
    }
    server->psql(QStringLiteral("VACUUM ANALYZE corvane.license_event"));
    for (auto _ : state) {
        // Started after what is there, an hour apart, every other one overlapping the one
        // before: half of them are merged.
        const QString seconds = server->value(
            QStringLiteral("SELECT set_config('bench.t0', clock_timestamp()::text, false); "
                           "SELECT count(*) FROM corvane.push_events((SELECT jsonb_agg("
                           "jsonb_build_object('id', gen_random_uuid(), 'serialNumber', '1', "
                           "'machine', 'm', 'user', 'u', 'start', 1e9 + (%1 + i) * 7200 - "
                           "(i % 2) * 5400, 'stop', 1e9 + (%1 + i) * 7200 + 3600)) FROM "
                           "generate_series(0, %2) AS i), NULL); "
                           "SELECT extract(epoch FROM clock_timestamp() - "
                           "current_setting('bench.t0')::timestamptz)")
                .arg(existing)
                .arg(kPushed - 1),
            role);
        const double pushSeconds = seconds.split(QLatin1Char('\n')).last().toDouble();
        state.SetIterationTime(pushSeconds);
        state.counters["push_s"] = pushSeconds;
        state.counters["per_run_us"] = pushSeconds / kPushed * 1e6;
        std::printf("a push of %d runs of one copy onto %lld earlier runs of it: %.3f s "
                    "(%.0f us a run)\n",
                    kPushed, static_cast<long long>(existing), pushSeconds,
                    pushSeconds / kPushed * 1e6);
    }
}
BENCHMARK(BM_PushOntoTheHistoryOfOneCopy)
    ->ArgName("existing")
    ->Arg(0)
    ->Arg(100'000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The million events of the local benchmark store, written by SQL straight into the shared
// history of a role: the same serials, users, machines, starts and stops, in start order.
bool fillServer(const QString &role) {
    const QString sql =
        QStringLiteral("INSERT INTO corvane.license_event (id, \"serialNumber\", machine, "
                       "\"user\", start, stop) "
                       "SELECT gen_random_uuid(), (100000 + i % %1)::text, 'machine-' || (i % "
                       "37), 'user-' || (i % 53), 1.6e9 + 30 * (i + 1), "
                       "CASE WHEN i % 100 = 0 THEN NULL ELSE 1.6e9 + 30 * (i + 1) + 3600 END "
                       "FROM generate_series(0, %2) AS i")
            .arg(kSerials)
            .arg(kEvents - 1);
    QString output;
    if (!server->psql(sql, role, QStringLiteral("corvane"), &output)) {
        std::fprintf(stderr, "filling the server failed: %s\n", qPrintable(output));
        return false;
    }
    server->psql(QStringLiteral("VACUUM ANALYZE corvane.license_event"));
    return true;
}

// The first contact of an empty monitor with a history of a million events, against
// ModelContainer::open of the same events from the local file.
void BM_FirstSyncVersusLocalLoad(benchmark::State &state) {
    const QString role = freshRole("syncer");
    const QString local = storeWith(kEvents);
    if (!fillServer(role)) {
        state.SkipWithError("the server could not be filled");
        return;
    }
    for (auto _ : state) {
        // The local load, as the program does it at start-up.
        const double beforeLocal = residentAfterTrim();
        const double localCpuBefore = processorSeconds();
        const auto localStart = Steady::now();
        double localSeconds = 0;
        double localHeldMB = 0;
        double localCpu = 0;
        {
            QString error;
            auto store = ModelContainer::open(local, &error);
            localSeconds = secondsBetween(localStart, Steady::now());
            localCpu = processorSeconds() - localCpuBefore;
            if (!store) {
                state.SkipWithError(qPrintable(error));
                return;
            }
            localHeldMB = residentMegabytes() - beforeLocal;
        }

        // The first sync: from an empty store until everything is merged and in step.
        const double before = residentAfterTrim();
        const double cpuBefore = processorSeconds();
        const double maxBefore = peakResidentMegabytes();
        double peak = before;
        std::vector<std::pair<double, std::size_t>> batches; // seconds, events after each
        const auto syncStart = Steady::now();
        StretchProbe probe;
        Recorder monitor(role);
        // A history read in the order it was written joins as blocks after what is stored.
        const auto noteBatch = [&] {
            batches.emplace_back(secondsBetween(syncStart, Steady::now()),
                                 monitor.store->events().size());
        };
        QObject::connect(monitor.store.get(), &ModelContainer::replaced, monitor.store.get(),
                         noteBatch);
        QObject::connect(monitor.store.get(), &ModelContainer::eventsInserted, monitor.store.get(),
                         noteBatch);
        const bool done = runUntil(
            [&] {
                return monitor.store->events().size() == std::size_t(kEvents) && monitor.inStep();
            },
            [&] { peak = std::max(peak, residentMegabytes()); }, 600000);
        const double syncSeconds = secondsBetween(syncStart, Steady::now());
        if (!done) {
            state.SkipWithError("the first sync did not finish");
            std::fprintf(stderr, "%s\n", monitor.mirrorLog.str().c_str());
            return;
        }
        // The window shows the history now; the file takes the rest in steps.
        runUntil([&] { return !monitor.store->historyArrival().active(); },
                 [&] { peak = std::max(peak, residentMegabytes()); }, 600000);
        const double storedSeconds = secondsBetween(syncStart, Steady::now());
        const double longestStretch = probe.longestMs();
        state.SetIterationTime(syncSeconds);
        const double clientCpu = processorSeconds() - cpuBefore;
        const double serverCpu = serverProcessorSeconds(role);
        const double syncHeldMB = residentMegabytes() - before;
        const double ratio = syncSeconds / localSeconds;
        state.counters["local_load_s"] = localSeconds;
        state.counters["first_sync_s"] = syncSeconds;
        state.counters["ratio"] = ratio;
        state.counters["in_file_s"] = storedSeconds;
        state.counters["in_file_ratio"] = storedSeconds / localSeconds;
        state.counters["longest_stretch_ms"] = longestStretch;
        state.counters["longest_stretch_cpu_ms"] = probe.longestCpuMs();
        state.counters["local_held_MB"] = localHeldMB;
        state.counters["sync_peak_MB"] = peak - before;
        state.counters["sync_held_MB"] = syncHeldMB;
        state.counters["local_cpu_s"] = localCpu;
        state.counters["sync_cpu_s"] = clientCpu;
        state.counters["server_cpu_s"] = serverCpu;
        state.counters["maxrss_growth_MB"] = peakResidentMegabytes() - maxBefore;
        std::printf("first sync of %d events: %.2f s; local load %.2f s; ratio %.2f (budget: "
                    "<= 3)\n",
                    kEvents, syncSeconds, localSeconds, ratio);
        std::printf("  all in the file after %.2f s (ratio %.2f); the longest stretch without a "
                    "turn of the event loop: %.1f ms, %.1f ms of processor time (budget: <= 50 "
                    "ms)\n",
                    storedSeconds, storedSeconds / localSeconds, longestStretch,
                    probe.longestCpuMs());
        std::printf("  resident memory: local load holds %.0f MB; the sync peaks at +%.0f MB "
                    "and holds +%.0f MB (identity map and journal included)\n",
                    localHeldMB, peak - before, syncHeldMB);
        std::printf("  processor time: local load %.2f s; the sync %.2f s here and %.2f s in "
                    "its server process (ratio of processor time %.2f)\n",
                    localCpu, clientCpu, serverCpu, (clientCpu + serverCpu) / localCpu);
        std::printf("  merged batches (s, events):");
        for (const auto &[at, count] : batches)
            std::printf(" %.2f/%zu", at, count);
        std::printf("\n");
    }
}
BENCHMARK(BM_FirstSyncVersusLocalLoad)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The identity map the mirror keeps (event by id), on the million-event store.
void BM_IdentityMapOfAMillionEvents(benchmark::State &state) {
    ModelContainer *store = millionEventStore(QStringLiteral("mirror-bench.sqlite"));
    if (!store) {
        state.SkipWithError("no million-event store");
        return;
    }
    const double before = residentAfterTrim();
    for (auto _ : state) {
        QString error;
        if (!store->enableMirrorJournal(&error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
    }
    state.counters["identity_map_MB"] = residentMegabytes() - before;
}
BENCHMARK(BM_IdentityMapOfAMillionEvents)->Iterations(1)->Unit(benchmark::kMillisecond);

// The store's part of the first sync alone: a million events, made in memory as the server
// would send them, merged in batches (the mirror's, and larger) into an empty store, until
// all of them are in memory and in the file; the longest call and the longest stretch
// without a turn of the event loop show what the window would feel.
void BM_MergeAMillionEventsWithoutServer(benchmark::State &state) {
    const auto batch = static_cast<std::size_t>(state.range(0));
    std::vector<MirrorEvent> events(static_cast<std::size_t>(kEvents));
    std::vector<QString> serials, machines, users;
    for (int i = 0; i < kSerials; ++i)
        serials.push_back(QString::number(100000 + i));
    for (int i = 0; i < 37; ++i)
        machines.push_back(QStringLiteral("machine-%1").arg(i));
    for (int i = 0; i < 53; ++i)
        users.push_back(QStringLiteral("user-%1").arg(i));
    for (int i = 0; i < kEvents; ++i) {
        auto &event = events[std::size_t(i)];
        event.id = QUuid::createUuid();
        event.serialNumber = serials[std::size_t(i % kSerials)];
        event.machine = machines[std::size_t(i % 37)];
        event.user = users[std::size_t(i % 53)];
        event.start = 1.6e9 + 30.0 * (i + 1);
        if (i % 100 != 0)
            event.stop = event.start + 3600;
    }
    for (auto _ : state) {
        TempDir dir;
        QString error;
        auto store = ModelContainer::open(dir.path(QStringLiteral("merge.sqlite")), &error);
        if (!store || !store->enableMirrorJournal(&error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        std::vector<double> times;
        StretchProbe probe;
        const auto start = Steady::now();
        for (std::size_t from = 0; from < events.size(); from += batch) {
            const auto begin = Steady::now();
            const std::span<const MirrorEvent> part(events.data() + from,
                                                    std::min(batch, events.size() - from));
            if (!store->mergeMirrorEvents(part, std::int64_t(from + part.size()), &error)) {
                state.SkipWithError(qPrintable(error));
                return;
            }
            times.push_back(secondsBetween(begin, Steady::now()));
            // The mirror reads the next batch meanwhile: the loop turns between batches.
            QCoreApplication::processEvents();
        }
        // Merged calls may hand the work on to later turns of the event loop.
        runUntil([&] { return store->events().size() == events.size(); });
        const double inMemory = secondsBetween(start, Steady::now());
        runUntil([&] { return !store->historyArrival().active(); });
        const double total = secondsBetween(start, Steady::now());
        state.SetIterationTime(total);
        state.counters["first_call_s"] = times.front();
        state.counters["last_call_s"] = times.back();
        state.counters["longest_call_ms"] = *std::max_element(times.begin(), times.end()) * 1e3;
        state.counters["in_memory_s"] = inMemory;
        state.counters["longest_stretch_ms"] = probe.longestMs();
        state.counters["longest_stretch_cpu_ms"] = probe.longestCpuMs();
        std::printf("merging %d events in batches of %zu: in memory after %.2f s, in the file "
                    "after %.2f s; the longest call %.1f ms, the longest stretch without a turn "
                    "of the event loop %.1f ms (%.1f ms of processor time)\n",
                    kEvents, batch, inMemory, total,
                    *std::max_element(times.begin(), times.end()) * 1e3, probe.longestMs(),
                    probe.longestCpuMs());
    }
}
BENCHMARK(BM_MergeAMillionEventsWithoutServer)
    ->ArgName("batch")
    ->Arg(static_cast<std::int64_t>(StoreMirrorOptions{}.pullBatch))
    ->Arg(250'000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// 10,000 result sets, each adding or removing one copy and saved, with and without a mirror;
// with it, the time runs until everything is sent and the exchange has ended.
double recordComings(Recorder &monitor) {
    std::vector<QString> listed;
    int next = 0;
    const auto start = Steady::now();
    for (int i = 0; i < kSteadyResultSets; ++i) {
        monitor.now += 1;
        if (listed.size() < std::size_t(kSteadyListed) || i % 2 == 0) {
            listed.push_back(QStringLiteral("%1 (user-%2 on box-%3)")
                                 .arg(200000 + next % 997)
                                 .arg(next % 53)
                                 .arg(next % 37));
            ++next;
        } else {
            listed.erase(listed.begin());
        }
        monitor.browsers.results(listed);
        QCoreApplication::processEvents();
    }
    if (!runUntil([&] { return monitor.inStep(); }, 600000))
        return -1;
    return secondsBetween(start, Steady::now());
}

void BM_SteadyStateMirrorOnVersusOff(benchmark::State &state) {
    const bool flush = state.range(0) != 0;
    for (auto _ : state) {
        double off = 0;
        {
            Recorder monitor(std::nullopt, flush);
            off = recordComings(monitor);
        }
        double on = 0;
        std::size_t events = 0;
        {
            Recorder monitor(freshRole("steady"), flush);
            if (!runUntil([&] { return monitor.inStep(); }, 30000)) {
                state.SkipWithError("the monitor did not reach the server");
                return;
            }
            on = recordComings(monitor);
            events = monitor.store->events().size();
        }
        if (off < 0 || on < 0) {
            state.SkipWithError("the mirror did not get in step");
            return;
        }
        state.SetIterationTime(on);
        state.counters["off_s"] = off;
        state.counters["on_s"] = on;
        state.counters["ratio"] = on / off;
        state.counters["events"] = static_cast<double>(events);
        std::printf("steady state (flush %d): %d result sets, mirror off %.2f s, on %.2f s, "
                    "ratio %.2f (budget: <= 1.5)\n",
                    flush, kSteadyResultSets, off, on, on / off);
    }
}
BENCHMARK(BM_SteadyStateMirrorOnVersusOff)
    ->ArgName("flush")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    PostgresServer postgres;
    QString why;
    if (!postgres.start(&why)) {
        std::printf("skipping the mirror benchmarks: %s\n", qPrintable(why));
        return 0;
    }
    qputenv("PGSERVICEFILE", QFile::encodeName(postgres.writeServiceFile(
                                 QStringLiteral("corvane-license-monitor"))));
    QString output;
    if (!postgres.psqlFile(QStringLiteral(CORVANE_MIRROR_SCHEMA_FILE), QStringLiteral("postgres"),
                           &output)) {
        std::printf("skipping the mirror benchmarks: the schema did not load: %s\n",
                    qPrintable(output));
        return 0;
    }
    server = &postgres;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    server = nullptr;
    return 0;
}
