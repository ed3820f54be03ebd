// LicenseBrowser with the Avahi backend and a real store file, against a real avahi-daemon
// inside the private network namespace that netns-run.sh makes (CTest runs this program
// through it).

#include "PrivateNetwork.h"
#include "TestMain.h"
#include "core/LicenseBrowser.h"
#include "core/ModelContainer.h"
#include "platform/avahi/AvahiBrowser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <sqlite3.h>

using namespace Qt::StringLiterals;
using namespace corvane;
using corvane::e2e::AvahiDaemon;
using corvane::e2e::kBoundMs;
using corvane::e2e::LoopGapMeter;
using corvane::e2e::Publisher;
using corvane::e2e::waitUntil;

namespace {

// One row of the LicenseEvent table, read from the file by a connection of its own.
struct Row {
    QString serialNumber, user, machine;
    double start = 0;
    // Empty while the run is open, that is while the stop column is NULL. openCount() and the
    // checks on single rows rely on this.
    std::optional<double> stop;
};

// Reads through a connection separate from the store's, so it sees only what has been committed to
// the file, not what the store still holds in memory. If the file cannot be opened or the query
// cannot be prepared, the result is an empty vector, the same as for an empty table.
std::vector<Row> rowsIn(const QString &path) {
    std::vector<Row> rows;
    sqlite3 *db = nullptr;
    // Read-only also means that a missing file is an error here instead of being created empty.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it has to be closed too;
        // closing a null handle does nothing.
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt *stmt = nullptr;
    const char *sql = "SELECT serialNumber, user, machine, start, stop FROM LicenseEvent";
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
        // SQLite owns the returned text and may free it at the next step, so it is copied into a
        // QString at once. The indexes follow the column order of the SELECT.
        const auto text = [stmt](int i) {
            return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)));
        };
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            Row r{text(0), text(1), text(2), sqlite3_column_double(stmt, 3), std::nullopt};
            // The type has to be asked first: sqlite3_column_double() gives 0.0 for NULL, which
            // would turn an open run into one that stopped at instant 0.
            if (sqlite3_column_type(stmt, 4) != SQLITE_NULL)
                r.stop = sqlite3_column_double(stmt, 4);
            rows.push_back(r);
        }
    }
    // The statement goes before the connection, because sqlite3_close() refuses to close while a
    // statement is still alive. After a failed prepare stmt is null and finalizing it does
    // nothing.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// Joins a browser, a store file and a daemon, and lets the tests compare what the browser lists,
// which error it reports and which rows the file holds. SetUp() leaves the daemon off and the
// browser idle, since the order in which they start is what the tests vary.
class LicenseBrowserE2E : public ::testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, but TearDown() still
    // runs, so it must cope with a store and a browser that were not made.
    void SetUp() override {
        const QString why = e2e::whyNoPrivateNetwork();
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(u"events.sqlite"_s);
        QString error;
        store = ModelContainer::open(path, &error);
        ASSERT_TRUE(store) << error.toStdString();
        browser = std::make_unique<LicenseBrowser>(*store, &makeAvahiServiceBrowser);
    }

    // The browser goes before the store it was built on. Both resets do nothing on null pointers,
    // as after a skipped SetUp().
    void TearDown() override {
        browser.reset();
        store.reset();
    }

    // A failed assertion returns from this helper only: the test is marked as failed but its body
    // goes on. Can be called again after daemon.kill() to bring the daemon back.
    void startDaemon() {
        QString error;
        ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
    }

    // Expects instead of asserting, because a fatal assertion cannot be used in a function that
    // returns a value. The publisher is therefore returned even when it failed to start.
    std::unique_ptr<Publisher> publish(Publisher::Kind kind, const QString &name, int port) {
        auto p = std::make_unique<Publisher>(kind, name, port);
        QString error;
        EXPECT_TRUE(p->start(&error, kBoundMs)) << error.toStdString();
        return p;
    }

    // A set, so that comparisons do not depend on the order in which copies were found. A name
    // listed twice would count once here; the row counts are what show duplicates in the file.
    std::set<QString> listed() const {
        std::set<QString> names;
        for (const auto &l : browser->licenses())
            names.insert(l.id);
        return names;
    }

    // Null when no listed copy has that name. The pointer leads into the browser's list, so use it
    // before the event loop runs again and can change that list.
    const DiscoveredLicense *license(const QString &name) const {
        const auto &all = browser->licenses();
        const auto it =
            std::find_if(all.begin(), all.end(), [&](const auto &l) { return l.id == name; });
        return it == all.end() ? nullptr : &*it;
    }

    // The rows of the file for one copy, and how many of them are open.
    std::vector<Row> rowsOf(const QString &serial, const QString &user,
                            const QString &machine) const {
        // Reads the file anew on each call. A copy whose run was closed and reopened has two rows
        // here, which is why the tests check the size as well as the open count.
        std::vector<Row> out;
        for (const auto &r : rowsIn(path))
            if (r.serialNumber == serial && r.user == user && r.machine == machine)
                out.push_back(r);
        return out;
    }
    static std::size_t openCount(const std::vector<Row> &rows) {
        return static_cast<std::size_t>(
            std::count_if(rows.begin(), rows.end(), [](const Row &r) { return !r.stop; }));
    }

    // False when there is no error at all. The text may be just a part of the message.
    bool errorSays(const QString &text) const {
        return browser->browserError() && browser->browserError()->contains(text);
    }

    // Declared first and so destroyed last: the folder is removed only after the members that use
    // files in it are gone.
    QTemporaryDir dir;
    QString path;
    AvahiDaemon daemon; // outlives the browser's client only as long as the test wants
    std::unique_ptr<ModelContainer> store;
    std::unique_ptr<LicenseBrowser> browser;
};

