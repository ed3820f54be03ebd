#include "core/WatchedSpanTable.h"

#include "TempDir.h"
#include "core/Database.h"
#include "core/ModelContainer.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

QUuid idOf(int n) {
    return QUuid(static_cast<uint>(n), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

class WatchedSpanTableTest : public ::testing::Test {
protected:
    WatchedSpanTableTest() {
        QString error;
        // A real store file, as the program makes it: the table joins it on first use.
        ModelContainer::open(m_dir.path(QStringLiteral("events.sqlite")), &error);
        DatabaseError dbError;
        db = Database::open(m_dir.path(QStringLiteral("events.sqlite")), false, &dbError);
    }

    TempDir m_dir;
    std::unique_ptr<Database> db;
};

TEST_F(WatchedSpanTableTest, ASpanWrittenAgainKeepsItsLatestStop) {
    WatchedSpanTable table(*db);
    DatabaseError error;
    const WatchedSpan first{idOf(1), 100, 160};
    ASSERT_TRUE(table.write(std::vector{first}, &error)) << error.message.toStdString();
    ASSERT_TRUE(table.write(std::vector{WatchedSpan{idOf(1), 100, 220}}, &error));
    // A write that arrives late moves nothing back.
    ASSERT_TRUE(table.write(std::vector{first, WatchedSpan{idOf(2), 300, 400}}, &error));
    EXPECT_EQ(table.read(0, 1000, &error),
              (std::vector<WatchedSpan>{{idOf(1), 100, 220}, {idOf(2), 300, 400}}));
    EXPECT_EQ(table.read(220, 300, &error), std::vector<WatchedSpan>{});
    EXPECT_EQ(table.read(350, 360, &error), (std::vector<WatchedSpan>{{idOf(2), 300, 400}}));
}

TEST_F(WatchedSpanTableTest, AResetTakesWhatWasWatchedBeforeIt) {
    WatchedSpanTable table(*db);
    DatabaseError error;
    ASSERT_TRUE(
        table.write(std::vector{WatchedSpan{idOf(1), 100, 200}, WatchedSpan{idOf(2), 250, 400},
                                WatchedSpan{idOf(3), 500, 600}},
                    &error));
    ASSERT_TRUE(table.cutBefore(300, &error));
    EXPECT_EQ(table.read(0, 1000, &error),
              (std::vector<WatchedSpan>{{idOf(2), 300, 400}, {idOf(3), 500, 600}}));
}

// With a shared history: a span is sent when new and again when its stop moved on; spans that
// came from the history are not sent back; another history gets every span again.
TEST_F(WatchedSpanTableTest, SpansAreSentUntilTheHistoryHasTheirStop) {
    WatchedSpanTable table(*db);
    DatabaseError error;
    const WatchedSpan mine{idOf(1), 100, 160};
    ASSERT_TRUE(table.write(std::vector{mine}, &error));
    EXPECT_EQ(table.unsent(10, &error), std::vector{mine});
    ASSERT_TRUE(table.markSent(std::vector{mine}, &error));
    EXPECT_EQ(table.unsent(10, &error), std::vector<WatchedSpan>{});

    const WatchedSpan grown{idOf(1), 100, 220};
    ASSERT_TRUE(table.write(std::vector{grown}, &error));
    const WatchedSpan theirs{idOf(2), 150, 300};
    ASSERT_TRUE(table.writeReceived(std::vector{theirs}, &error));
    EXPECT_EQ(table.unsent(10, &error), std::vector{grown});
    // An acknowledgement of an older stop, arriving late, leaves the later one to send.
    ASSERT_TRUE(table.markSent(std::vector{mine}, &error));
    EXPECT_EQ(table.unsent(10, &error), std::vector{grown});
    ASSERT_TRUE(table.markSent(std::vector{grown}, &error));
    EXPECT_EQ(table.unsent(10, &error), std::vector<WatchedSpan>{});
    EXPECT_EQ(table.read(0, 1000, &error), (std::vector{grown, theirs}));

    ASSERT_TRUE(table.forgetSent(&error));
    EXPECT_EQ(table.unsent(1, &error), std::vector{grown});
    EXPECT_EQ(table.unsent(10, &error), (std::vector{grown, theirs}));
}

// The store opens as it did with the table in it: the events' schema is unchanged.
TEST_F(WatchedSpanTableTest, AStoreWithTheTableOpensAsBefore) {
    {
        WatchedSpanTable table(*db);
        DatabaseError error;
        ASSERT_TRUE(table.write(std::vector{WatchedSpan{idOf(1), 1, 2}}, &error));
    }
    db.reset();
    QString error;
    EXPECT_TRUE(ModelContainer::open(m_dir.path(QStringLiteral("events.sqlite")), &error))
        << error.toStdString();
}

} // namespace
