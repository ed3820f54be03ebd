// How long a newly advertised copy takes to be recorded, next to how long avahi-browse on the
// same daemon takes to print it. Runs against a real avahi-daemon inside the private network
// namespace of tests/integration/netns-run.sh; started anywhere else, it re-runs itself
// through that script (which needs root).
//
// Per iteration: avahi-publish starts registering a fresh name; "ours" is from that moment to
// the moment LicenseBrowser has saved the name's event and listed it; "avahi-browse" is from
// the same moment to the moment `avahi-browse -p` prints the name. Both are observed by this
// process's event loop, so pipe and wake-up costs hit both alike. Most of either is the
// daemon's probing before it announces a name; the difference is what our path adds. The
// same for the name's departure, from avahi-publish being told to stop.

#include "../tests/integration/PrivateNetwork.h"
#include "core/LicenseBrowser.h"
#include "core/ModelContainer.h"
#include "platform/avahi/AvahiBrowser.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace corvane;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int kBoundMs = 30000;

double msBetween(Steady::time_point a, Steady::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// avahi-browse -p writes names with \DDD decimal escapes.
QString unescapeAvahi(const QByteArray &field) {
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && std::isdigit(field[i + 1]) &&
            std::isdigit(field[i + 2]) && std::isdigit(field[i + 3])) {
            out += static_cast<char>(field.mid(i + 1, 3).toInt());
            i += 3;
        } else {
            out += field[i];
        }
    }
    return QString::fromUtf8(out);
}

// A long-running `avahi-browse -p` and when it printed each name's arrival and departure.
class AvahiBrowseWatch {
public:
    AvahiBrowseWatch() {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] {
            const auto now = Steady::now();
            m_pending += m_process.readAllStandardOutput();
            qsizetype end;
            while ((end = m_pending.indexOf('\n')) >= 0) {
                const QList<QByteArray> fields = m_pending.left(end).split(';');
                m_pending.remove(0, end + 1);
                if (fields.size() >= 4 && (fields[0] == "+" || fields[0] == "-"))
                    (fields[0] == "+" ? m_added : m_removed).emplace(unescapeAvahi(fields[3]), now);
            }
        });
        m_process.start(u"avahi-browse"_s, {u"-p"_s, u"_corvane._tcp"_s});
        m_process.waitForStarted(5000);
    }
    ~AvahiBrowseWatch() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    Q_DISABLE_COPY_MOVE(AvahiBrowseWatch)

    std::optional<Steady::time_point> added(const QString &name) const {
        return find(m_added, name);
    }
    std::optional<Steady::time_point> removed(const QString &name) const {
        return find(m_removed, name);
    }

private:
    static std::optional<Steady::time_point> find(const std::map<QString, Steady::time_point> &m,
                                                  const QString &name) {
        const auto it = m.find(name);
        return it == m.end() ? std::nullopt : std::optional(it->second);
    }
    QProcess m_process;
    QByteArray m_pending;
    std::map<QString, Steady::time_point> m_added, m_removed;
};

// The monitor as the program runs it: the store, LicenseBrowser and the Avahi backend.
struct Monitor {
    QTemporaryDir dir;
    std::unique_ptr<ModelContainer> store;
    std::unique_ptr<LicenseBrowser> browser;
    std::map<QString, Steady::time_point> listedAt, unlistedAt;
    int resultSets = 0;

    Monitor() {
        QString error;
        store = ModelContainer::open(dir.filePath(u"events.sqlite"_s), &error);
        if (!store)
            qFatal("cannot open the store: %s", qPrintable(error));
        browser = std::make_unique<LicenseBrowser>(*store, &makeAvahiServiceBrowser);
        QObject::connect(browser.get(), &LicenseBrowser::licensesChanged, browser.get(), [this] {
            const auto now = Steady::now();
            ++resultSets;
            std::set<QString> names;
            for (const auto &l : browser->licenses()) {
                names.insert(l.id);
                listedAt.try_emplace(l.id, now);
            }
            for (const auto &[name, at] : listedAt)
                if (!names.contains(name))
                    unlistedAt.try_emplace(name, now);
        });
    }

    bool hasOpenEvent(const QString &serial) const {
        for (const auto &e : store->eventsOfSerial(serial))
            if (e->isOpen())
                return true;
        return false;
    }
};

Monitor *g_monitor = nullptr;
AvahiBrowseWatch *g_browse = nullptr;
int g_serial = 1000;