TEST_F(LicenseBrowserE2E, AdvertisedCopiesAreListedAndRecordedOnceAndLeavingClosesTheirEvent) {
    startDaemon();
    browser->startBrowsing();
    // Browsing is up before anything is published, so both copies arrive as changes; the restart
    // test publishes first and finds them already there.
    ASSERT_TRUE(waitUntil([&] { return browser->isBrowsing(); }, kBoundMs));

    const QString ann = u"123 (ann on Studio)"_s;
    // Holds " on " twice, and the last one separates user from machine: the user is "bob on Lab"
    // and the machine "Desk".
    const QString bob = u"456 (bob on Lab on Desk)"_s;
    auto a = publish(Publisher::Kind::AvahiPublish, ann, 5001);
    auto z = publish(Publisher::Kind::Zeroconf, bob, 5002);
    ASSERT_TRUE(waitUntil([&] { return listed() == std::set<QString>{ann, bob}; }, kBoundMs));

    const DiscoveredLicense *l = license(ann);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->displayName, ann);
    EXPECT_EQ(l->serialNumber, u"123"_s);
    EXPECT_EQ(l->user, u"ann"_s);
    EXPECT_EQ(l->machine, u"Studio"_s);
    l = license(bob);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->serialNumber, u"456"_s);
    EXPECT_EQ(l->user, u"bob on Lab"_s);
    EXPECT_EQ(l->machine, u"Desk"_s);

    // Saved in the same handling that listed them.
    const auto annRows = rowsOf(u"123"_s, u"ann"_s, u"Studio"_s);
    const auto bobRows = rowsOf(u"456"_s, u"bob on Lab"_s, u"Desk"_s);
    ASSERT_EQ(annRows.size(), 1u);
    ASSERT_EQ(bobRows.size(), 1u);
    EXPECT_EQ(openCount(annRows), 1u);
    EXPECT_EQ(openCount(bobRows), 1u);
    // An exact comparison of doubles: the file must hold the very instant the list shows, not a
    // second reading of the clock.
    EXPECT_EQ(annRows[0].start, license(ann)->firstSeen);

    a->stop();
    ASSERT_TRUE(waitUntil([&] { return listed() == std::set<QString>{bob}; }, kBoundMs));
    const auto closed = rowsOf(u"123"_s, u"ann"_s, u"Studio"_s);
    ASSERT_EQ(closed.size(), 1u);
    ASSERT_TRUE(closed[0].stop.has_value());
    EXPECT_GE(*closed[0].stop, closed[0].start);
    EXPECT_EQ(openCount(rowsOf(u"456"_s, u"bob on Lab"_s, u"Desk"_s)), 1u);

    z->stop();
    ASSERT_TRUE(waitUntil([&] { return listed().empty(); }, kBoundMs));
    // Leaving fills in the stop of an existing row and neither adds nor deletes one, so two copies
    // that came and went leave two rows, none open.
    EXPECT_EQ(rowsIn(path).size(), 2u);
    EXPECT_EQ(openCount(rowsIn(path)), 0u);
    EXPECT_FALSE(browser->browserError().has_value());
}

