// Copies that vanish without a goodbye (power lost, asleep, off the network), against a real
// avahi-daemon inside the private network namespace that netns-run.sh makes (CTest runs this
// program through it). The copies are python3-zeroconf publishers, which answer for themselves:
// one killed with SIGKILL sends nothing more, while avahi-daemon keeps its PTR record (75
// minutes) and would list it all that time. 20% of the namespace's mDNS packets are dropped at
// random meanwhile, so that the copies still running have to survive lost queries and answers.

#include "PrivateNetwork.h"
#include "TestMain.h"
#include "platform/avahi/AvahiBrowser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <vector>

using namespace Qt::StringLiterals;
using namespace corvane;
using corvane::e2e::AvahiDaemon;
using corvane::e2e::kBoundMs;
using corvane::e2e::LoopGapMeter;
using corvane::e2e::Publisher;
using corvane::e2e::waitUntil;

namespace {

// A copy killed without a goodbye must leave the result set within this long.
constexpr int kCloseBoundMs = 180000;

// Drops a share of the mDNS packets the namespace receives, and counts the mDNS queries sent
// in it, with nftables. The namespace is private, so this touches nothing outside it.
class PacketLoss {
public:
    ~PacketLoss() { run(u"delete table inet corvane_loss\n"_s); }

    static bool available() { return !QStandardPaths::findExecutable(u"nft"_s).isEmpty(); }

    bool install(int percentDropped, QString *error) {
        // The query bit is the top bit of the DNS flags, 2 bytes into the UDP payload.
        const QString rules = uR"(table inet corvane_loss {
  counter queries { }
  chain output {
    type filter hook output priority 0; policy accept;
    udp dport 5353 @th,80,1 0 counter name "queries"
  }
  chain input {
    type filter hook input priority 0; policy accept;
    udp dport 5353 numgen random mod 100 < %1 drop
  }
}
)"_s.arg(percentDropped);
        return run(rules, error);
    }

    // mDNS queries sent in the namespace since install().
    // The packets or the bytes of mDNS queries sent in the namespace since install(). A packet
    // may carry the questions of several copies.
    std::optional<qint64> queries(const char *unit = "packets") const {
        QProcess nft;
        nft.start(u"nft"_s, {u"list"_s, u"counter"_s, u"inet"_s, u"corvane_loss"_s, u"queries"_s});
        if (!nft.waitForFinished(5000) || nft.exitCode() != 0)
            return std::nullopt;
        const QList<QByteArray> words = nft.readAllStandardOutput().simplified().split(' ');
        const auto at = words.indexOf(unit);
        if (at < 0 || at + 1 >= words.size())
            return std::nullopt;
        bool ok = false;
        const qint64 n = words[at + 1].toLongLong(&ok);
        return ok ? std::optional<qint64>(n) : std::nullopt;
    }

private:
    static bool run(const QString &script, QString *error = nullptr) {
        QProcess nft;
        nft.setProcessChannelMode(QProcess::MergedChannels);
        nft.start(u"nft"_s, {u"-f"_s, u"-"_s});
        if (!nft.waitForStarted(5000))
            return false;
        nft.write(script.toUtf8());
        nft.closeWriteChannel();
        const bool ok = nft.waitForFinished(5000) && nft.exitCode() == 0;
        if (!ok && error)
            *error = u"nft failed: "_s + QString::fromUtf8(nft.readAll());
        return ok;
    }
};

// Every result set, with when it arrived.
struct Timeline {
    QElapsedTimer clock;
    std::vector<std::pair<qint64, std::set<QString>>> sets;

    ServiceBrowser::ResultsHandler onResults() {
        return [this](const BrowseResults &results, const BrowseDepartures &) {
            std::set<QString> names;
            for (const auto &r : results)
                names.insert(r.name);
            sets.emplace_back(clock.elapsed(), std::move(names));
        };
    }
    bool lastHas(const QString &name) const {
        return !sets.empty() && sets.back().second.contains(name);
    }
    // When the first set after `since` without the name arrived.
    std::optional<qint64> leftAfter(const QString &name, qint64 since) const {
        for (const auto &[at, names] : sets)
            if (at >= since && !names.contains(name))
                return at;
        return std::nullopt;
    }
    // How many sets from the first that had it lack it.
    int droppedCount(const QString &name) const {
        int dropped = 0;
        bool seen = false;
        for (const auto &[at, names] : sets) {
            seen = seen || names.contains(name);
            dropped += seen && !names.contains(name) ? 1 : 0;
        }
        return dropped;
    }
};

