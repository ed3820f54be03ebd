/*
 * Checks how a list of sessions becomes usage totals, one row per user and machine. Most tests
 * build events with session, put them in ascending order of start with byStart and hand them to
 * rowsOf, which fixes the current time and the collation locale. The rows are then compared by
 * count, seconds, open mark, text and order. The steps beneath are also checked directly: choosing
 * events by period, reversing them to newest first, comparing keys and building a single row.
 */
#include "reports/UsageTotals.h"
#include "reports_fixtures.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::fixtures;

namespace {

// Passed in as the current time, so that an open session has a known length whatever the machine's
// clock says.
const Instant kNow = localTime(2025, 4, 15, 12);

QString text(const char *utf8) {
    return QString::fromUtf8(utf8);
}

// Sorts events ascending by start, as the store's per-serial index gives them.
std::vector<EventPtr> byStart(std::vector<EventPtr> events) {
    // The sort is stable, so events with the same start keep the order in which the test listed
    // them.
    std::stable_sort(events.begin(), events.end(),
                     [](const EventPtr &a, const EventPtr &b) { return a->start() < b->start(); });
    return events;
}

// Leaving out the stop makes an open session. The serial is the same for each of them, so rows can
// differ by user and machine alone.
EventPtr session(const char *user, const char *machine, Instant start,
                 std::optional<Instant> stop = std::nullopt) {
    return event(QStringLiteral("S1"), text(user), text(machine), start, stop);
}

// By default no period is applied and the initial sort order is used. The locale is pinned because
// the collator decides how user and machine names sort.
std::vector<UsageRow> rowsOf(const std::vector<EventPtr> &events,
                             const std::optional<DateInterval> &interval = std::nullopt,
                             const UsageSortOrder &order = initialUsageSortOrder()) {
    return usageRows(events, interval, order, kNow, NaturalCollator(icu::Locale("en_US")));
}

QStringList idsOf(const std::vector<UsageRow> &rows) {
    QStringList ids;
    for (const UsageRow &row : rows)
        ids << row.id();
    return ids;
}

// The session began 600 seconds before kNow, which gives ten minutes; the plus sign tells that the
// total is still growing.
TEST(UsageTotals, AnOpenSessionCountsUpToNowAndMarksTheRow) {
    const auto rows = rowsOf({session("ann", "lab1", kNow - 600)});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].sessions, 1);
    EXPECT_DOUBLE_EQ(rows[0].totalSeconds, 600);
    EXPECT_TRUE(rows[0].hasActive);
    EXPECT_EQ(rows[0].totalTimeText(), QStringLiteral("10m+"));
}

TEST(UsageTotals, TotalsAddDurationsAsTheyAre) {
    struct Case {
        const char *name;
        std::vector<std::pair<Instant, std::optional<Instant>>> sessions; // offsets from kNow
        std::int64_t count;
        double total;
        bool active;
        const char *text;
    };
    // In the third case 5400 closed seconds and 1800 open ones make 7200, shown as 2h 0m. In the
    // last, the second session lasts -600 seconds, so 3600 - 600 = 3000, or 50m: a negative
    // duration is neither dropped nor raised to zero. The text rounds, the total does not: 20
    // seconds read 1m, and so do 80.
    const Case cases[] = {
        {"one short session", {{-3600, -3580}}, 1, 20, false, "1m"},
        {"two of forty seconds", {{-3600, -3560}, {-1800, -1760}}, 2, 80, false, "1m"},
        {"closed and open", {{-7200, -1800}, {-1800, std::nullopt}}, 2, 7200, true, "2h 0m+"},
        {"a stop before its start lowers the total",
         {{-3600, 0}, {-600, -1200}},
         2,
         3000,
         false,
         "50m"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<EventPtr> events;
        // An offset of 0 is a real stop at kNow, as in the last case. Whether a session is open
        // depends on the optional being empty, not on its value.
        for (const auto &[start, stop] : c.sessions)
            events.push_back(session("ann", "lab1", kNow + start,
                                     stop ? std::optional<Instant>(kNow + *stop) : std::nullopt));
        const auto rows = rowsOf(byStart(events));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].sessions, c.count);
        EXPECT_DOUBLE_EQ(rows[0].totalSeconds, c.total);
        EXPECT_EQ(rows[0].hasActive, c.active);
        EXPECT_EQ(rows[0].totalTimeText(), text(c.text));
    }
}

