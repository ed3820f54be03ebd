// The Avahi backend against a real avahi-daemon, inside the private network namespace that
// netns-run.sh makes (CTest runs this program through it).

#include "PrivateNetwork.h"
#include "TestMain.h"
#include "platform/avahi/AvahiBrowser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <set>

using namespace Qt::StringLiterals;
using namespace corvane;
using corvane::e2e::AvahiDaemon;
using corvane::e2e::kBoundMs;
using corvane::e2e::LoopGapMeter;
using corvane::e2e::Publisher;
using corvane::e2e::waitUntil;

namespace {

// Everything one browser reported, in order.
struct Recorder {
    std::vector<BrowserState> states;
    std::vector<BrowseResults> sets;

    ServiceBrowser::StateHandler onState() {
        return [this](const BrowserState &s) { states.push_back(s); };
    }
    ServiceBrowser::ResultsHandler onResults() {
        return [this](const BrowseResults &r, const BrowseDepartures &) { sets.push_back(r); };
    }
    bool sawState(BrowserState::Kind kind, std::size_t from = 0) const {
        return std::any_of(states.begin() + static_cast<std::ptrdiff_t>(from), states.end(),
                           [kind](const BrowserState &s) { return s.kind == kind; });
    }
    static std::set<QString> namesOf(const BrowseResults &r) {
        std::set<QString> names;
        for (const auto &result : r)
            names.insert(result.name);
        return names;
    }
    std::set<QString> lastNames() const {
        return sets.empty() ? std::set<QString>{} : namesOf(sets.back());
    }
    bool lastIs(const std::set<QString> &names) const {
        return !sets.empty() && lastNames() == names;
    }
    // Where the first state of this kind at or after `from` is; states.size() if none.
    std::size_t find(BrowserState::Kind kind, std::size_t from = 0) const {
        const auto it =
            std::find_if(states.begin() + static_cast<std::ptrdiff_t>(from), states.end(),
                         [kind](const BrowserState &s) { return s.kind == kind; });
        return static_cast<std::size_t>(it - states.begin());
    }
};

// The longest the event loop may be kept from running while the daemon is stopped, and how
// soon ending a browser must return meanwhile: nothing on the main thread waits for it. A call
// that did wait for the stopped daemon would take at least the stall threshold (1.5 s) and
// up to libdbus's 25 s; the bound leaves room for a loaded virtual machine whose host does
// not run it for a moment, which the thread's own counters cannot see (100 ms was exceeded
// by up to 8 ms that way at a load of 12 on two cores).
constexpr qint64 kLoopStallMs = 250;
// How soon a stopped daemon must be reported: the probe runs every two seconds and a call
// counts as stalled after one and a half; the rest is slack for slow machines.
constexpr qint64 kReportStallMs = 6000;

class AvahiBrowserE2E : public ::testing::Test {
protected:
    void SetUp() override {
        const QString why = e2e::whyNoPrivateNetwork();
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
    }

    void startDaemon() {
        QString error;
        ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
    }

    std::unique_ptr<Publisher> publish(Publisher::Kind kind, const QString &name, int port) {
        auto p = std::make_unique<Publisher>(kind, name, port);
        QString error;
        EXPECT_TRUE(p->start(&error, kBoundMs)) << error.toStdString();
        return p;
    }

