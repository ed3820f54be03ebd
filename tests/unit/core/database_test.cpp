// The connection's own rules: a transaction leaves the file as it was unless committed, a
// failed statement says why in SQLite's words, and the log is copied into the file when the
// caller says so.
#include "core/Database.h"

#include "TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace corvane;

namespace {

class DatabaseTest : public ::testing::Test {
protected:
    DatabaseTest() {
        DatabaseError error;
        db = Database::open(dir.path(QStringLiteral("d.sqlite")), true, &error);
        EXPECT_TRUE(db) << error.message.toStdString();
        EXPECT_TRUE(db->exec("PRAGMA journal_mode = WAL; CREATE TABLE t (k INTEGER PRIMARY KEY, "
                             "v BLOB NOT NULL UNIQUE)",
                             &error))
            << error.message.toStdString();
    }
    std::int64_t count() {
        auto select = db->prepare("SELECT count(*) FROM t", nullptr);
        return select && select->step() == SQLITE_ROW ? select->intAt(0) : -1;
    }
    bool insert(std::int64_t value, DatabaseError *error) {
        auto statement = db->prepare("INSERT INTO t (v) VALUES (?1)", error);
        if (!statement)
            return false;
        statement->bind(1, value);
        return statement->run(error);
    }

    TempDir dir;
    std::unique_ptr<Database> db;
};

// Work that fails anywhere leaves nothing behind, and says what failed.
TEST_F(DatabaseTest, ATransactionIsAllOrNothing) {
    DatabaseError error;
    EXPECT_TRUE(inTransaction(*db, &error, [&](DatabaseError *e) { return insert(1, e); }));
    EXPECT_FALSE(inTransaction(*db, &error, [&](DatabaseError *e) {
        return insert(2, e) && insert(1, e); // the second breaks the unique rule
    }));
    EXPECT_NE(error.code, 0);
    EXPECT_NE(error.message.indexOf(QStringLiteral("UNIQUE")), -1) << error.message.toStdString();
    EXPECT_EQ(count(), 1);

    {
        Transaction dropped(*db, &error);
        ASSERT_TRUE(dropped.isOpen());
        ASSERT_TRUE(insert(3, &error));
        EXPECT_EQ(count(), 2); // seen inside
    }
    EXPECT_EQ(count(), 1);
    // And the connection takes the next transaction.
    EXPECT_TRUE(inTransaction(*db, &error, [&](DatabaseError *e) { return insert(4, e); }));
    EXPECT_EQ(count(), 2);
}

TEST_F(DatabaseTest, TheLogIsCopiedIntoTheFileWhenTheCallerSays) {
    DatabaseError error;
    const auto fill = [&](int rows) {
        return inTransaction(*db, &error, [&](DatabaseError *e) {
            auto statement = db->prepare("INSERT INTO t (v) VALUES (randomblob(4000))", e);
            for (int i = 0; statement && i < rows; ++i)
                if (!statement->run(e))
                    return false;
            return statement != nullptr;
        });
    };
    db->setCopyLogOnCommit(false);
    ASSERT_TRUE(fill(1500));
    EXPECT_GT(db->uncopiedLogPages(), 1000); // SQLite alone would have copied it by now
    ASSERT_TRUE(db->copyLog(&error)) << error.message.toStdString();
    EXPECT_EQ(db->uncopiedLogPages(), 0);

    db->setCopyLogOnCommit(true);
    ASSERT_TRUE(fill(1500));
    EXPECT_LT(db->uncopiedLogPages(), 1000);
}

} // namespace