struct Scenario {
    int kept;       // copies that keep running
    int killed;     // copies killed without a goodbye
    int staggerMs;  // between two kills
    int observeMs;  // from the first kill, under loss
    bool bringBack; // relaunch the killed copies at the end, under the same names
};

struct Figures {
    std::vector<qint64> closeMs; // per killed copy, from its kill to its leaving the set
    int falseCloses = 0;
    double queriesPerCopyMinute = -1;       // all copies, from the first kill
    double steadyQueriesPerCopyMinute = -1; // running copies, after the killed ones left
    double steadyBytesPerCopyMinute = -1;
    qint64 loopGapMs = 0;
};

class VanishedCopyE2E : public ::testing::Test {
protected:
    void SetUp() override {
        const QString why = e2e::whyNoPrivateNetwork();
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        if (!PacketLoss::available())
            GTEST_SKIP() << "nft is not installed (scripts/install-deps.sh)";
        QString error;
        ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
    }

    std::unique_ptr<Publisher> publish(const QString &name, int port) {
        auto p = std::make_unique<Publisher>(Publisher::Kind::Zeroconf, name, port);
        QString error;
        EXPECT_TRUE(p->start(&error, kBoundMs)) << error.toStdString();
        return p;
    }

    Figures run(const Scenario &s) {
        Figures f;
        std::vector<std::unique_ptr<Publisher>> kept, killed;
        for (int i = 0; i < s.kept; ++i)
            kept.push_back(publish(u"%1 (keeps on Desk%1)"_s.arg(500 + i), 5000 + i));
        for (int i = 0; i < s.killed; ++i)
            killed.push_back(publish(u"%1 (dies on Laptop%1)"_s.arg(600 + i), 6000 + i));
        if (::testing::Test::HasFailure())
            return f;

        Timeline timeline;
        timeline.clock.start();
        auto browser = makeAvahiServiceBrowser(u"_corvane._tcp"_s);
        browser->start([](const BrowserState &) {}, timeline.onResults());
        const auto allListed = [&] {
            for (const auto *group : {&kept, &killed})
                for (const auto &p : *group)
                    if (!timeline.lastHas(p->name()))
                        return false;
            return true;
        };
        EXPECT_TRUE(waitUntil(allListed, kBoundMs));
        if (::testing::Test::HasFailure())
            return f;

        PacketLoss loss;
        QString error;
        EXPECT_TRUE(loss.install(20, &error)) << error.toStdString();
        if (::testing::Test::HasFailure())
            return f;
        const qint64 start = timeline.clock.elapsed();

        std::vector<qint64> killedAt;
        for (std::size_t i = 0; i < killed.size(); ++i) {
            if (i > 0)
                waitUntil([] { return false; }, s.staggerMs);
            killed[i]->kill();
            killedAt.push_back(timeline.clock.elapsed());
        }
        // From here on the test itself waits for nothing outside the event loop.
        LoopGapMeter loop;
        loop.start();
        const auto allLeft = [&] {
            for (std::size_t i = 0; i < killed.size(); ++i)
                if (!timeline.leftAfter(killed[i]->name(), killedAt[i]))
                    return false;
            return true;
        };
        EXPECT_TRUE(waitUntil(allLeft, static_cast<int>(killedAt.back() - start) + kCloseBoundMs))
            << "a copy killed without a goodbye is still listed";
        for (std::size_t i = 0; i < killed.size(); ++i)
            if (const auto left = timeline.leftAfter(killed[i]->name(), killedAt[i]))
                f.closeMs.push_back(*left - killedAt[i]);
        const qint64 allClosed = timeline.clock.elapsed();
        // Reading the counter waits for nft: not counted as the loop's gap.
        loop.stop();
        qint64 loopGapMs = loop.largestMs();
        std::printf("until the kills were seen: largest loop gap %lld ms (%lld ms with waits for a "
                    "CPU), ended %lld ms in\n",
                    static_cast<long long>(loopGapMs), static_cast<long long>(loop.largestRawMs()),
                    static_cast<long long>(loop.largestEndedMs()));
        const auto queriesThen = loss.queries();
        const auto bytesThen = loss.queries("bytes");
        loop.start();

        // The copies still running stay listed for the whole observation, losses and all.
        waitUntil([&] { return timeline.clock.elapsed() - start >= s.observeMs; },
                  s.observeMs + kBoundMs);
        loop.stop();
        f.loopGapMs = std::max(loopGapMs, loop.largestMs());
        std::printf("after: largest loop gap %lld ms (%lld ms with waits for a CPU), ended %lld ms "
                    "in\n",
                    static_cast<long long>(loop.largestMs()),
                    static_cast<long long>(loop.largestRawMs()),
                    static_cast<long long>(loop.largestEndedMs()));
        const double minutes = static_cast<double>(timeline.clock.elapsed() - start) / 60000.0;
        const auto queries = loss.queries();
        const auto bytes = loss.queries("bytes");
        if (queries)
            f.queriesPerCopyMinute =
                static_cast<double>(*queries) / (s.kept + s.killed) / std::max(minutes, 1e-3);
        // Once the killed copies are gone: what confirming the running ones costs.
        const double steadyMinutes =
            static_cast<double>(timeline.clock.elapsed() - allClosed) / 60000.0;
        if (queries && queriesThen && steadyMinutes > 0.5)
            f.steadyQueriesPerCopyMinute =
                static_cast<double>(*queries - *queriesThen) / s.kept / steadyMinutes;
        if (bytes && bytesThen && steadyMinutes > 0.5)
            f.steadyBytesPerCopyMinute =
                static_cast<double>(*bytes - *bytesThen) / s.kept / steadyMinutes;
        for (const auto &p : kept) {
            const int dropped = timeline.droppedCount(p->name());
            f.falseCloses += dropped > 0 ? 1 : 0;
            EXPECT_EQ(dropped, 0) << p->name().toStdString() << " was reported gone";
            EXPECT_TRUE(timeline.lastHas(p->name()));
        }

        if (s.bringBack) {
            // Heard again under the same name, while the daemon still holds its old PTR
            // record: a new appearance.
            for (std::size_t i = 0; i < killed.size(); ++i)
                killed[i] = publish(killed[i]->name(), 6000 + static_cast<int>(i));
            EXPECT_TRUE(waitUntil(allListed, kBoundMs)) << "a relaunched copy was not listed again";
        }
        return f;
    }

