// What the Avahi thread's bookkeeping of listed copies costs with many copies: one step (after a
// resolver reported, or on the watch's timer) and the next-step time, with 10,000 copies
// listed and confirmed, spread over the pulse; and taking in the answers to a direct query.

#include "platform/avahi/PresenceWatch.h"

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;
using corvane::PresenceWatch;

namespace {

PresenceWatch::Key copy(int i) {
    return {1, 0, u"%1 (user%1 on pc-%1)"_s.arg(i), u"_corvane._tcp"_s, u"local"_s};
}

// Lists n copies and runs one pulse of each, spread evenly over `spreadMs`, all found.
PresenceWatch listed(int n, std::int64_t spreadMs, std::int64_t *now) {
    PresenceWatch w;
    for (int i = 0; i < n; ++i)
        w.listed(copy(i), 0);
    const PresenceWatch::Limits limits;
    std::int64_t t = 0;
    while (t < spreadMs) {
        for (const auto &k : w.step(t).open)
            w.found(k, t);
        t += spreadMs / 100;
    }
    *now = t + limits.holdMs;
    w.step(*now);
    return w;
}

void BM_StepWithManyCopies(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    std::int64_t now = 0;
    PresenceWatch w = listed(n, 20000, &now);
    std::size_t opened = 0;
    for (auto _ : state) {
        // One step every 20 ms, as resolvers report: a few are due each time.
        now += 20;
        const auto plan = w.step(now);
        opened += plan.open.size();
        for (const auto &k : plan.open)
            w.found(k, now);
        benchmark::DoNotOptimize(w.nextStepAt());
    }
    state.counters["opened_per_step"] =
        static_cast<double>(opened) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StepWithManyCopies)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The answers to one direct query, every pulse: each listed copy answered.
void BM_HeardWithManyCopies(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    std::int64_t now = 0;
    PresenceWatch w = listed(n, 20000, &now);
    QSet<QString> names;
    for (int i = 0; i < n; ++i)
        names.insert(std::get<2>(copy(i)));
    for (auto _ : state) {
        now += 20000;
        w.asked();
        w.heard(names, now);
    }
}
BENCHMARK(BM_HeardWithManyCopies)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
