#include "platform/avahi/BrowseResultSet.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using corvane::BrowseResultSet;
using corvane::ResultBatcher;
using Action = ResultBatcher::Action;

namespace {

constexpr int kLo = 1;
constexpr int kEth = 2;
constexpr int kIPv4 = 0;
constexpr int kIPv6 = 1;

BrowseResultSet::Sighting seen(int interface, int protocol, const QString &name,
                               const QString &domain = u"local"_s) {
    return {interface, protocol, name, u"_corvane._tcp"_s, domain};
}

std::vector<QString> namesOf(const corvane::BrowseResults &results) {
    std::vector<QString> names;
    for (const auto &r : results)
        names.push_back(r.name);
    return names;
}

TEST(BrowseResultSetTest, OneServiceSeenOnSeveralInterfacesIsOneResultUntilTheLastGoes) {
    BrowseResultSet set;
    const QString name = u"123 (ann on Studio)"_s;
    EXPECT_TRUE(set.add(seen(kLo, kIPv4, name)));
    EXPECT_FALSE(set.add(seen(kEth, kIPv4, name)));
    EXPECT_FALSE(set.add(seen(kEth, kIPv6, name)));
    ASSERT_EQ(set.results().size(), 1u);
    const auto r = set.results().front();
    EXPECT_EQ(r.endpoint, corvane::BrowseResult::Endpoint::Service);
    EXPECT_EQ(r.name, name);
    EXPECT_EQ(r.type, u"_corvane._tcp"_s);
    EXPECT_EQ(r.domain, u"local"_s);

    EXPECT_FALSE(set.remove(seen(kLo, kIPv4, name)));
    EXPECT_FALSE(set.remove(seen(kEth, kIPv6, name)));
    EXPECT_EQ(set.size(), 1u);
    EXPECT_TRUE(set.remove(seen(kEth, kIPv4, name)));
    EXPECT_TRUE(set.results().empty());
}

TEST(BrowseResultSetTest, RepeatedNewAndUnknownRemoveChangeNothing) {
    BrowseResultSet set;
    EXPECT_FALSE(set.remove(seen(kLo, kIPv4, u"never seen"_s)));
    EXPECT_TRUE(set.add(seen(kLo, kIPv4, u"a"_s)));
    EXPECT_FALSE(set.add(seen(kLo, kIPv4, u"a"_s)));
    // Removing it where it was never seen leaves it present.
    EXPECT_FALSE(set.remove(seen(kEth, kIPv4, u"a"_s)));
    EXPECT_FALSE(set.remove(seen(kLo, kIPv6, u"a"_s)));
    EXPECT_EQ(set.size(), 1u);
    // One REMOVE undoes any number of identical NEWs.
    EXPECT_TRUE(set.remove(seen(kLo, kIPv4, u"a"_s)));
    EXPECT_FALSE(set.remove(seen(kLo, kIPv4, u"a"_s)));
    EXPECT_EQ(set.size(), 0u);
}

TEST(BrowseResultSetTest, SameNameInTwoDomainsIsTwoResultsInAStableOrder) {
    BrowseResultSet set;
    set.add(seen(kLo, kIPv4, u"b"_s));
    set.add(seen(kLo, kIPv4, u"a"_s, u"example.org"_s));
    set.add(seen(kLo, kIPv4, u"a"_s));
    const auto results = set.results();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(namesOf(results), (std::vector<QString>{u"a"_s, u"a"_s, u"b"_s}));
    EXPECT_EQ(results[0].domain, u"example.org"_s);
    EXPECT_EQ(results[1].domain, u"local"_s);
}

// A batcher whose first listing (of these names) went out and whose window has closed.
void list(ResultBatcher &b, const std::vector<QString> &names) {
    for (const auto &name : names)
        b.added(seen(kLo, kIPv4, name));
    ASSERT_EQ(b.allForNow(), Action::DeliverOpen);
    b.take();
    ASSERT_EQ(b.windowEnded(), Action::None);
}

TEST(ResultBatcherTest, NothingIsDeliveredBeforeTheFirstListingIsComplete) {
    ResultBatcher b;
    EXPECT_EQ(b.added(seen(kLo, kIPv4, u"a"_s)), Action::None);
    EXPECT_EQ(b.added(seen(kLo, kIPv4, u"b"_s)), Action::None);
    EXPECT_EQ(b.windowEnded(), Action::None);
    // The cache alone is not the network's answer (empty after a daemon restart).
    EXPECT_EQ(b.cacheExhausted(), Action::None);
    EXPECT_EQ(b.allForNow(), Action::DeliverOpen);
    EXPECT_EQ(namesOf(b.take()), (std::vector<QString>{u"a"_s, u"b"_s}));
    EXPECT_TRUE(b.listed());
    EXPECT_EQ(b.allForNow(), Action::None);
}

TEST(ResultBatcherTest, AnEmptyFirstListingIsDeliveredToo) {
    ResultBatcher b;
    EXPECT_EQ(b.allForNow(), Action::DeliverOpen);
    EXPECT_TRUE(b.take().empty());
}

TEST(ResultBatcherTest, ALoneChangeGoesOutAtOnce) {
    ResultBatcher b;
    list(b, {u"a"_s});
    EXPECT_EQ(b.added(seen(kLo, kIPv4, u"b"_s)), Action::DeliverOpen);
    EXPECT_EQ(namesOf(b.take()), (std::vector<QString>{u"a"_s, u"b"_s}));
    EXPECT_EQ(b.windowEnded(), Action::None);
    EXPECT_EQ(b.removed(seen(kLo, kIPv4, u"a"_s)), Action::DeliverOpen);
    EXPECT_EQ(namesOf(b.take()), std::vector<QString>{u"b"_s});
}

TEST(ResultBatcherTest, ABurstBecomesOneSetPerWindow) {
    ResultBatcher b;
    list(b, {});

    // The first of a thousand goes out at once, the rest gather in the window.
    EXPECT_EQ(b.added(seen(kLo, 0, u"0"_s)), Action::DeliverOpen);
    EXPECT_EQ(b.take().size(), 1u);
    for (int i = 1; i < 1000; ++i)
        EXPECT_EQ(b.added(seen(kLo, i % 2, QString::number(i))), Action::None) << i;
    EXPECT_EQ(b.windowEnded(), Action::DeliverOpen);
    EXPECT_EQ(b.take().size(), 1000u);
    // A window without changes ends the throttling.
    EXPECT_EQ(b.windowEnded(), Action::None);

    // Removals gather the same way; the daemon's "done" ends a batch before the window does.
    EXPECT_EQ(b.removed(seen(kLo, 0, u"0"_s)), Action::DeliverOpen);
    b.take();
    EXPECT_EQ(b.removed(seen(kLo, 1, u"1"_s)), Action::None);
    EXPECT_EQ(b.removed(seen(kLo, 0, u"2"_s)), Action::None);
    EXPECT_EQ(b.cacheExhausted(), Action::Deliver);
    EXPECT_EQ(b.take().size(), 997u);
    EXPECT_EQ(b.allForNow(), Action::None);
    EXPECT_EQ(b.windowEnded(), Action::None);
}

TEST(ResultBatcherTest, EventsThatChangeNoResultDeliverNothing) {
    ResultBatcher b;
    list(b, {u"a"_s});

    EXPECT_EQ(b.added(seen(kLo, kIPv4, u"a"_s)), Action::None);   // repeated
    EXPECT_EQ(b.added(seen(kEth, kIPv4, u"a"_s)), Action::None);  // another interface
    EXPECT_EQ(b.removed(seen(kLo, kIPv6, u"x"_s)), Action::None); // unknown
    EXPECT_EQ(b.removed(seen(kLo, kIPv4, u"a"_s)), Action::None); // still on kEth
    EXPECT_FALSE(b.pending());
    EXPECT_EQ(b.allForNow(), Action::None);
    EXPECT_EQ(b.windowEnded(), Action::None);
}

TEST(ResultBatcherTest, AfterRestartTheListingWaitsUntilEverythingDeliveredBeforeIsBack) {
    ResultBatcher b;
    list(b, {u"a"_s, u"b"_s});

    // The daemon went away and a new browser starts; both calls may come.
    b.restart();
    b.restart();
    EXPECT_FALSE(b.listed());
    EXPECT_EQ(b.added(seen(kEth, kIPv4, u"a"_s)), Action::None);
    EXPECT_EQ(b.cacheExhausted(), Action::None);
    EXPECT_EQ(b.windowEnded(), Action::None);
    // The network has answered, but "b" has not re-announced yet: reporting it gone now
    // would record a false departure.
    EXPECT_EQ(b.allForNow(), Action::None);
    EXPECT_EQ(b.added(seen(kLo, kIPv4, u"new"_s)), Action::None);
    EXPECT_EQ(b.added(seen(kLo, kIPv4, u"b"_s)), Action::DeliverOpen);
    EXPECT_EQ(namesOf(b.take()), (std::vector<QString>{u"a"_s, u"b"_s, u"new"_s}));
    EXPECT_EQ(b.added(seen(kLo, kIPv4, u"c"_s)), Action::None);
    EXPECT_EQ(b.windowEnded(), Action::DeliverOpen);
}

TEST(ResultBatcherTest, AfterRestartAServiceThatStaysAwayIsGivenUpBySettle) {
    ResultBatcher b;
    list(b, {u"a"_s, u"gone"_s});

    b.restart();
    b.added(seen(kLo, kIPv4, u"a"_s));
    EXPECT_EQ(b.allForNow(), Action::None);
    EXPECT_EQ(b.settle(), Action::DeliverOpen);
    EXPECT_EQ(namesOf(b.take()), std::vector<QString>{u"a"_s});
    EXPECT_EQ(b.settle(), Action::None);

    // What was delivered last is what the next restart waits for.
    b.restart();
    EXPECT_EQ(b.allForNow(), Action::None);
    EXPECT_EQ(b.added(seen(kLo, kIPv4, u"a"_s)), Action::DeliverOpen);
}

} // namespace
