/*
 * Checks that changes which could not be saved are retried and written once the file's lock is
 * gone, first with SaveRetry alone and then through LicenseBrowser. A PeerLock on a second
 * connection makes the saves fail, runUntil turns the event loop so that scheduled retries can
 * run, and countRows shows what has reached the file. The store has to be open before the peer
 * takes its lock. Backoffs of a few milliseconds let retries happen during a test, while one of an
 * hour keeps them out of it.
 */
#include "core/LicenseBrowser.h"
#include "core/ModelContainer.h"
#include "core/SaveRetry.h"

#include "FakeServiceBrowser.h"
#include "SteadyFollowing.h"
#include "StoreProbe.h"
#include "TempDir.h"
#include "TestMain.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sstream>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// Runs the main loop until done() holds; the bound only keeps a broken build from hanging.
bool runUntil(const std::function<bool()> &done) {
    const QDeadlineTimer bound(60s);
    while (!done() && !bound.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    // Asks once more, so a condition met in the last pass still counts. After a timeout this
    // returns false, which the callers assert on.
    return done();
}

// Another connection holding the file's write lock, as a backup or the sqlite3 shell may.
class PeerLock final {
public:
    explicit PeerLock(const QString &path) {
        sqlite3_open(path.toUtf8().constData(), &m_db);
        // Takes the write lock at once but leaves readers alone, so rows can still be counted
        // while the lock is held. If the lock is not obtained, held() stays false.
        m_held = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~PeerLock() { release(); }
    // A copy would close the same connection a second time.
    PeerLock(const PeerLock &) = delete;
    PeerLock &operator=(const PeerLock &) = delete;
    bool held() const { return m_held; }
    // May be called more than once: the pointer is cleared, so the destructor does nothing after
    // an explicit release.
    void release() {
        if (m_db) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }

private:
    sqlite3 *m_db = nullptr;
    bool m_held = false;
};

using corvane::test::countRows;

int linesIn(const std::string &text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(SaveRetryDelay, DoublesFromOneSecondToAMinute) {
    const SaveRetry::Backoff backoff;
    // The seventh delay would double to 64 s and is capped at 60 s. The entry for 1000 failures
    // checks that a very long outage stays at the cap, where unchecked doubling would overflow.
    const std::pair<int, std::chrono::milliseconds> expected[] = {
        {1, 1s}, {2, 2s}, {3, 4s}, {4, 8s}, {5, 16s}, {6, 32s}, {7, 60s}, {8, 60s}, {1000, 60s}};
    for (const auto &[failures, delay] : expected)
        EXPECT_EQ(backoff.delayAfter(failures), delay) << failures << " failures";
}

class SaveRetryTest : public ::testing::Test {
protected:
    SaveRetryTest() {
        QString error;
        // Checked with EXPECT, since the ASSERT macros cannot be used in a constructor.
        store = ModelContainer::open(path, &error);
        EXPECT_TRUE(store) << error.toStdString();
    }
    // Changes the store in memory only; each test decides when a save is tried.
    EventPtr insert(const char *user) {
        auto event = std::make_shared<LicenseEvent>(QStringLiteral("1"), QStringLiteral("m"),
                                                    QString::fromUtf8(user), 100.0);
        store->insert(event);
        return event;
    }

    TempDir dir;
    QString path = dir.path(QStringLiteral("events.sqlite"));
    // Declared last and so destroyed first, while the folder's object still exists.
    std::unique_ptr<ModelContainer> store;
};

TEST_F(SaveRetryTest, RetriesWithGrowingDelaysReportsOnceAndWritesWhenTheLockIsGone) {
    std::vector<QString> reports;
    // The first delay is 1 ms and the longest 8 ms.
    SaveRetry retry(*store, [&](const QString &error) { reports.push_back(error); }, {1ms, 8ms});
    std::vector<std::chrono::milliseconds> delays;
    int failedAttempts = 0;
    int savedAttempts = 0;
    QObject::connect(&retry, &SaveRetry::retryScheduled,
                     [&](std::chrono::milliseconds delay) { delays.push_back(delay); });
    QObject::connect(&retry, &SaveRetry::retried,
                     [&](bool saved) { ++(saved ? savedAttempts : failedAttempts); });

    PeerLock peer(path);
    ASSERT_TRUE(peer.held());
    insert("ann");
    EXPECT_FALSE(retry.save(SaveRetry::OnFailure::Report));
    EXPECT_TRUE(retry.isRetrying());
    // The failed save schedules the first delay and each failed retry the next one, so five failed
    // retries leave at least six delays to compare.
    ASSERT_TRUE(runUntil([&] { return failedAttempts >= 5; }));
    // The owner's own saves fail too while the outage lasts: still one report.
    insert("bob");
    EXPECT_FALSE(retry.save(SaveRetry::OnFailure::Report));
    EXPECT_EQ(reports.size(), 1u);
    // Only the first six are compared, since further retries may have been scheduled by now. They
    // double from 1 ms to 8 ms and then stay there.
    EXPECT_EQ(std::vector<std::chrono::milliseconds>(delays.begin(), delays.begin() + 6),
              (std::vector<std::chrono::milliseconds>{1ms, 2ms, 4ms, 8ms, 8ms, 8ms}));
    EXPECT_EQ(countRows(path), 0);

    // Nothing else happens in the store; the retry alone writes both events.
    peer.release();
    ASSERT_TRUE(runUntil([&] { return savedAttempts == 1; }));
    EXPECT_FALSE(retry.isRetrying());
    EXPECT_FALSE(store->hasChanges());
    EXPECT_EQ(countRows(path), 2);
    EXPECT_EQ(reports.size(), 1u);

    // A new outage is a new report, and starts again from the first delay.
    PeerLock again(path);
    insert("cy");
    // Cleared before the save, so the front element is the new outage's first delay and not the 1
    // ms of the old one.
    delays.clear();
    EXPECT_FALSE(retry.save(SaveRetry::OnFailure::Report));
    EXPECT_EQ(reports.size(), 2u);
    ASSERT_FALSE(delays.empty());
    EXPECT_EQ(delays.front(), 1ms);
}

TEST_F(SaveRetryTest, ASaveOfTheOwnerThatSucceedsEndsTheOutage) {
    int reports = 0;
    // With a delay of an hour no retry comes due during the test, so the save that succeeds below
    // is the owner's own.
    SaveRetry retry(*store, [&](const QString &) { ++reports; }, {1h, 1h});
    {
        // Its destructor releases the lock at the end of this block, which lets the next save
        // through.
        PeerLock peer(path);
        insert("ann");
        EXPECT_FALSE(retry.save(SaveRetry::OnFailure::Silent));
        EXPECT_TRUE(retry.isRetrying());
        EXPECT_EQ(reports, 0); // a silent failure is not reported
        EXPECT_FALSE(retry.save(SaveRetry::OnFailure::Report));
        EXPECT_EQ(reports, 1); // the first reported failure of the outage is
    }
    EXPECT_TRUE(retry.save(SaveRetry::OnFailure::Report));
    EXPECT_FALSE(retry.isRetrying());
    EXPECT_EQ(countRows(path), 1);
}

// The browser's save after a result set: the line once per outage, and the pending runs
// written by the retry though no copy comes or goes afterwards.
TEST(LicenseBrowserSaveRetry, PendingRunsAreWrittenWithoutAnotherResultSet) {
    TempDir dir;
    const QString path = dir.path(QStringLiteral("events.sqlite"));
    QString error;
    auto store = ModelContainer::open(path, &error);
    ASSERT_TRUE(store) << error.toStdString();
    Instant now = 1000;
    std::ostringstream log;
    FakeBrowsers fake;
    LicenseBrowserEnvironment environment;
    environment.clock = [&] { return now; };
    environment.steady = steadyFollowing(now);
    environment.collator = std::make_shared<NaturalCollator>(icu::Locale("en_US"));
    environment.log = &log;
    environment.saveRetry = {1ms, 4ms};
    LicenseBrowser browser(*store, fake.factory(), environment);
    // Runs the queued tasks before returning, so the browser has handled the result set when the
    // next line looks at the log or the file.
    const auto deliver = [&](const std::vector<QString> &names) {
        fake.results(names);
        processQueuedTasks();
    };

    browser.startBrowsing();
    deliver({QStringLiteral("1 (ann on Studio)")});
    ASSERT_EQ(countRows(path), 1);

    PeerLock peer(path);
    ASSERT_TRUE(peer.held());
    now = 2000;
    deliver({QStringLiteral("1 (ann on Studio)"), QStringLiteral("2 (bob on Lab)")});
    now = 3000;
    // Ann is missing from this set, so her run stops at 3000, and cy's begins. With bob's from the
    // set before, three changes are now pending after two failed saves, yet the log has a single
    // line.
    deliver({QStringLiteral("2 (bob on Lab)"), QStringLiteral("3 (cy on Lab)")});
    EXPECT_EQ(log.str(), "[LicenseBrowser] SwiftData save failed: database is locked\n");
    // Let several attempts fail.
    ASSERT_TRUE(runUntil([&, start = QDeadlineTimer(50ms)] { return start.hasExpired(); }));
    EXPECT_EQ(countRows(path), 1);

    peer.release();
    // No result set is delivered after the release, so only the retry can clear the pending
    // changes.
    ASSERT_TRUE(runUntil([&] { return !store->hasChanges(); }));
    EXPECT_EQ(countRows(path), 3);
    // The stop is the time of the set in which ann was missing, however much later it was written.
    // Bob's and cy's runs are the two still open.
    EXPECT_EQ(countRows(path, "user = 'ann' AND stop = 3000"), 1);
    EXPECT_EQ(countRows(path, "stop IS NULL"), 2);
    EXPECT_EQ(linesIn(log.str()), 1);
}

} // namespace
