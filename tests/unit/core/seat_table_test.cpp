#include "core/SeatTable.h"

#include "TempDir.h"
#include "core/Database.h"
#include "core/ModelContainer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace corvane;

namespace {

class SeatTableTest : public ::testing::Test {
protected:
    SeatTableTest() {
        QString error;
        // A real store file, as the program makes it: the table joins it on first write.
        ModelContainer::open(path(), &error);
        db = openDb();
    }
    QString path() const { return m_dir.path(QStringLiteral("events.sqlite")); }
    std::unique_ptr<Database> openDb() const {
        DatabaseError error;
        return Database::open(path(), false, &error);
    }
    std::vector<SeatCount> write(SeatTable &table, std::vector<SeatCount> counts) {
        std::vector<SeatCount> changed;
        DatabaseError error;
        EXPECT_TRUE(table.write(counts, &changed, &error)) << error.message.toStdString();
        return changed;
    }

    TempDir m_dir;
    std::unique_ptr<Database> db;
};

const QString kSerial = QStringLiteral("A-100");

// Set, changed and cleared; each kept in the file at once, and the latest change wins
// whatever order the changes arrive in.
TEST_F(SeatTableTest, TheLatestChangeOfASerialsSeatsWins) {
    SeatTable table(*db);
    EXPECT_EQ(table.seats(kSerial), std::nullopt);
    EXPECT_EQ(write(table, {{kSerial, 5, 100}}), (std::vector<SeatCount>{{kSerial, 5, 100}}));
    EXPECT_EQ(table.seats(kSerial), 5);
    // An older change, arriving late, changes nothing.
    EXPECT_EQ(write(table, {{kSerial, 9, 50}}), std::vector<SeatCount>{});
    EXPECT_EQ(table.seats(kSerial), 5);
    // Of two changes together, the later holds.
    write(table, {{kSerial, 7, 300}, {kSerial, 6, 200}});
    EXPECT_EQ(table.seats(kSerial), 7);
    // Cleared: not set, and the clearing is itself a change that a late one does not undo.
    write(table, {{kSerial, std::nullopt, 400}});
    write(table, {{kSerial, 3, 350}});
    EXPECT_EQ(table.seats(kSerial), std::nullopt);

    auto again = openDb();
    SeatTable reread(*again);
    EXPECT_EQ(reread.all(), (std::vector<SeatCount>{{kSerial, std::nullopt, 400}}));
}

TEST_F(SeatTableTest, OnlyOneToNineThousandNineHundredNinetyNineSeatsAreTaken) {
    SeatTable table(*db);
    const QString other = QStringLiteral("a-100"); // another spelling is another serial
    EXPECT_EQ(write(table, {{kSerial, 0, 1}, {kSerial, 10000, 2}, {kSerial, -3, 3}}),
              std::vector<SeatCount>{});
    write(table, {{kSerial, 1, 4}, {other, 9999, 5}});
    EXPECT_EQ(table.seats(kSerial), 1);
    EXPECT_EQ(table.seats(other), 9999);
}

// A store never given seats has no table, and opens as it did; one with the table too.
TEST_F(SeatTableTest, AStoreOpensWithOrWithoutTheTable) {
    const auto tables = [&] {
        auto read = openDb();
        DatabaseError error;
        auto statement = read->prepare(
            "SELECT group_concat(name) FROM sqlite_master WHERE name = 'Seats'", &error);
        EXPECT_TRUE(statement && statement->step() == SQLITE_ROW);
        return statement->isNull(0) ? std::string() : std::string(statement->textAt(0));
    };
    SeatTable table(*db);
    EXPECT_EQ(table.seats(kSerial), std::nullopt);
    EXPECT_EQ(tables(), "");
    write(table, {{kSerial, 2, 10}});
    EXPECT_EQ(tables(), "Seats");
    db.reset();
    QString error;
    EXPECT_TRUE(ModelContainer::open(path(), &error)) << error.toStdString();
}

// Through the store: set, changed and cleared, each said once; kept across a reset and a
// reopening; a count out of range refused with a reason.
TEST_F(SeatTableTest, TheStoreKeepsSeatsBesideTheEventsAndSaysWhenTheyChange) {
    db.reset();
    QString error;
    auto store = ModelContainer::open(path(), &error);
    ASSERT_TRUE(store) << error.toStdString();
    std::vector<QString> said;
    QObject::connect(store.get(), &ModelContainer::seatsChanged,
                     [&](const QString &serial) { said.push_back(serial); });
    ASSERT_TRUE(store->setSeats(kSerial, 5, 100, &error)) << error.toStdString();
    EXPECT_FALSE(store->setSeats(kSerial, 0, 200, &error));
    EXPECT_EQ(error, QStringLiteral("a serial number has from 1 to 9999 seats"));
    EXPECT_TRUE(store->setSeats(kSerial, 8, 50)); // older than the count held: nothing changes
    EXPECT_EQ(store->seats(kSerial), 5);
    EXPECT_EQ(said, std::vector<QString>{kSerial});

    ASSERT_TRUE(store->deleteAll() && store->save(&error)) << error.toStdString();
    EXPECT_EQ(store->seats(kSerial), 5);
    ASSERT_TRUE(store->setSeats(kSerial, std::nullopt, 300));
    EXPECT_EQ(said, (std::vector<QString>{kSerial, kSerial}));
    ASSERT_TRUE(store->setSeats(QStringLiteral("B"), 2, 300));
    store.reset();
    auto reopened = ModelContainer::open(path(), &error);
    ASSERT_TRUE(reopened) << error.toStdString();
    EXPECT_EQ(reopened->seats(kSerial), std::nullopt);
    EXPECT_EQ(reopened->seats(QStringLiteral("B")), 2);
}

// With a shared history: what is set here is sent until the history has it (a later change
// is sent again); what comes from the history is kept where later and is never sent back;
// another history gets everything again. At equal instants the larger count wins, as on the
// server, so that every monitor keeps the same one.
TEST_F(SeatTableTest, CountsAreSentUntilTheSharedHistoryHasThem) {
    SeatTable table(*db);
    const QString other = QStringLiteral("B-7");
    EXPECT_TRUE(table.unsent(10, nullptr).empty());
    write(table, {{kSerial, 5, 100}});
    DatabaseError error;
    const auto sent = table.unsent(10, &error);
    EXPECT_EQ(sent, (std::vector<SeatCount>{{kSerial, 5, 100}}));
    ASSERT_TRUE(table.markSent(sent, &error)) << error.message.toStdString();
    EXPECT_TRUE(table.unsent(10, &error).empty());
    write(table, {{kSerial, std::nullopt, 200}});
    EXPECT_EQ(table.unsent(10, &error), (std::vector<SeatCount>{{kSerial, std::nullopt, 200}}));

    std::vector<SeatCount> changed;
    // Received: an older change (passed over, yet known there), a later one of another serial.
    ASSERT_TRUE(table.writeReceived({{kSerial, 9, 150}, {other, 3, 120}}, &changed, &error));
    EXPECT_EQ(changed, (std::vector<SeatCount>{{other, 3, 120}}));
    EXPECT_EQ(table.seats(kSerial), std::nullopt);
    EXPECT_EQ(table.unsent(10, &error), (std::vector<SeatCount>{{kSerial, std::nullopt, 200}}));
    // At one instant the larger count wins, in whatever order both arrive.
    ASSERT_TRUE(table.writeReceived({{other, 4, 120}}, &changed, &error));
    EXPECT_EQ(table.seats(other), 4);
    write(table, {{other, 2, 120}});
    EXPECT_EQ(table.seats(other), 4);
    EXPECT_EQ(table.unsent(1, &error).size(), 1u); // the limit holds

    // What was sent and received is remembered in the file.
    db = openDb();
    SeatTable reread(*db);
    EXPECT_EQ(reread.unsent(10, &error), (std::vector<SeatCount>{{kSerial, std::nullopt, 200}}));
    ASSERT_TRUE(reread.forgetSent(&error));
    EXPECT_EQ(reread.unsent(10, &error).size(), 2u);
}

} // namespace
