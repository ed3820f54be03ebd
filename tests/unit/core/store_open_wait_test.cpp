// Opening the store waits a moment for another process that holds it (a backup, the sqlite3
// shell) instead of refusing a sound store.
#include "core/ModelContainer.h"

#include "TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <thread>

using namespace corvane;

TEST(StoreOpenWait, AStoreHeldForAMomentByAnotherConnectionStillOpens) {
    TempDir dir;
    const QString path = dir.path(QStringLiteral("events.sqlite"));
    {
        QString error;
        auto store = ModelContainer::open(path, &error);
        ASSERT_TRUE(store) << error.toStdString();
        // One committed event gives the later opens something to find; the store closes at the end
        // of this block, which frees the file for the other connection.
        store->insert(std::make_shared<LicenseEvent>(QStringLiteral("1"), QStringLiteral("m"),
                                                     QStringLiteral("u"), 10));
        ASSERT_TRUE(store->save());
    }
    for (const char *lock : {"BEGIN IMMEDIATE", "BEGIN EXCLUSIVE"}) {
        SCOPED_TRACE(lock);
        sqlite3 *other = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
        // In this mode SQLite keeps its file locks after a COMMIT, so the lock goes only when the
        // connection is closed.
        ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode = EXCLUSIVE", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, lock, nullptr, nullptr, nullptr), SQLITE_OK);
        ASSERT_EQ(
            sqlite3_exec(other, "UPDATE LicenseEvent SET stop = stop", nullptr, nullptr, nullptr),
            SQLITE_OK);
        // Holds the lock for 300 ms while open() runs below, so open() has to wait it out to
        // succeed.
        std::thread release([other] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(other);
        });
        QString error;
        auto store = ModelContainer::open(path, &error);
        // Joined before the assertion, because a failed ASSERT returns and destroying a thread not
        // yet joined ends the program.
        release.join();
        ASSERT_TRUE(store) << error.toStdString();
        EXPECT_EQ(store->events().size(), 1u);
    }
}
