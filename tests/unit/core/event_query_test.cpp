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
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(query.at(changed[0]), c);

    store->deleteAll();
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(query.size(), 0);
}

INSTANTIATE_TEST_SUITE_P(Orders, EventQueryTest,
                         ::testing::Values(EventQuery::Order::Ascending,
                                           EventQuery::Order::Descending));

} // namespace