TEST_F(LicenseBrowserE2E, DaemonRestartShowsTheFailureAndResumesWithoutLossOrDuplicates) {
    startDaemon();
    const QString ann = u"777 (ann on Studio)"_s;
    const QString bob = u"888 (bob on Lab)"_s;
    auto a = publish(Publisher::Kind::AvahiPublish, ann, 5011);
    auto z = publish(Publisher::Kind::Zeroconf, bob, 5012);
    browser->startBrowsing();
    ASSERT_TRUE(waitUntil([&] { return listed() == std::set<QString>{ann, bob}; }, kBoundMs));
    // Kept to tell an entry that survived the restart from one that was dropped and listed again,
    // which would have a later instant.
    const Instant annSeen = license(ann)->firstSeen;

    daemon.kill();
    ASSERT_TRUE(waitUntil([&] { return errorSays(u"avahi-daemon is not running"_s); }, kBoundMs));
    EXPECT_FALSE(browser->isBrowsing());
    // Nothing is dropped while the daemon is away.
    EXPECT_EQ(listed(), (std::set<QString>{ann, bob}));
    EXPECT_EQ(openCount(rowsIn(path)), 2u);

    startDaemon();
    if (!a->running()) // Debian's avahi-publish exits with its daemon; the copy registers again
        a = publish(Publisher::Kind::AvahiPublish, ann, 5011);
    ASSERT_TRUE(waitUntil([&] { return browser->isBrowsing(); }, kBoundMs));
    EXPECT_FALSE(browser->browserError().has_value());

    // Resumed by itself: a departure is recorded again...
    z->stop();
    ASSERT_TRUE(waitUntil([&] { return listed() == std::set<QString>{ann}; }, kBoundMs));
    // ...and the copy that stayed kept its one open run: not closed and reopened.
    const auto annRows = rowsOf(u"777"_s, u"ann"_s, u"Studio"_s);
    ASSERT_EQ(annRows.size(), 1u);
    EXPECT_FALSE(annRows[0].stop.has_value());
    EXPECT_EQ(license(ann)->firstSeen, annSeen);
    const auto bobRows = rowsOf(u"888"_s, u"bob"_s, u"Lab"_s);
    ASSERT_EQ(bobRows.size(), 1u);
    EXPECT_TRUE(bobRows[0].stop.has_value());
    // One row for each copy, 777 still open and 888 closed, even if ann's copy had to register a
    // second time after the restart.
    EXPECT_EQ(rowsIn(path).size(), 2u);
}

// startBrowsing() is called once, before there is a daemon, and not again: the browser has to
// notice the daemon by itself and clear its error.
TEST_F(LicenseBrowserE2E, NoDaemonAtStartShowsTheErrorAndBrowsingStartsWhenItAppears) {
    browser->startBrowsing();
    ASSERT_TRUE(waitUntil([&] { return browser->browserError().has_value(); }, kBoundMs));
    EXPECT_TRUE(errorSays(u"avahi-daemon is not running"_s))
        << browser->browserError()->toStdString();
    EXPECT_FALSE(browser->isBrowsing());

    startDaemon();
    const QString cy = u"999 (cy on Mac)"_s;
    auto a = publish(Publisher::Kind::AvahiPublish, cy, 5021);
    ASSERT_TRUE(waitUntil([&] { return browser->isBrowsing(); }, kBoundMs));
    EXPECT_FALSE(browser->browserError().has_value());
    ASSERT_TRUE(waitUntil([&] { return listed() == std::set<QString>{cy}; }, kBoundMs));
    const auto rows = rowsOf(u"999"_s, u"cy"_s, u"Mac"_s);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(openCount(rows), 1u);

    browser->stopBrowsing();
    // The copy is still advertised, so it is stopBrowsing() that closes the run. The file is read
    // with no wait in between: the stop must be saved by the time the call returns.
    EXPECT_EQ(openCount(rowsIn(path)), 0u);
}

