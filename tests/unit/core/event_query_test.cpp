/*
 * Checks that a live query over the store's events keeps its rows right in both orders, using only
 * the signals it sends. Each test fills a store, builds the query on it, then copies the rows into
 * a mirror vector that slots alone keep up to date. After the store changes, the mirror must equal
 * a fresh read of the query. One test covers single inserts, a stop and a full delete; the other
 * covers a merged block of records.
 */
#include "core/EventQuery.h"
#include "core/ModelContainer.h"

#include "TempDir.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

class EventQueryTest : public ::testing::TestWithParam<EventQuery::Order> {
protected:
    EventQueryTest() {
        QString error;
        store = ModelContainer::open(dir.path(QStringLiteral("events.sqlite")), &error);
    }
    // Returns the same pointer the store was given, so a test can later stop that event and
    // compare it with a query row.
    EventPtr add(const char *user, Instant start) {
        auto event = std::make_shared<LicenseEvent>(QStringLiteral("1"), QStringLiteral("m"),
                                                    QString::fromUtf8(user), start);
        store->insert(event);
        return event;
    }
    std::vector<QString> users(const EventQuery &query) const {
        std::vector<QString> result;
        for (qsizetype row = 0; row < query.size(); ++row)
            result.push_back(query.at(row)->user());
        return result;
    }

    // Declared before the store and so destroyed after it: the directory outlives the container
    // that has its file open.
    TempDir dir;
    std::unique_ptr<ModelContainer> store;
};

TEST_P(EventQueryTest, RowsFollowTheStoreAndChangesNameTheirRows) {
    const bool ascending = GetParam() == EventQuery::Order::Ascending;
    add("a", 100);
    const auto c = add("c", 300);
    EventQuery query(*store, GetParam());

    // A mirror of the query kept only from its signals must always equal the query.
    std::vector<QString> mirror = users(query);
    std::vector<qsizetype> changed;
    int resets = 0;
    // The new row must already be readable when the signal arrives, since the slot takes its user
    // from the query.
    QObject::connect(&query, &EventQuery::rowInserted, [&](qsizetype row) {
        mirror.insert(mirror.begin() + row, query.at(row)->user());
    });
    QObject::connect(&query, &EventQuery::rowChanged,
                     [&](qsizetype row) { changed.push_back(row); });
    QObject::connect(&query, &EventQuery::reset, [&] {
        ++resets;
        mirror = users(query);
    });

    add("b", 200);
    add("d", 400);
    // Ascending gives b, b2 and descending b2, b: the descending query is the exact reverse of the
    // store, ties included.
    add("b2", 200); // equal start: after the earlier one in the store
    EXPECT_EQ(mirror, users(query));
    const std::vector<QString> expected =
        ascending
            ? std::vector<QString>{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("b2"),
                                   QStringLiteral("c"), QStringLiteral("d")}
            : std::vector<QString>{QStringLiteral("d"), QStringLiteral("c"), QStringLiteral("b2"),
                                   QStringLiteral("b"), QStringLiteral("a")};
    EXPECT_EQ(users(query), expected);

    store->setStop(c, 500);
    // A size of 1 also shows that the inserts before reported no changed row. The row is the
    // query's own: c is row 3 ascending and row 1 descending.
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(query.at(changed[0]), c);

    store->deleteAll();
    // Exactly one in total, so none of the earlier inserts fell back to a reset.
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(query.size(), 0);
}

// Many records of the shared history that start after everything stored join as one block:
// announced before with the rows they will take, and after.
TEST_P(EventQueryTest, ABlockOfRecordsEntersWhereTheQueryShowsIt) {
    ASSERT_TRUE(store->enableMirrorJournal());
    add("a", 100);
    add("b", 200);
    EventQuery query(*store, GetParam());
    std::vector<QString> mirror = users(query);
    std::vector<std::pair<qsizetype, qsizetype>> announced;
    QObject::connect(&query, &EventQuery::rowsAboutToBeInserted,
                     [&](qsizetype first, qsizetype last) {
                         EXPECT_EQ(query.size(), qsizetype(mirror.size())); // not in yet
                         announced.emplace_back(first, last);
                     });
    QObject::connect(&query, &EventQuery::rowsInserted, [&](qsizetype first, qsizetype last) {
        ASSERT_FALSE(announced.empty());
        EXPECT_EQ(announced.back(), std::pair(first, last));
        // Going upwards from first keeps each insert position valid, because the rows before it
        // are already in the mirror.
        for (qsizetype row = first; row <= last; ++row)
            mirror.insert(mirror.begin() + row, query.at(row)->user());
    });
    QObject::connect(&query, &EventQuery::reset, [&] { ADD_FAILURE() << "no reset expected"; });

    // Starts run from 300 to 599, all after b at 200, so the records can join as one block.
    std::vector<MirrorEvent> records;
    for (int i = 0; i < 300; ++i)
        records.push_back({QUuid::createUuid(),
                           QStringLiteral("1"),
                           QStringLiteral("m"),
                           QStringLiteral("r%1").arg(i),
                           300.0 + i,
                           std::nullopt,
                           {}});
    ASSERT_TRUE(store->mergeMirrorEvents(records, 300));

    ASSERT_EQ(announced.size(), 1u);
    using Rows = std::pair<qsizetype, qsizetype>;
    // Ascending, the block follows the two stored rows: 2 to 2 + 300 - 1 = 301. Descending, it
    // comes before them: 0 to 299.
    const Rows expected = GetParam() == EventQuery::Order::Ascending ? Rows(2, 301) : Rows(0, 299);
    EXPECT_EQ(announced[0], expected);
    EXPECT_EQ(mirror, users(query));
}

INSTANTIATE_TEST_SUITE_P(Orders, EventQueryTest,
                         ::testing::Values(EventQuery::Order::Ascending,
                                           EventQuery::Order::Descending));

} // namespace
