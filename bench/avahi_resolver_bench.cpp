// What confirming listed copies with service resolvers costs the daemon and the Avahi thread:
// one turn (a resolver made, answered from the daemon's cache, freed), and many resolvers held
// open at once (the time to open them, the daemon's memory and CPU while they stay open, and
// where the daemon's per-client object limit refuses more). Runs against a real avahi-daemon
// inside the private network namespace of tests/integration/netns-run.sh; started anywhere
// else, it re-runs itself through that script (which needs root).

#include "../tests/integration/PrivateNetwork.h"

#include <QCoreApplication>
#include <QDir>
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;
using Steady = std::chrono::steady_clock;

namespace {

constexpr const char *kName = "700 (held on Bench)";

struct Avahi {
    AvahiSimplePoll *poll = avahi_simple_poll_new();
    AvahiClient *client = nullptr;
    int found = 0;
    int failed = 0;

    Avahi() {
        int error = 0;
        client = avahi_client_new(avahi_simple_poll_get(poll), AVAHI_CLIENT_NO_FAIL, nullptr,
                                  nullptr, &error);
    }
    ~Avahi() {
        if (client)
            avahi_client_free(client);
        avahi_simple_poll_free(poll);
    }
    Q_DISABLE_COPY_MOVE(Avahi)

    static void onResolver(AvahiServiceResolver *, AvahiIfIndex, AvahiProtocol,
                           AvahiResolverEvent event, const char *, const char *, const char *,
                           const char *, const AvahiAddress *, uint16_t, AvahiStringList *,
                           AvahiLookupResultFlags, void *userdata) {
        auto *self = static_cast<Avahi *>(userdata);
        ++(event == AVAHI_RESOLVER_FOUND ? self->found : self->failed);
    }

    AvahiServiceResolver *resolve() {
        return avahi_service_resolver_new(
            client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, kName, "_corvane._tcp", "local",
            AVAHI_PROTO_UNSPEC,
            static_cast<AvahiLookupFlags>(AVAHI_LOOKUP_NO_TXT | AVAHI_LOOKUP_NO_ADDRESS),
            &onResolver, this);
    }

    // Runs the poll until `n` answers came or the bound passed.
    bool answers(int n, int boundMs = 10000) {
        const auto until = Steady::now() + std::chrono::milliseconds(boundMs);
        while (found + failed < n && Steady::now() < until)
            avahi_simple_poll_iterate(poll, 100);
        return found + failed >= n;
    }
};

// The namespace's one avahi-daemon (other namespaces' daemons share the process list).
pid_t daemonPid() {
    std::error_code ec;
    const auto ours = std::filesystem::read_symlink("/proc/self/ns/net", ec);
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        if (comm >> name && name == "avahi-daemon" &&
            std::filesystem::read_symlink(entry.path() / "ns" / "net", ec) == ours)
            return static_cast<pid_t>(std::stol(entry.path().filename().string()));
    }
    return 0;
}

long rssKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

// User plus system CPU time of a process, in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 1; stat >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// One turn on a copy the daemon has in its cache: made, answered, freed.
void BM_ResolverTurn(benchmark::State &state) {
    Avahi avahi;
    for (auto _ : state) {
        const auto start = Steady::now();
        const int before = avahi.found + avahi.failed;
        AvahiServiceResolver *r = avahi.resolve();
        if (!r || !avahi.answers(before + 1)) {
            state.SkipWithError("no resolver or no answer");
            break;
        }
        avahi_service_resolver_free(r);
        state.SetIterationTime(std::chrono::duration<double>(Steady::now() - start).count());
    }
    state.counters["found"] = avahi.found;
}
BENCHMARK(BM_ResolverTurn)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Resolvers held open at once: the time to open each, the daemon's memory for them, its CPU
// over a quiet minute while they stay open, and how many the daemon refused.
void BM_HeldResolvers(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    const pid_t daemon = daemonPid();
    for (auto _ : state) {
        Avahi avahi;
        const long rssBefore = rssKb(daemon);
        std::vector<AvahiServiceResolver *> held;
        int refused = 0;
        const auto start = Steady::now();
        for (int i = 0; i < n; ++i) {
            if (AvahiServiceResolver *r = avahi.resolve())
                held.push_back(r);
            else
                ++refused;
        }
        avahi.answers(static_cast<int>(held.size()));
        const double openSeconds = std::chrono::duration<double>(Steady::now() - start).count();
        state.SetIterationTime(openSeconds);
        const long rssHeld = rssKb(daemon);
        const double cpuBefore = cpuSeconds(daemon);
        const auto quiet = Steady::now() + std::chrono::seconds(60);
        while (Steady::now() < quiet)
            avahi_simple_poll_iterate(avahi.poll, 500);
        state.counters["opened"] = static_cast<double>(held.size());
        state.counters["refused"] = refused;
        state.counters["us_per_open"] = openSeconds * 1e6 / std::max(1, n);
        state.counters["daemon_kB_per_resolver"] =
            static_cast<double>(rssHeld - rssBefore) / std::max<std::size_t>(1, held.size());
        state.counters["daemon_cpu_ms_per_minute"] = (cpuSeconds(daemon) - cpuBefore) * 1000;
        for (AvahiServiceResolver *r : held)
            avahi_service_resolver_free(r);
    }
}
BENCHMARK(BM_HeldResolvers)
    ->Arg(1000)
    ->Arg(1100)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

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
    if (const QString why = corvane::e2e::whyNoPrivateNetwork(); !why.isEmpty()) {
        std::fprintf(stderr, "skipped: %s\n", qPrintable(why));
        return 0;
    }

    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    corvane::e2e::AvahiDaemon daemon;
    QString error;
    if (!daemon.start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // A copy from an independent mDNS stack: the daemon holds its records in its cache.
    corvane::e2e::Publisher copy(corvane::e2e::Publisher::Kind::Zeroconf, QString::fromUtf8(kName),
                                 7000);
    if (!copy.start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