TEST(UsageTotals, OneRowPerUserAndMachineCaseSensitively) {
    // The two sessions of alice on lab1 last 3600 and 1000 seconds, 4600 together. Alice has 3400
    // and alice on lab2 has 2400, which gives the expected order, largest total first.
    const auto rows = rowsOf(byStart({
        session("alice", "lab1", kNow - 7200, kNow - 3600),
        session("Alice", "lab1", kNow - 7000, kNow - 3600),
        session("alice", "lab2", kNow - 6000, kNow - 3600),
        session("alice", "lab1", kNow - 3000, kNow - 2000),
    }));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(idsOf(rows), (QStringList{QStringLiteral("alice|lab1"), QStringLiteral("Alice|lab1"),
                                        QStringLiteral("alice|lab2")}));
    EXPECT_EQ(rows[0].sessions, 2);
    EXPECT_DOUBLE_EQ(rows[0].totalSeconds, 4600);
}

TEST(UsageTotals, CanonicallyEquivalentNamesShareARow) {
    // "José" precomposed and with a combining acute accent are one user.
    const auto rows = rowsOf(byStart({
        session("Jos\u00e9", "lab1", kNow - 7200, kNow - 3600),
        session("Jose\u0301", "lab1", kNow - 600, kNow - 300),
    }));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].sessions, 2);
    EXPECT_EQ(rows[0].user, text("Jose\u0301")); // as the newest session wrote it

    // Keys that compare equal must also hash equal, or a hash table could put the two spellings in
    // separate rows.
    EXPECT_EQ((UsageRow::Key{text("Jos\u00e9"), text("m")}),
              (UsageRow::Key{text("Jose\u0301"), text("m")}));
    EXPECT_EQ(qHash(UsageRow::Key{text("Jos\u00e9"), text("m")}),
              qHash(UsageRow::Key{text("Jose\u0301"), text("m")}));
    // Equivalence covers the encoding of an accent but not case, so these stay two users.
    EXPECT_FALSE((UsageRow::Key{text("jose"), text("m")}) ==
                 (UsageRow::Key{text("Jose"), text("m")}));
}

TEST(UsageTotals, MembershipIsDecidedByStartAloneWithinTheHalfOpenInterval) {
    const DateInterval april{localTime(2025, 4, 1), localTime(2025, 5, 1)};
    // Runs for an hour into April but starts before it, so the period leaves it out altogether.
    const auto beforeRunningInto =
        session("ann", "lab1", localTime(2025, 3, 31, 23), localTime(2025, 4, 1, 1));
    const auto atStart = session("bob", "lab1", april.start, april.start + 60);
    const auto openInside = session("cy", "lab1", localTime(2025, 4, 1, 23));
    // Starts exactly at the end of the period, which is exclusive, so it belongs to May.
    const auto atEnd = session("dee", "lab1", april.end, april.end + 60);
    const auto events = byStart({beforeRunningInto, atStart, openInside, atEnd});

    const auto inRange = eventsInRange(events, april);
    EXPECT_EQ(inRange, (std::vector<EventPtr>{openInside, atStart})); // newest first
    // Without a period no event is dropped, and what remains is the reversal to newest first.
    EXPECT_EQ(eventsInRange(events, std::nullopt), serialEvents(events));
    EXPECT_EQ(serialEvents(events),
              (std::vector<EventPtr>{atEnd, openInside, atStart, beforeRunningInto}));

    // Two of the four events are left. The open one has run for about thirteen and a half days
    // against 60 seconds for bob, so it comes first.
    const auto rows = rowsOf(events, april);
    ASSERT_EQ(rows.size(), 2u);
    // The open session counts whole, up to now, even though the period is not clipped.
    EXPECT_EQ(rows[0].id(), QStringLiteral("cy|lab1"));
    EXPECT_DOUBLE_EQ(rows[0].totalSeconds, kNow - localTime(2025, 4, 1, 23));
    EXPECT_TRUE(rows[0].hasActive);

    // A period without events and an empty list both give no rows, rather than a row of zeros.
    EXPECT_TRUE(rowsOf(events, DateInterval{localTime(2025, 6, 1), localTime(2025, 7, 1)}).empty());
    EXPECT_TRUE(rowsOf({}).empty());
    EXPECT_TRUE(serialEvents({}).empty());
}

