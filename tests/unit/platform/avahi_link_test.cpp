// The link between a browser on the main thread and its Avahi session on Avahi's thread:
// reports arrive as queued tasks, in order, on the receiver's thread, and never after close().

#include "QtAppEnvironment.h"
#include "platform/avahi/AvahiLink.h"

#include <QThread>
#include <gtest/gtest.h>
#include <thread>

using namespace Qt::StringLiterals;
using namespace corvane;

namespace {

[[maybe_unused]] const bool kApp = (QtAppEnvironment::install(), true);

AvahiReport added(quint64 browser, const QString &name) {
    AvahiReport r;
    r.kind = AvahiReport::Kind::Added;
    r.browser = browser;
    r.sighting = {1, 0, name, u"_corvane._tcp"_s, u"local"_s};
    return r;
}

struct Received {
    std::vector<AvahiReport> reports;
    std::vector<QThread *> threads;
    AvahiLink::Handler handler() {
        return [this](const AvahiReport &r) {
            reports.push_back(r);
            threads.push_back(QThread::currentThread());
        };
    }
};

TEST(AvahiLinkTest, ReportsFromAnotherThreadArriveInOrderOnTheReceiversThread) {
    QObject receiver;
    Received got;
    const auto link = AvahiLink::create(&receiver, got.handler());
    std::thread sender([link] {
        for (quint64 i = 1; i <= 3; ++i)
            link->send(added(i, u"copy %1"_s.arg(i)));
    });
    sender.join();
    // Queued, not called from the sending thread.
    EXPECT_TRUE(got.reports.empty());

    ASSERT_TRUE(spinUntil([&] { return got.reports.size() == 3; }));
    for (quint64 i = 1; i <= 3; ++i) {
        EXPECT_EQ(got.reports[i - 1], added(i, u"copy %1"_s.arg(i)));
        EXPECT_EQ(got.threads[i - 1], receiver.thread());
    }
    link->close();
}

TEST(AvahiLinkTest, CloseDropsWhatIsQueuedAndLaterSendsAndTheReceiverMayGoAtOnce) {
    auto receiver = std::make_unique<QObject>();
    Received got;
    const auto link = AvahiLink::create(receiver.get(), got.handler());
    link->send(added(1, u"queued"_s));
    link->close();
    EXPECT_TRUE(link->isClosed());
    receiver.reset(); // under AddressSanitizer: nothing touches it after this
    std::thread([link] { link->send(added(2, u"late"_s)); }).join();
    spinFor(30);
    EXPECT_TRUE(got.reports.empty());
}

TEST(AvahiLinkTest, AHandlerThatClosesTheLinkGetsNothingMore) {
    QObject receiver;
    std::vector<AvahiReport> got;
    std::shared_ptr<AvahiLink> link;
    link = AvahiLink::create(&receiver, [&](const AvahiReport &r) {
        got.push_back(r);
        link->close();
    });
    link->send(added(1, u"first"_s));
    link->send(added(1, u"second"_s));
    spinFor(30);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].sighting.name, u"first"_s);
}

TEST(AvahiLinkTest, AWaitIsVisibleWhileItLastsAndCountsAsAStallWhenTheMainThreadGaveUp) {
    QObject receiver;
    const auto link = AvahiLink::create(&receiver, {});
    EXPECT_FALSE(link->waitingSince().has_value());

    // A quick wait is no stall.
    const auto before = AvahiLink::Clock::now();
    link->beginWait(true);
    const auto since = link->waitingSince();
    ASSERT_TRUE(since.has_value());
    EXPECT_GE(*since, before);
    EXPECT_LE(*since, AvahiLink::Clock::now());
    EXPECT_FALSE(link->endWait().stalled);
    EXPECT_FALSE(link->waitingSince().has_value());

    // The main thread gave up on this wait: a stall, however quickly it ends now.
    link->beginWait(true);
    link->markStalled(*link->waitingSince());
    EXPECT_TRUE(link->endWait().stalled);

    // Giving up on an earlier wait does not touch the next one.
    link->beginWait(true);
    const auto earlier = *link->waitingSince();
    EXPECT_FALSE(link->endWait().stalled);
    link->beginWait(true);
    while (*link->waitingSince() == earlier) { // the clock has not moved on yet
        link->endWait();
        link->beginWait(true);
    }
    link->markStalled(earlier);
    EXPECT_FALSE(link->endWait().stalled);
    link->close();
}

// Whether the main thread says that the daemon is not answering, and whether the Avahi thread
// hears that it did: exactly once per stalled wait, and only for a wait that asked for it.
struct StallReportCase {
    const char *name;
    bool asked;       // the Avahi thread asked for the report when it began the wait
    int marks;        // how often the main thread gave up on that wait
    bool endedBefore; // the wait ended before the main thread gave up
    bool mainReports; // the first mark tells the main thread to report
    bool stalled;
    bool heard; // the Avahi thread hears that the report went out
};

class AvahiLinkStallReportTest : public ::testing::TestWithParam<StallReportCase> {};

TEST_P(AvahiLinkStallReportTest, TheReportGoesOutOnceAndOnlyWhereAsked) {
    const auto &c = GetParam();
    QObject receiver;
    const auto link = AvahiLink::create(&receiver, {});
    link->beginWait(c.asked);
    const auto since = *link->waitingSince();
    AvahiLink::WaitEnd end;
    if (c.endedBefore)
        end = link->endWait();
    for (int i = 0; i < c.marks; ++i)
        EXPECT_EQ(link->markStalled(since), i == 0 && c.mainReports) << "mark " << i;
    if (!c.endedBefore)
        end = link->endWait();
    EXPECT_EQ(end.stalled, c.stalled);
    EXPECT_EQ(end.reported, c.heard);
    link->close();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AvahiLinkStallReportTest,
    ::testing::Values(StallReportCase{"AskedAndGivenUp", true, 1, false, true, true, true},
                      StallReportCase{"GivenUpTwiceReportsOnce", true, 2, false, true, true, true},
                      StallReportCase{"NotAsked", false, 1, false, false, true, false},
                      StallReportCase{"EndedFirst", true, 1, true, false, false, false},
                      StallReportCase{"NeverGivenUp", true, 0, false, false, false, false}),
    [](const auto &c) { return std::string(c.param.name); });

} // namespace
