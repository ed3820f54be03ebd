#include "platform/PresenceWatch.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <limits>

using namespace Qt::StringLiterals;
using corvane::PresenceWatch;
using Key = PresenceWatch::Key;

namespace {

constexpr std::int64_t kGrace = 25000;
constexpr std::int64_t kGap = 20000;

Key copy(const QString &name, int interface = 1) {
    return {interface, 0, name, u"_corvane._tcp"_s, u"local"_s};
}

PresenceWatch makeWatch(std::size_t resolvers = 1000) {
    return PresenceWatch({resolvers, kGrace, kGap});
}

bool has(const std::vector<Key> &keys, const Key &k) {
    return std::find(keys.begin(), keys.end(), k) != keys.end();
}

TEST(PresenceWatchTest, UnderTheLimitEveryListedCopyKeepsAResolverOpen) {
    auto w = makeWatch();
    const Key a = copy(u"1 (ann on A)"_s), b = copy(u"2 (bob on B)"_s);
    w.listed(a);
    w.listed(b);
    const auto plan = w.step(0);
    EXPECT_EQ(plan.open, (std::vector<Key>{a, b}));
    EXPECT_TRUE(plan.close.empty());
    EXPECT_FALSE(w.found(a));
    EXPECT_FALSE(w.found(b));
    // Confirmed copies keep their resolvers: the daemon refreshes their records before they
    // expire only while someone asks.
    EXPECT_TRUE(w.step(1000000).empty());
    EXPECT_TRUE(w.isWatched(a) && w.isWatched(b));
    EXPECT_FALSE(w.nextStepAt().has_value());
}

// After a failed resolve the copy has the grace period to answer.
struct DoubtCase {
    const char *name;
    std::vector<std::int64_t> failures; // when its resolver failed
    std::optional<std::int64_t> answer; // when it answered, if it did
    std::int64_t stepAt;
    bool vanished;
};

class PresenceWatchDoubtTest : public ::testing::TestWithParam<DoubtCase> {};

TEST_P(PresenceWatchDoubtTest, AFailureIsDoubtAndOnlyAGraceWithoutAnswerIsDeparture) {
    const auto &c = GetParam();
    auto w = makeWatch();
    const Key a = copy(u"1 (ann on A)"_s);
    w.listed(a);
    w.step(0);
    w.found(a);
    for (const auto at : c.failures)
        w.failed(a, at);
    if (c.answer)
        w.found(a);
    const auto plan = w.step(c.stepAt);
    EXPECT_EQ(has(plan.vanished, a), c.vanished);
    EXPECT_EQ(w.isVanished(a), c.vanished);
    // A vanished copy keeps its resolver: it keeps asking and hears the copy if it returns.
    EXPECT_TRUE(w.isWatched(a));
    EXPECT_TRUE(plan.close.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PresenceWatchDoubtTest,
    ::testing::Values(
        DoubtCase{"NoAnswerForTheWholeGrace", {1000}, {}, 1000 + kGrace, true},
        DoubtCase{"GraceNotOverYet", {1000}, {}, 1000 + kGrace - 1, false},
        DoubtCase{"AnsweredWithinTheGrace", {1000}, 2000, 1000 + kGrace, false},
        DoubtCase{
            "RepeatedFailuresDoNotExtendTheGrace", {1000, 5000, 20000}, {}, 1000 + kGrace, true}),
    [](const auto &c) { return std::string(c.param.name); });

TEST(PresenceWatchTest, TheGraceDeadlineIsWhenTheNextStepIsDue) {
    auto w = makeWatch();
    const Key a = copy(u"1 (ann on A)"_s);
    w.listed(a);
    w.step(0);
    w.failed(a, 7000);
    EXPECT_EQ(w.nextStepAt(), 7000 + kGrace);
    EXPECT_EQ(w.step(7000 + kGrace).vanished, std::vector<Key>{a});
    // Nothing more to decide about a vanished copy until it is heard.
    EXPECT_FALSE(w.nextStepAt().has_value());
    EXPECT_TRUE(w.step(10'000'000).empty());
}

// Gone, then heard again: by its resolver or by the browser listing it anew. Each return is
// told once, and a later silence makes it vanish again.
struct ReturnCase {
    const char *name;
    bool byBrowser;
};

class PresenceWatchReturnTest : public ::testing::TestWithParam<ReturnCase> {};

TEST_P(PresenceWatchReturnTest, AVanishedCopyHeardAgainIsBackOnceAndCanVanishAgain) {
    auto w = makeWatch();
    const Key a = copy(u"1 (ann on A)"_s);
    w.listed(a);
    w.step(0);
    w.failed(a, 100);
    ASSERT_EQ(w.step(100 + kGrace).vanished, std::vector<Key>{a});

    const bool back = GetParam().byBrowser ? w.listed(a) : w.found(a);
    EXPECT_TRUE(back);
    EXPECT_FALSE(w.isVanished(a));
    EXPECT_FALSE(GetParam().byBrowser ? w.listed(a) : w.found(a)); // told once
    EXPECT_TRUE(w.step(200 + kGrace).empty());

    w.failed(a, 300000);
    EXPECT_EQ(w.step(300000 + kGrace).vanished, std::vector<Key>{a});
}

INSTANTIATE_TEST_SUITE_P(Ways, PresenceWatchReturnTest,
                         ::testing::Values(ReturnCase{"AnsweringItsResolver", false},
                                           ReturnCase{"ListedAnewByTheBrowser", true}),
                         [](const auto &c) { return std::string(c.param.name); });

TEST(PresenceWatchTest, AnUnlistedCopyIsForgottenAndNeverReported) {
    auto w = makeWatch();
    const Key a = copy(u"1 (ann on A)"_s), b = copy(u"2 (bob on B)"_s);
    w.listed(a);
    w.step(0);
    w.failed(a, 1000);
    EXPECT_TRUE(w.unlisted(a)); // its resolver is to be freed
    EXPECT_FALSE(w.unlisted(a));
    w.listed(b);
    EXPECT_FALSE(w.unlisted(b)); // listed, but no resolver was opened yet
    const auto plan = w.step(1000 + kGrace);
    EXPECT_TRUE(plan.empty());
    EXPECT_EQ(w.size(), 0u);
    // Late reports of a freed resolver change nothing.
    EXPECT_FALSE(w.found(a));
    w.failed(a, 2000);
    EXPECT_EQ(w.size(), 0u);
}

TEST(PresenceWatchTest, TheSameNameOnTwoInterfacesIsWatchedOnEach) {
    auto w = makeWatch();
    const Key lo = copy(u"1 (ann on A)"_s, 1), eth = copy(u"1 (ann on A)"_s, 2);
    w.listed(lo);
    w.listed(eth);
    EXPECT_EQ(w.step(0).open.size(), 2u);
    w.found(lo);
    w.failed(eth, 0);
    EXPECT_EQ(w.step(kGrace).vanished, std::vector<Key>{eth});
    EXPECT_FALSE(w.isVanished(lo));
}

TEST(PresenceWatchTest, OverTheLimitCopiesTakeTurnsOldestFirstWithAGapBetweenTurns) {
    auto w = makeWatch(2);
    const Key a = copy(u"a"_s), b = copy(u"b"_s), c = copy(u"c"_s);
    for (const auto &k : {a, b, c})
        w.listed(k);
    auto plan = w.step(0);
    EXPECT_EQ(plan.open, (std::vector<Key>{a, b}));
    EXPECT_EQ(w.watchedCount(), 2u);

    // A turn ends when the copy is confirmed; the waiting copy gets the free resolver.
    w.found(a);
    EXPECT_EQ(w.nextStepAt(), std::numeric_limits<std::int64_t>::min());
    plan = w.step(100);
    EXPECT_EQ(plan.close, std::vector<Key>{a});
    EXPECT_EQ(plan.open, std::vector<Key>{c});

    // a may not start again before the gap, even with a resolver free.
    w.found(b);
    plan = w.step(200);
    EXPECT_EQ(plan.close, std::vector<Key>{b});
    EXPECT_TRUE(plan.open.empty());
    EXPECT_EQ(w.nextStepAt(), 100 + kGap);
    w.found(c);
    plan = w.step(100 + kGap);
    EXPECT_EQ(plan.close, std::vector<Key>{c});
    EXPECT_EQ(plan.open, std::vector<Key>{a}); // b's turn ended later, c's later still
    plan = w.step(200 + kGap);
    EXPECT_EQ(plan.open, std::vector<Key>{b});
    EXPECT_LE(w.watchedCount(), 2u);
}

TEST(PresenceWatchTest, TakingTurnsAnUnansweredCopyKeepsItsResolverThroughTheGrace) {
    auto w = makeWatch(1);
    const Key a = copy(u"a"_s), b = copy(u"b"_s);
    w.listed(a);
    w.listed(b);
    w.step(0);
    w.failed(a, 5000);
    EXPECT_TRUE(w.step(5000 + kGrace - 1).empty());
    // Vanished: its turn is over, and b gets the resolver.
    auto plan = w.step(5000 + kGrace);
    EXPECT_EQ(plan.vanished, std::vector<Key>{a});
    EXPECT_EQ(plan.close, std::vector<Key>{a});
    EXPECT_EQ(plan.open, std::vector<Key>{b});
    w.found(b);
    // On its next turn the vanished copy stays silent: no second report, the turn just ends.
    const std::int64_t t1 = 5000 + kGrace + kGap;
    plan = w.step(t1);
    EXPECT_EQ(plan.close, std::vector<Key>{b});
    EXPECT_EQ(plan.open, std::vector<Key>{a});
    w.failed(a, t1 + 5000);
    plan = w.step(t1 + 5000);
    EXPECT_TRUE(plan.vanished.empty());
    EXPECT_EQ(plan.close, std::vector<Key>{a});
    // On a later one it answers: it is back.
    plan = w.step(t1 + 5000 + kGap);
    EXPECT_EQ(plan.open, std::vector<Key>{b}); // b's turn ended earlier
    w.found(b);
    plan = w.step(t1 + 5001 + kGap);
    EXPECT_EQ(plan.open, std::vector<Key>{a});
    EXPECT_TRUE(w.found(a));
    EXPECT_FALSE(w.isVanished(a));
}

TEST(PresenceWatchTest, AResolverThatCouldNotBeMadeIsTriedAgainAfterTheGap) {
    auto w = makeWatch();
    const Key a = copy(u"a"_s);
    w.listed(a);
    ASSERT_EQ(w.step(0).open, std::vector<Key>{a});
    w.notOpened(a, 0);
    EXPECT_FALSE(w.isWatched(a));
    EXPECT_EQ(w.nextStepAt(), kGap);
    EXPECT_TRUE(w.step(kGap - 1).open.empty());
    EXPECT_EQ(w.step(kGap).open, std::vector<Key>{a});
}

} // namespace