    AvahiDaemon daemon;
    Recorder rec;
};

TEST_F(AvahiBrowserE2E, ListsCopiesFromAvahiPublishAndZeroconfAndTheirDepartures) {
    startDaemon();
    const QString fromAvahi = u"101 (ann on Studio)"_s;
    const QString fromZeroconf = u"202 (bob on Lab)"_s;

    auto browser = makeAvahiServiceBrowser(u"_corvane._tcp"_s);
    browser->start(rec.onState(), rec.onResults());
    ASSERT_TRUE(waitUntil([&] { return rec.sawState(BrowserState::Kind::Ready); }, kBoundMs));
    EXPECT_EQ(rec.states.front().kind, BrowserState::Kind::Setup);
    // The first listing arrives even when nothing is advertised.
    ASSERT_TRUE(waitUntil([&] { return !rec.sets.empty(); }, kBoundMs));
    EXPECT_TRUE(rec.sets.front().empty());

    auto a = publish(Publisher::Kind::AvahiPublish, fromAvahi, 4001);
    auto z = publish(Publisher::Kind::Zeroconf, fromZeroconf, 4002);
    ASSERT_TRUE(waitUntil(
        [&] {
            return rec.lastIs({fromAvahi, fromZeroconf});
        },
        kBoundMs))
        << "last set has " << rec.lastNames().size() << " names";
    for (const auto &r : rec.sets.back()) {
        EXPECT_EQ(r.endpoint, BrowseResult::Endpoint::Service);
        EXPECT_EQ(r.type, u"_corvane._tcp"_s);
        EXPECT_EQ(r.domain, u"local"_s);
    }

    a->stop();
    ASSERT_TRUE(waitUntil([&] { return rec.lastIs({fromZeroconf}); }, kBoundMs));
    z->stop();
    ASSERT_TRUE(waitUntil([&] { return rec.lastIs({}); }, kBoundMs));

    // A set goes out only when the set of services changed.
    for (std::size_t i = 1; i < rec.sets.size(); ++i)
        EXPECT_NE(Recorder::namesOf(rec.sets[i]), Recorder::namesOf(rec.sets[i - 1])) << i;
    EXPECT_EQ(
        std::count_if(rec.states.begin(), rec.states.end(),
                      [](const BrowserState &s) { return s.kind == BrowserState::Kind::Failed; }),
        0);

    // Cancelled is the last thing a cancelled browser says.
    browser->cancel();
    ASSERT_FALSE(rec.states.empty());
    EXPECT_EQ(rec.states.back().kind, BrowserState::Kind::Cancelled);
    const auto states = rec.states.size();
    const auto sets = rec.sets.size();
    auto late = publish(Publisher::Kind::AvahiPublish, u"303 (cy on Desk)"_s, 4003);
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(rec.states.size(), states);
    EXPECT_EQ(rec.sets.size(), sets);
}

TEST_F(AvahiBrowserE2E, DaemonRestartIsReportedAndBrowsingResumesWithNothingLost) {
    startDaemon();
    const QString fromAvahi = u"111 (dee on Studio)"_s;
    const QString fromZeroconf = u"222 (eve on Lab)"_s;
    auto a = publish(Publisher::Kind::AvahiPublish, fromAvahi, 4011);
    auto z = publish(Publisher::Kind::Zeroconf, fromZeroconf, 4012);

    auto browser = makeAvahiServiceBrowser(u"_corvane._tcp"_s);
    browser->start(rec.onState(), rec.onResults());
    ASSERT_TRUE(waitUntil([&] { return rec.lastIs({fromAvahi, fromZeroconf}); }, kBoundMs));

    daemon.kill();
    ASSERT_TRUE(waitUntil([&] { return rec.sawState(BrowserState::Kind::Failed); }, kBoundMs));
    const auto failed = std::find_if(rec.states.begin(), rec.states.end(), [](const auto &s) {
        return s.kind == BrowserState::Kind::Failed;
    });
    EXPECT_TRUE(failed->error.contains(u"avahi-daemon is not running"_s))
        << failed->error.toStdString();
    const std::size_t failedAt = static_cast<std::size_t>(failed - rec.states.begin());
    const std::size_t setsBefore = rec.sets.size();

    // Debian's avahi-publish exits when its daemon goes away, but a moment later than the
    // browser hears of it: wait until it really has, so the copy is advertised again below
    // whatever the timing. A copy advertising through Avahi registers again with the new
    // daemon, as the relaunched one does here.
    ASSERT_TRUE(waitUntil([&] { return !a->running(); }, kBoundMs))
        << "avahi-publish outlived its daemon: " << a->output().toStdString();
    a->stop();

    startDaemon();
    a = publish(Publisher::Kind::AvahiPublish, fromAvahi, 4011);
    ASSERT_TRUE(
        waitUntil([&] { return rec.sawState(BrowserState::Kind::Ready, failedAt); }, kBoundMs));
    ASSERT_TRUE(waitUntil([&] { return rec.sets.size() > setsBefore; }, kBoundMs));
    // The first set after the restart is complete: no copy is reported gone and back.
    for (std::size_t i = setsBefore; i < rec.sets.size(); ++i)
        EXPECT_EQ(Recorder::namesOf(rec.sets[i]), (std::set<QString>{fromAvahi, fromZeroconf}));

    // And it keeps browsing: a departure after the restart is seen.
    z->stop();
    ASSERT_TRUE(waitUntil([&] { return rec.lastIs({fromAvahi}); }, kBoundMs));
    EXPECT_NE(rec.states.back().kind, BrowserState::Kind::Failed);
}

TEST_F(AvahiBrowserE2E, NoDaemonAtStartFailsReadablyAndBrowsingStartsWhenItAppears) {
    auto browser = makeAvahiServiceBrowser(u"_corvane._tcp"_s);
    browser->start(rec.onState(), rec.onResults());
    ASSERT_TRUE(waitUntil([&] { return rec.sawState(BrowserState::Kind::Failed); }, kBoundMs));
    EXPECT_TRUE(rec.states.back().error.contains(u"avahi-daemon is not running"_s))
        << rec.states.back().error.toStdString();
    EXPECT_TRUE(rec.sets.empty());

    startDaemon();
    const QString name = u"333 (flo on Mac)"_s;
    auto a = publish(Publisher::Kind::AvahiPublish, name, 4021);
    ASSERT_TRUE(waitUntil([&] { return rec.sawState(BrowserState::Kind::Ready); }, kBoundMs));
    ASSERT_TRUE(waitUntil([&] { return rec.lastIs({name}); }, kBoundMs));
}

// A daemon stopped with SIGSTOP keeps its D-Bus name and answers nothing: each call to it
// waits until libdbus gives up (25 s). Both a stall shorter than that and a longer one.
struct StallCase {
    const char *name;
    int stalledMs;
};

class AvahiBrowserStallE2E : public AvahiBrowserE2E,
                             public ::testing::WithParamInterface<StallCase> {};

TEST_P(AvahiBrowserStallE2E, StoppedDaemonIsReportedNeverStallsTheLoopAndBrowsingResumes) {
    startDaemon();
    const QString fromAvahi = u"121 (gil on Studio)"_s;
    const QString fromZeroconf = u"232 (hal on Lab)"_s;
    const std::set<QString> both{fromAvahi, fromZeroconf};
    auto a = publish(Publisher::Kind::AvahiPublish, fromAvahi, 4031);
    auto z = publish(Publisher::Kind::Zeroconf, fromZeroconf, 4032);

    auto browser = makeAvahiServiceBrowser(u"_corvane._tcp"_s);
    browser->start(rec.onState(), rec.onResults());
    // Two more, to be cancelled and destroyed while the daemon is stopped.
    Recorder cancelledRec, destroyedRec;
    auto cancelled = makeAvahiServiceBrowser(u"_corvane._tcp"_s);
    cancelled->start(cancelledRec.onState(), cancelledRec.onResults());
    auto destroyed = makeAvahiServiceBrowser(u"_corvane._tcp"_s);
    destroyed->start(destroyedRec.onState(), destroyedRec.onResults());
    ASSERT_TRUE(waitUntil(
        [&] { return rec.lastIs(both) && cancelledRec.lastIs(both) && destroyedRec.lastIs(both); },
        kBoundMs));
    const std::size_t setsBefore = rec.sets.size();
    const std::size_t statesBefore = rec.states.size();

    LoopGapMeter loop;
    loop.start();
    QElapsedTimer stopped;
    ASSERT_TRUE(daemon.signal(SIGSTOP));
    stopped.start();

    ASSERT_TRUE(waitUntil([&] { return rec.sawState(BrowserState::Kind::Failed, statesBefore); },
                          kBoundMs));
    const qint64 reportedAfterMs = stopped.elapsed();
    const std::size_t failedAt = rec.find(BrowserState::Kind::Failed, statesBefore);
    EXPECT_EQ(rec.states[failedAt].error,
              u"avahi-daemon is not answering; browsing resumes when it answers again"_s);
    EXPECT_LE(reportedAfterMs, kReportStallMs);

    // Ending a browser does not wait for the daemon; the ended ones say nothing more.
    QElapsedTimer ending;
    ending.start();
    cancelled->cancel();
    const qint64 cancelMs = ending.restart();
    destroyed.reset();
    const qint64 destroyMs = ending.elapsed();
    EXPECT_LT(cancelMs, kLoopStallMs);
    EXPECT_LT(destroyMs, kLoopStallMs);
    ASSERT_FALSE(cancelledRec.states.empty());
    EXPECT_EQ(cancelledRec.states.back().kind, BrowserState::Kind::Cancelled);
    const auto cancelledStates = cancelledRec.states.size();
    const auto cancelledSets = cancelledRec.sets.size();
    const auto destroyedStates = destroyedRec.states.size();
    const auto destroyedSets = destroyedRec.sets.size();

    waitUntil([] { return false; },
              std::max<int>(0, GetParam().stalledMs - static_cast<int>(stopped.elapsed())));
    // Nothing is delivered while the daemon is away: the last set stands.
    EXPECT_EQ(rec.sets.size(), setsBefore);
    EXPECT_EQ(rec.states.size(), failedAt + 1);
    const qint64 stalledLoopMs = loop.largestMs();

    ASSERT_TRUE(daemon.signal(SIGCONT));
    ASSERT_TRUE(
        waitUntil([&] { return rec.sawState(BrowserState::Kind::Ready, failedAt); }, kBoundMs));
    ASSERT_TRUE(waitUntil([&] { return rec.sets.size() > setsBefore; }, kBoundMs));
    loop.stop(); // stopping the publisher below waits for it
    const qint64 resumeLoopMs = loop.largestMs();
    // The first set after the stall is complete, and no copy was ever reported gone.
    for (std::size_t i = setsBefore; i < rec.sets.size(); ++i)
        EXPECT_EQ(Recorder::namesOf(rec.sets[i]), both) << i;
    EXPECT_TRUE(a->running());

    // And it keeps browsing: a departure after the stall is seen.
    z->stop();
    ASSERT_TRUE(waitUntil([&] { return rec.lastIs({fromAvahi}); }, kBoundMs));
    EXPECT_NE(rec.states.back().kind, BrowserState::Kind::Failed);

    EXPECT_LT(stalledLoopMs, kLoopStallMs) << "ended " << loop.largestEndedMs() << " ms in";
    EXPECT_LT(resumeLoopMs, kLoopStallMs) << "ended " << loop.largestEndedMs() << " ms in";
    EXPECT_EQ(cancelledRec.states.size(), cancelledStates);
    EXPECT_EQ(cancelledRec.sets.size(), cancelledSets);
    EXPECT_EQ(destroyedRec.states.size(), destroyedStates);
    EXPECT_EQ(destroyedRec.sets.size(), destroyedSets);

    RecordProperty("reported_after_ms", static_cast<int>(reportedAfterMs));
    RecordProperty("cancel_ms", static_cast<int>(cancelMs));
    RecordProperty("destroy_ms", static_cast<int>(destroyMs));
    RecordProperty("largest_loop_gap_ms", static_cast<int>(std::max(stalledLoopMs, resumeLoopMs)));
    std::printf("stalled %d ms: Failed after %lld ms; cancel %lld ms, destroy %lld ms; largest "
                "event-loop gap %lld ms while stopped, %lld ms through the resume (%lld ms with "
                "waits for a CPU)\n",
                GetParam().stalledMs, static_cast<long long>(reportedAfterMs),
                static_cast<long long>(cancelMs), static_cast<long long>(destroyMs),
                static_cast<long long>(stalledLoopMs), static_cast<long long>(resumeLoopMs),
                static_cast<long long>(loop.largestRawMs()));
}

INSTANTIATE_TEST_SUITE_P(Stalls, AvahiBrowserStallE2E,
                         ::testing::Values(StallCase{"ShorterThanTheDBusTimeout", 5000},
                                           StallCase{"LongerThanTheDBusTimeout", 32000}),
                         [](const auto &c) { return std::string(c.param.name); });

TEST_F(AvahiBrowserE2E, DaemonStoppedBeforeStartIsReportedAndBrowsingStartsWhenItAnswers) {
    startDaemon();
    const QString name = u"343 (ida on Desk)"_s;
    auto a = publish(Publisher::Kind::AvahiPublish, name, 4041);
    LoopGapMeter loop;
    loop.start();
    ASSERT_TRUE(daemon.signal(SIGSTOP));

    auto browser = makeAvahiServiceBrowser(u"_corvane._tcp"_s);
    browser->start(rec.onState(), rec.onResults());
    ASSERT_TRUE(waitUntil([&] { return rec.sawState(BrowserState::Kind::Failed); }, kBoundMs));
    const std::size_t failedAt = rec.find(BrowserState::Kind::Failed);
    EXPECT_TRUE(rec.states[failedAt].error.contains(u"not answering"_s))
        << rec.states[failedAt].error.toStdString();
    EXPECT_FALSE(rec.sawState(BrowserState::Kind::Ready));
    waitUntil([] { return false; }, 2000);
    EXPECT_TRUE(rec.sets.empty());
    EXPECT_LT(loop.largestMs(), kLoopStallMs) << "ended " << loop.largestEndedMs() << " ms in";

    ASSERT_TRUE(daemon.signal(SIGCONT));
    ASSERT_TRUE(
        waitUntil([&] { return rec.sawState(BrowserState::Kind::Ready, failedAt); }, kBoundMs));
    ASSERT_TRUE(waitUntil([&] { return rec.lastIs({name}); }, kBoundMs));
    EXPECT_LT(loop.largestMs(), kLoopStallMs) << "ended " << loop.largestEndedMs() << " ms in";
}

} // namespace

CORVANE_QT_TEST_MAIN()
