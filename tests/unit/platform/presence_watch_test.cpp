#include "platform/avahi/PresenceWatch.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <limits>
#include <optional>

using namespace Qt::StringLiterals;
using corvane::PresenceWatch;
using Key = PresenceWatch::Key;

namespace {

constexpr std::int64_t kPulse = 20000;
constexpr std::int64_t kDoubtPulse = 4000;
constexpr std::int64_t kVanishedPulse = 60000;
constexpr std::int64_t kGrace = 20000;
constexpr std::int64_t kHold = 500;

Key copy(const QString &name, int interface = 1) {
    return {interface, 0, name, u"_corvane._tcp"_s, u"local"_s};
}

PresenceWatch makeWatch(std::size_t resolvers = 1000) {
    return PresenceWatch({resolvers, kPulse, kDoubtPulse, kVanishedPulse, kGrace, kHold});
}

bool has(const std::vector<Key> &keys, const Key &k) {
    return std::find(keys.begin(), keys.end(), k) != keys.end();
}

// Opens a resolver for the copy at `at` and lets it fail `timeout` later; returns when.
std::int64_t failPulse(PresenceWatch &w, const Key &k, std::int64_t at, std::int64_t timeout) {
    EXPECT_TRUE(has(w.step(at).open, k)) << "no resolver opened at " << at;
    w.failed(k, at + timeout);
    return at + timeout;
}

TEST(PresenceWatchTest, EveryListedCopyIsResolvedAgainEachPulseWithANewResolver) {
    auto w = makeWatch();
    const Key a = copy(u"1 (ann on A)"_s), b = copy(u"2 (bob on B)"_s);
    w.listed(a, 0);
    w.listed(b, 0);
    EXPECT_EQ(w.step(0).open, (std::vector<Key>{a, b}));
    // Found from the cache at once; the resolvers stay open until their query went out.
    EXPECT_FALSE(w.found(a, 0));
    EXPECT_FALSE(w.found(b, 0));
    EXPECT_TRUE(w.step(kHold - 1).empty());
    EXPECT_EQ(w.nextStepAt(), kHold);
    auto plan = w.step(kHold);
    EXPECT_EQ(plan.close, (std::vector<Key>{a, b}));
    EXPECT_EQ(w.openCount(), 0u);
    // The next pulse, with new resolvers.
    EXPECT_EQ(w.nextStepAt(), kHold + kPulse);
    EXPECT_TRUE(w.step(kHold + kPulse - 1).empty());
    EXPECT_EQ(w.step(kHold + kPulse).open, (std::vector<Key>{a, b}));
}

// A copy found gone ended when it was last seen: the verdict comes with its last confirmation
// (its listing, or the last resolver that found it), never with the instant it was found gone.
struct LastSeenCase {
    const char *name;
    std::vector<std::int64_t> answeredAt; // resolvers that found it, opened at these instants
    std::int64_t lastSeen;
};

class PresenceWatchLastSeenTest : public ::testing::TestWithParam<LastSeenCase> {};

TEST_P(PresenceWatchLastSeenTest, AVanishedCopyWasLastSeenAtItsLastConfirmation) {
    const auto &c = GetParam();
    auto w = makeWatch();
    const Key a = copy(u"1 (ann on A)"_s);
    w.listed(a, 100);
    std::int64_t t = 100;
    std::optional<std::int64_t> goneAt;
    for (std::size_t answered = 0; !goneAt && t < 1000000; t += kHold) {
        const auto plan = w.step(t);
        if (has(plan.vanished, a))
            goneAt = t;
        if (!has(plan.open, a))
            continue;
        if (answered < c.answeredAt.size() && t >= c.answeredAt[answered]) {
            ++answered;
            w.found(a, t + 50); // the answer takes a moment
        } else {
            w.failed(a, t + 5000);
        }
    }
    ASSERT_TRUE(goneAt);
    EXPECT_TRUE(w.isVanished(a));
    EXPECT_EQ(w.lastSeen(a), c.lastSeen);
    EXPECT_GT(*goneAt, c.lastSeen + kGrace);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PresenceWatchLastSeenTest,
    ::testing::Values(LastSeenCase{"ListedButNeverAnswered", {}, 100},
                      LastSeenCase{"AnsweredTheFirstResolver", {100}, 150},
                      LastSeenCase{"AnsweredForAWhile", {100, 20000, 40000}, 41150},
                      LastSeenCase{"AnsweredOnceInDoubt", {100, 25000}, 25150}),
    [](const auto &c) { return std::string(c.param.name); });

// The daemon finds a silent copy in its cache until the record expires; the direct queries
// hear only live copies. A copy that answers them is timed by them, unless it stopped answering
// them long ago while the daemon still confirmed it.
struct HeardCase {
    const char *name;
    std::optional<std::int64_t> answersQueriesUntil; // none: never answers them
    std::int64_t cachedUntil;                        // the daemon's resolvers find it until
    std::int64_t lastSeen;
};

class PresenceWatchHeardTest : public ::testing::TestWithParam<HeardCase> {};

TEST_P(PresenceWatchHeardTest, ACopyThatAnswersDirectQueriesWasLastSeenAtItsLastAnswer) {
    const auto &c = GetParam();
    auto w = makeWatch();
    const Key a = copy(u"1 (ann on A)"_s), other = copy(u"2 (bob on B)"_s);
    w.listed(a, 0);
    w.listed(other, 0);
    std::optional<std::int64_t> goneAt;
    for (std::int64_t t = 0; !goneAt && t < 2000000; t += kHold) {
        if (t % kPulse == 0) {
            w.asked();
            if (c.answersQueriesUntil && t <= *c.answersQueriesUntil)
                w.heard({u"1 (ann on A)"_s, u"9 (not listed)"_s}, t + 30);
        }
        const auto plan = w.step(t);
        if (has(plan.vanished, a))
            goneAt = t;
        if (has(plan.open, other))
            w.found(other, t + 50);
        if (has(plan.open, a)) {
            if (t < c.cachedUntil)
                w.found(a, t + 50);
            else
                w.failed(a, t + 5000);
        }
    }
    ASSERT_TRUE(goneAt);
    EXPECT_EQ(w.lastSeen(a), c.lastSeen);
    EXPECT_FALSE(w.isVanished(other));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PresenceWatchHeardTest,
    ::testing::Values(
        // Killed at 60 s: the daemon's cache confirms it two more minutes, the queries do not.
        HeardCase{"AnsweredUntilItWasKilled", 60000, 180000, 60030},
        // Timed by the daemon's last confirmation, as without the queries: its resolvers open
        // every 20.5 s (a pulse after the hold), the last one before the record expired at 8.
        HeardCase{"NeverAnsweredTheQueries", std::nullopt, 180000, 8 * 20500 + 50},
        // Answered until 20 s, then only the daemon heard it, for longer than eight queries.
        HeardCase{"StoppedAnsweringTheQueriesLongBefore", 20000, 400000, 19 * 20500 + 50}),
    [](const auto &c) { return std::string(c.param.name); });

TEST(PresenceWatchTest, AfterAWakeEveryListedCopyIsResolvedAtOnce) {
    auto w = makeWatch();
    const Key a = copy(u"1 (ann on A)"_s), b = copy(u"2 (bob on B)"_s), c = copy(u"3 (cy on C)"_s);
    for (const Key &k : {a, b, c})
        w.listed(k, 0);
    w.step(0);
    w.found(a, 10);
    w.found(b, 10);
    w.step(kHold); // a and b done until the next pulse; c still waits for its answer
    ASSERT_TRUE(w.isOpen(c));
    EXPECT_EQ(w.nextStepAt(), kHold + kPulse);
    w.reprove(3000);
    EXPECT_EQ(w.nextStepAt(), 3000);
    EXPECT_EQ(w.step(3000).open, (std::vector<Key>{a, b}));
    EXPECT_TRUE(w.isOpen(c));
}

TEST(PresenceWatchTest, AResolverWaitingForAnAnswerStaysOpenUntilItReports) {
    auto w = makeWatch();
    const Key a = copy(u"1 (ann on A)"_s);
    w.listed(a, 0);
    w.step(0);
    EXPECT_TRUE(w.step(3000).empty());
    EXPECT_TRUE(w.isOpen(a));
    EXPECT_FALSE(w.nextStepAt().has_value()); // nothing to do until it reports
    w.found(a, 3000);
    EXPECT_EQ(w.step(3000).close, std::vector<Key>{a});
}

// After a failed resolve the copy is resolved again more often, and has the grace to answer.
struct DoubtCase {
    const char *name;
    int failedPulses;    // resolvers that failed, every doubt pulse
    bool answersAfter;   // the next one finds it
    std::int64_t stepAt; // after the first failure
    bool vanished;
};

class PresenceWatchDoubtTest : public ::testing::TestWithParam<DoubtCase> {};

TEST_P(PresenceWatchDoubtTest, AFailureIsDoubtAndOnlyAGraceWithoutAnswerIsDeparture) {
    const auto &c = GetParam();
    auto w = makeWatch();
    const Key a = copy(u"1 (ann on A)"_s);
    w.listed(a, 0);
    w.step(0);
    w.found(a, 0);
    w.step(kHold);
    // The record expired unanswered: the next pulse fails after the daemon's five seconds.
    const std::int64_t first = failPulse(w, a, kHold + kPulse, 5000);
    std::int64_t t = first;
    ASSERT_FALSE(w.step(t).close.empty());
    EXPECT_EQ(w.nextStepAt(), t + kDoubtPulse);
    for (int i = 1; i < c.failedPulses; ++i) {
        t = failPulse(w, a, t + kDoubtPulse, 5000);
        w.step(t);
    }
    if (c.answersAfter) {
        ASSERT_TRUE(has(w.step(t + kDoubtPulse).open, a));
        w.found(a, t + kDoubtPulse);
    }
    const auto plan = w.step(first + c.stepAt);
    EXPECT_EQ(has(plan.vanished, a), c.vanished);
    EXPECT_EQ(w.isVanished(a), c.vanished);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PresenceWatchDoubtTest,
    ::testing::Values(DoubtCase{"NoAnswerForTheWholeGrace", 2, false, kGrace, true},
                      DoubtCase{"GraceNotOverYet", 2, false, kGrace - 1, false},
                      DoubtCase{"AnsweredWithinTheGrace", 1, true, kGrace, false},
                      DoubtCase{"AnsweredOnTheLastTryOfTheGrace", 2, true, kGrace, false}),
    [](const auto &c) { return std::string(c.param.name); });

TEST(PresenceWatchTest, RepeatedFailuresDoNotExtendTheGraceAndTheDeadlineIsAStep) {
    auto w = makeWatch();
    const Key a = copy(u"1 (ann on A)"_s);
    w.listed(a, 0);
    const std::int64_t first = failPulse(w, a, 0, 5000);
    w.step(first);
    const std::int64_t second = failPulse(w, a, first + kDoubtPulse, 5000);
    w.step(second);
    EXPECT_EQ(w.nextStepAt(), second + kDoubtPulse);
    ASSERT_TRUE(has(w.step(second + kDoubtPulse).open, a));
    // The third resolver is still asking when the grace ends: a step is due then.
    EXPECT_EQ(w.nextStepAt(), first + kGrace);
    EXPECT_EQ(w.step(first + kGrace).vanished, std::vector<Key>{a});
}

// Gone, then heard again: by a resolver or by the browser listing it anew. Each return is told
// once, and a later silence makes it vanish again.
struct ReturnCase {
    const char *name;
    bool byBrowser;
};

class PresenceWatchReturnTest : public ::testing::TestWithParam<ReturnCase> {};

TEST_P(PresenceWatchReturnTest, AVanishedCopyHeardAgainIsBackOnceAndCanVanishAgain) {
    auto w = makeWatch();
    const Key a = copy(u"1 (ann on A)"_s);
    w.listed(a, 0);
    // Every resolver fails until the grace is over.
    std::int64_t t = failPulse(w, a, 0, 5000);
    for (;;) {
        const auto plan = w.step(t);
        if (has(plan.vanished, a))
            break;
        if (has(plan.open, a))
            w.failed(a, t);
        ASSERT_TRUE(w.nextStepAt().has_value());
        t = *w.nextStepAt();
    }
    EXPECT_EQ(t, 5000 + kGrace);
    ASSERT_TRUE(w.isVanished(a));
    // Its next resolver stays open, failures and all, to hear it come back.
    t = *w.nextStepAt();
    ASSERT_TRUE(has(w.step(t).open, a));
    w.failed(a, t + 5000);
    t += 60000;
    EXPECT_TRUE(w.step(t).empty());
    EXPECT_TRUE(w.isOpen(a));
    EXPECT_FALSE(w.nextStepAt().has_value());

    const bool back = GetParam().byBrowser ? w.listed(a, t) : w.found(a, t);
    EXPECT_TRUE(back);
    EXPECT_FALSE(w.isVanished(a));
    EXPECT_FALSE(GetParam().byBrowser ? w.listed(a, t) : w.found(a, t)); // told once
    EXPECT_TRUE(w.step(t + kGrace).vanished.empty());

    // Silent again: a new doubt, a new departure.
    w.found(a, t + kGrace);
    w.step(t + kGrace + kHold);
    const std::int64_t again = failPulse(w, a, t + kGrace + kHold + kPulse, 5000);
    for (std::int64_t at = again; at < again + kGrace; at += kDoubtPulse) {
        const auto plan = w.step(at);
        EXPECT_TRUE(plan.vanished.empty());
        if (has(plan.open, a))
            w.failed(a, at);
    }
    EXPECT_EQ(w.step(again + kGrace).vanished, std::vector<Key>{a});
}

INSTANTIATE_TEST_SUITE_P(Ways, PresenceWatchReturnTest,
                         ::testing::Values(ReturnCase{"FoundByAResolver", false},
                                           ReturnCase{"ListedAnewByTheBrowser", true}),
                         [](const auto &c) { return std::string(c.param.name); });

TEST(PresenceWatchTest, AnUnlistedCopyIsForgottenAndNeverReported) {
    auto w = makeWatch();
    const Key a = copy(u"1 (ann on A)"_s), b = copy(u"2 (bob on B)"_s);
    w.listed(a, 0);
    w.step(0);
    w.failed(a, 5000);
    EXPECT_TRUE(w.unlisted(a)); // its resolver is to be freed
    EXPECT_FALSE(w.unlisted(a));
    w.listed(b, 5000);
    EXPECT_FALSE(w.unlisted(b)); // listed, but no resolver was opened yet
    EXPECT_TRUE(w.step(5000 + kGrace).empty());
    EXPECT_EQ(w.size(), 0u);
    // Late reports of a freed resolver change nothing.
    EXPECT_FALSE(w.found(a, 6000));
    w.failed(a, 6000);
    EXPECT_EQ(w.size(), 0u);
    EXPECT_FALSE(w.nextStepAt().has_value());
}

TEST(PresenceWatchTest, TheSameNameOnTwoInterfacesIsConfirmedOnEach) {
    auto w = makeWatch();
    const Key lo = copy(u"1 (ann on A)"_s, 1), eth = copy(u"1 (ann on A)"_s, 2);
    w.listed(lo, 0);
    w.listed(eth, 0);
    EXPECT_EQ(w.step(0).open.size(), 2u);
    w.found(lo, 0);
    w.failed(eth, 0);
    w.step(kHold);
    EXPECT_EQ(w.step(kGrace).vanished, std::vector<Key>{eth});
    EXPECT_FALSE(w.isVanished(lo));
}

TEST(PresenceWatchTest, OverTheLimitCopiesWaitForAResolverEarliestDueFirst) {
    auto w = makeWatch(2);
    const Key a = copy(u"a"_s), b = copy(u"b"_s), c = copy(u"c"_s);
    for (const auto &k : {a, b, c})
        w.listed(k, 0);
    EXPECT_EQ(w.step(0).open, (std::vector<Key>{a, b}));
    EXPECT_EQ(w.openCount(), 2u);
    w.found(b, 0);
    auto plan = w.step(kHold);
    EXPECT_EQ(plan.close, std::vector<Key>{b});
    EXPECT_EQ(plan.open, std::vector<Key>{c});
    w.found(a, kHold);
    w.found(c, kHold);
    plan = w.step(2 * kHold);
    EXPECT_EQ(plan.close, (std::vector<Key>{a, c}));
    // b closed first, so it is due first.
    EXPECT_EQ(w.nextStepAt(), kHold + kPulse);
    EXPECT_EQ(w.step(kHold + kPulse).open, std::vector<Key>{b});
    w.found(b, kHold + kPulse);
    EXPECT_EQ(w.step(2 * kHold + kPulse).open, (std::vector<Key>{a, c}));
    EXPECT_LE(w.openCount(), 2u);
}

TEST(PresenceWatchTest, AVanishedCopyGivesUpItsResolverToAListedOneAndIsResolvedNowAndThen) {
    auto w = makeWatch(1);
    const Key gone = copy(u"a"_s), listed = copy(u"b"_s);
    w.listed(gone, 0);
    w.step(0);
    w.failed(gone, 5000);
    w.step(5000);
    ASSERT_TRUE(has(w.step(5000 + kDoubtPulse).open, gone));
    ASSERT_EQ(w.step(5000 + kGrace).vanished, std::vector<Key>{gone});
    EXPECT_TRUE(w.isOpen(gone));

    const std::int64_t t = 5000 + kGrace + 1000;
    w.listed(listed, t);
    EXPECT_EQ(w.nextStepAt(), std::numeric_limits<std::int64_t>::min());
    auto plan = w.step(t);
    EXPECT_EQ(plan.close, std::vector<Key>{gone});
    EXPECT_EQ(plan.open, std::vector<Key>{listed});
    w.found(listed, t);
    w.step(t + kHold);
    EXPECT_EQ(w.nextStepAt(), t + kHold + kPulse);
    // Without the listed copy, the vanished one is resolved again after its longer pulse.
    w.unlisted(listed);
    EXPECT_EQ(w.nextStepAt(), t + kVanishedPulse);
    EXPECT_EQ(w.step(t + kVanishedPulse).open, std::vector<Key>{gone});
    EXPECT_TRUE(w.found(gone, t + kVanishedPulse));
}

TEST(PresenceWatchTest, AResolverThatCouldNotBeMadeIsTriedAgainSoon) {
    auto w = makeWatch();
    const Key a = copy(u"a"_s);
    w.listed(a, 0);
    ASSERT_EQ(w.step(0).open, std::vector<Key>{a});
    w.notOpened(a, 0);
    EXPECT_FALSE(w.isOpen(a));
    EXPECT_EQ(w.nextStepAt(), kDoubtPulse);
    EXPECT_TRUE(w.step(kDoubtPulse - 1).open.empty());
    EXPECT_EQ(w.step(kDoubtPulse).open, std::vector<Key>{a});
}

} // namespace