    static void print(const Scenario &s, const Figures &f) {
        std::vector<qint64> sorted = f.closeMs;
        std::sort(sorted.begin(), sorted.end());
        std::printf("%d kept and %d killed copies, %d s under 20%% loss: closed after", s.kept,
                    s.killed, s.observeMs / 1000);
        for (const auto ms : sorted)
            std::printf(" %.1f", static_cast<double>(ms) / 1000.0);
        std::printf(
            " s; %d of %d running copies closed; %.2f mDNS queries per copy per minute; "
            "%.2f per running copy per minute after the killed ones left (%.0f bytes); largest "
            "event-loop gap %lld ms\n",
            f.falseCloses, s.kept, f.queriesPerCopyMinute, f.steadyQueriesPerCopyMinute,
            f.steadyBytesPerCopyMinute, static_cast<long long>(f.loopGapMs));
    }

    AvahiDaemon daemon;
};

TEST_F(VanishedCopyE2E, AKilledCopyLeavesWithinThreeMinutesAndRunningOnesStayUnderLoss) {
    const Scenario s{2, 1, 0, kCloseBoundMs, true};
    const Figures f = run(s);
    print(s, f);
    ASSERT_EQ(f.closeMs.size(), 1u);
    EXPECT_LE(f.closeMs.front(), kCloseBoundMs);
    RecordProperty("close_ms", static_cast<int>(f.closeMs.front()));
    RecordProperty("queries_per_copy_per_minute_x100",
                   static_cast<int>(f.queriesPerCopyMinute * 100));
    RecordProperty("largest_loop_gap_ms", static_cast<int>(f.loopGapMs));
}

// For figures, run by hand (--gtest_also_run_disabled_tests): more copies, kills spread over
// their records' refresh cycle, a longer watch.
TEST_F(VanishedCopyE2E, DISABLED_FiguresForManyCopiesAndALongWatch) {
    const Scenario s{8, 5, 23000, 600000, false};
    const Figures f = run(s);
    print(s, f);
}

} // namespace

CORVANE_QT_TEST_MAIN()