TEST_F(LicenseBrowserE2E, StoppedDaemonKeepsTheListAndRunsAndStoppingDuringItReturnsAtOnce) {
    // The longest the event loop may be kept from running, and how soon stopBrowsing() must
    // return, while the daemon is stopped: far below the 1.5 s a call waiting for the stopped
    // daemon would take at least, with room for a loaded machine (see avahi_browser_e2e).
    constexpr qint64 kLoopStallMs = 250;
    startDaemon();
    const QString ann = u"717 (ann on Studio)"_s;
    const QString bob = u"818 (bob on Lab)"_s;
    auto a = publish(Publisher::Kind::AvahiPublish, ann, 5031);
    auto z = publish(Publisher::Kind::Zeroconf, bob, 5032);
    browser->startBrowsing();
    ASSERT_TRUE(waitUntil([&] { return listed() == std::set<QString>{ann, bob}; }, kBoundMs));
    const Instant annSeen = license(ann)->firstSeen;

    LoopGapMeter loop;
    loop.start();
    // SIGSTOP freezes the daemon without ending it, so its connections stay open and only the
    // answers cease. Hence a different error from the one after a kill.
    ASSERT_TRUE(daemon.signal(SIGSTOP));
    ASSERT_TRUE(waitUntil([&] { return errorSays(u"avahi-daemon is not answering"_s); }, kBoundMs));
    EXPECT_FALSE(browser->isBrowsing());
    // Nothing is dropped or closed while the daemon does not answer.
    EXPECT_EQ(listed(), (std::set<QString>{ann, bob}));
    // Reading the file keeps the event loop from turning, and that time is the test's own, so it
    // is left out of the measured gaps.
    loop.pause();
    EXPECT_EQ(openCount(rowsIn(path)), 2u);
    loop.resume();

    ASSERT_TRUE(daemon.signal(SIGCONT));
    ASSERT_TRUE(waitUntil([&] { return browser->isBrowsing(); }, kBoundMs));
    EXPECT_FALSE(browser->browserError().has_value());
    loop.stop(); // stopping the publisher below waits for it
    EXPECT_LT(loop.largestMs(), kLoopStallMs) << "ended " << loop.largestEndedMs() << " ms in";

    // Resumed by itself: a departure is recorded, and the copy that stayed kept its one run.
    z->stop();
    ASSERT_TRUE(waitUntil([&] { return listed() == std::set<QString>{ann}; }, kBoundMs));
    auto annRows = rowsOf(u"717"_s, u"ann"_s, u"Studio"_s);
    ASSERT_EQ(annRows.size(), 1u);
    EXPECT_FALSE(annRows[0].stop.has_value());
    EXPECT_EQ(license(ann)->firstSeen, annSeen);
    EXPECT_EQ(rowsIn(path).size(), 2u);

    // Stopping while the daemon is stopped again does not wait for it.
    loop.start();
    ASSERT_TRUE(daemon.signal(SIGSTOP));
    // Lets the browser notice the silence first, so that stopBrowsing() is timed while the daemon
    // is known not to answer.
    waitUntil([&] { return errorSays(u"avahi-daemon is not answering"_s); }, kBoundMs);
    QElapsedTimer stopping;
    stopping.start();
    browser->stopBrowsing();
    const qint64 stopMs = stopping.elapsed();
    EXPECT_LT(stopMs, kLoopStallMs);
    loop.pause();
    annRows = rowsOf(u"717"_s, u"ann"_s, u"Studio"_s);
    loop.resume();
    ASSERT_EQ(annRows.size(), 1u);
    // The run is closed although the daemon is frozen and ann's copy never left: closing needs no
    // answer from the daemon.
    EXPECT_TRUE(annRows[0].stop.has_value());
    // The condition is never true, so this turns the loop for a full second. Work left over from
    // stopBrowsing() that blocked on the daemon would show up as a gap.
    waitUntil([] { return false; }, 1000);
    loop.stop();
    EXPECT_LT(loop.largestMs(), kLoopStallMs) << "ended " << loop.largestEndedMs() << " ms in";
    EXPECT_FALSE(browser->isBrowsing());
    // Wakes the daemon before the fixture is taken down, since a stopped process acts on a signal
    // such as SIGTERM only once it is continued.
    ASSERT_TRUE(daemon.signal(SIGCONT));
    std::printf("stopBrowsing() with the daemon stopped: %lld ms; largest event-loop gap %lld ms "
                "(%lld ms with waits for a CPU)\n",
                static_cast<long long>(stopMs), static_cast<long long>(loop.largestMs()),
                static_cast<long long>(loop.largestRawMs()));
}

} // namespace

CORVANE_QT_TEST_MAIN()