TEST(UsageTotals, SortsByTheWholeComparatorList) {
    // The five sessions make four rows, as alice on m1 has two of them: 2 sessions and 1000
    // seconds, against one session each of 3000, 1200 and 500 seconds for the others.
    const auto events = byStart({
        session("PC10", "m2", kNow - 9000, kNow - 7800),  // 1200 s
        session("pc2", "m1", kNow - 8000, kNow - 5000),   // 3000 s
        session("alice", "m3", kNow - 7000, kNow - 6500), // 500 s
        session("alice", "m1", kNow - 6000, kNow - 5500), // 500 s
        session("alice", "m1", kNow - 5000, kNow - 4500), // +500 s
    });
    using F = UsageRowField;
    using D = SortDirection;
    struct Case {
        const char *name;
        UsageSortOrder order;
        const char *ids; // in order, joined by commas
    };
    // Each later comparator settles the ties of the one before it. With machine then sessions,
    // alice and pc2 tie on m1, and the reversed session count puts alice first with 2 against 1.
    // In the user order pc2 precedes PC10 because 2 is less than 10 and case is ignored.
    const Case cases[] = {
        {"initially the largest total first", initialUsageSortOrder(),
         "pc2|m1,PC10|m2,alice|m1,alice|m3"},
        {"users numerically and case-insensitively",
         {{F::user, D::forward}, {F::machine, D::forward}},
         "alice|m1,alice|m3,pc2|m1,PC10|m2"},
        {"users reversed",
         {{F::user, D::reverse}, {F::machine, D::reverse}},
         "PC10|m2,pc2|m1,alice|m3,alice|m1"},
        {"machine then sessions",
         {{F::machine, D::forward}, {F::sessions, D::reverse}},
         "alice|m1,pc2|m1,PC10|m2,alice|m3"},
        {"sessions then total",
         {{F::sessions, D::forward}, {F::totalSeconds, D::forward}},
         "alice|m3,PC10|m2,pc2|m1,alice|m1"},
        // Without comparators the rows stay in the order their newest sessions came.
        {"no sort order", {}, "alice|m1,alice|m3,pc2|m1,PC10|m2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(idsOf(rowsOf(events, std::nullopt, c.order)).join(QLatin1Char(',')),
                  QString::fromLatin1(c.ids));
    }
}

TEST(UsageTotals, MakeUsageRowTakesNamesFromTheKey) {
    // The closed session gives 60 seconds and the open one 30, hence 90. The bar in the machine
    // name stays as it is in both the name and the id.
    const UsageRow row = makeUsageRow(UsageRow::Key{text("ann"), text("lab|1")},
                                      byStart({session("ann", "lab|1", kNow - 120, kNow - 60),
                                               session("ann", "lab|1", kNow - 30)}),
                                      kNow);
    EXPECT_EQ(row, (UsageRow{text("ann"), text("lab|1"), 2, 90, true}));
    EXPECT_EQ(row.id(), QStringLiteral("ann|lab|1"));
}

} // namespace