void BM_PublishToSavedEvent(benchmark::State &state) {
    double ours = 0, theirs = 0, established = 0, oursGone = 0, theirsGone = 0;
    for (auto _ : state) {
        const QString serial = QString::number(++g_serial);
        const QString name = u"%1 (bench on Host)"_s.arg(serial);
        e2e::Publisher publisher(e2e::Publisher::Kind::AvahiPublish, name, 6000);
        QString error;
        const auto spawned = Steady::now();
        if (!publisher.launch(&error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        if (!e2e::waitUntil(
                [&] {
                    return g_monitor->listedAt.contains(name) && g_browse->added(name) &&
                           publisher.registeredAt();
                },
                kBoundMs)) {
            state.SkipWithError("the name was not seen by both browsers");
            return;
        }
        if (!g_monitor->hasOpenEvent(serial)) {
            state.SkipWithError("listed but no open event in the store");
            return;
        }
        const double o = msBetween(spawned, g_monitor->listedAt[name]);
        ours += o;
        theirs += msBetween(spawned, *g_browse->added(name));
        established += msBetween(spawned, *publisher.registeredAt());
        state.SetIterationTime(o / 1000.0);

        const auto stopping = Steady::now();
        publisher.stop();
        if (!e2e::waitUntil(
                [&] { return g_monitor->unlistedAt.contains(name) && g_browse->removed(name); },
                kBoundMs)) {
            state.SkipWithError("the departure was not seen by both browsers");
            return;
        }
        oursGone += msBetween(stopping, g_monitor->unlistedAt[name]);
        theirsGone += msBetween(stopping, *g_browse->removed(name));
    }
    const auto avg = [](double v) {
        return benchmark::Counter(v, benchmark::Counter::kAvgIterations);
    };
    state.counters["ours_ms"] = avg(ours);
    state.counters["avahi_browse_ms"] = avg(theirs);
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    state.counters["established_ms"] = avg(established);
    state.counters["ours_gone_ms"] = avg(oursGone);
    state.counters["browse_gone_ms"] = avg(theirsGone);
}
BENCHMARK(BM_PublishToSavedEvent)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// Fifty copies appearing at once: how many result sets the monitor handles for them.
void BM_BurstOfFiftyCopies(benchmark::State &state) {
    constexpr int kCopies = 50;
    for (auto _ : state) {
        std::vector<std::unique_ptr<e2e::Publisher>> publishers;
        std::vector<QString> names;
        const int setsBefore = g_monitor->resultSets;
        const auto started = Steady::now();
        for (int i = 0; i < kCopies; ++i) {
            names.push_back(u"%1 (burst on Host)"_s.arg(++g_serial));
            publishers.push_back(std::make_unique<e2e::Publisher>(
                e2e::Publisher::Kind::AvahiPublish, names.back(), 6100 + i));
            QString error;
            if (!publishers.back()->launch(&error)) {
                state.SkipWithError(qPrintable(error));
                return;
            }
        }
        const auto allListed = [&] {
            return std::all_of(names.begin(), names.end(),
                               [](const QString &n) { return g_monitor->listedAt.contains(n); });
        };
        if (!e2e::waitUntil(allListed, kBoundMs)) {
            state.SkipWithError("not every copy was listed");
            return;
        }
        state.SetIterationTime(msBetween(started, Steady::now()) / 1000.0);
        state.counters["result_sets"] = g_monitor->resultSets - setsBefore;
        state.counters["copies"] = kCopies;
        publishers.clear();
        e2e::waitUntil([] { return g_monitor->browser->licenses().empty(); }, kBoundMs);
    }
}
BENCHMARK(BM_BurstOfFiftyCopies)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Runs this program again inside the private namespace; returns only if that cannot start.
int rerunInPrivateNetwork(int argc, char **argv) {
    const auto script = std::filesystem::path(__FILE__).parent_path().parent_path() / "tests" /
                        "integration" / "netns-run.sh";
    std::vector<std::string> args{"bash", script.string(),
                                  std::filesystem::read_symlink("/proc/self/exe").string()};
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    std::vector<char *> cargs;
    for (auto &a : args)
        cargs.push_back(a.data());
    cargs.push_back(nullptr);
    ::execv("/bin/bash", cargs.data());
    std::perror("cannot run netns-run.sh");
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("CORVANE_NETNS_DIR"))
        return rerunInPrivateNetwork(argc, argv);
    if (const QString why = e2e::whyNoPrivateNetwork(); !why.isEmpty()) {
        std::fprintf(stderr, "skipped: %s\n", qPrintable(why));
        return 0;
    }

    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    e2e::AvahiDaemon daemon;
    QString error;
    if (!daemon.start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    Monitor monitor;
    g_monitor = &monitor;
    monitor.browser->startBrowsing();
    AvahiBrowseWatch browse;
    g_browse = &browse;
    // Both browsers settled: the monitor has had its first listing.
    e2e::waitUntil([&] { return monitor.browser->isBrowsing() && monitor.resultSets > 0; },
                   kBoundMs);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    monitor.browser->stopBrowsing();
    return 0;
}
