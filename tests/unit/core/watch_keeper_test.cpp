#include "core/WatchKeeper.h"

#include "FakeServiceBrowser.h"
#include "TempDir.h"
#include "core/LicenseBrowser.h"
#include "core/ModelContainer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <sstream>

using namespace corvane;

namespace {

constexpr Instant T = 1'700'000'000;

// The program's parts around a keeper, with clocks the test moves.
class WatchKeeperTest : public ::testing::Test {
protected:
    WatchKeeperTest() {
        QString error;
        store = ModelContainer::open(dir.path(QStringLiteral("events.sqlite")), &error);
        LicenseBrowserEnvironment environment;
        environment.clock = [this] { return wall; };
        environment.steady = [this] { return steady; };
        environment.log = &log;
        browser = std::make_unique<LicenseBrowser>(*store, browsers.factory(), environment);
        WatchKeeper::Environment keeping;
        keeping.clock = [this] { return wall; };
        keeping.steady = [this] { return steady; };
        keeping.newId = [this] {
            return QUuid(static_cast<uint>(++ids), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        };
        keeping.heartbeatMs = 10;
        keeping.log = &log;
        keeper = std::make_unique<WatchKeeper>(*browser, *store, keeping);
        browser->startBrowsing();
    }

    void advance(double seconds) {
        wall += seconds;
        steady += static_cast<SteadyTime>(seconds * 1000);
    }
    // Lets the heartbeat run a few times.
    void beat() {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 50)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // States and result sets reach the browser through the event loop.
    std::vector<WatchedSpan> spans() const {
        QCoreApplication::processEvents();
        return store->watchedSpans(T - 100000, T + 100000);
    }

    TempDir dir;
    Instant wall = T;
    SteadyTime steady = 1000;
    int ids = 0;
    std::ostringstream log;
    FakeBrowsers browsers;
    std::unique_ptr<ModelContainer> store;
    std::unique_ptr<LicenseBrowser> browser;
    std::unique_ptr<WatchKeeper> keeper;
};

TEST_F(WatchKeeperTest, TheTimeBrowsingAnsweredIsWrittenDownAndGrowsWithTheHeartbeat) {
    EXPECT_TRUE(spans().empty()); // setting up is not watching
    browsers.state(BrowserState::Kind::Ready);
    ASSERT_EQ(spans().size(), 1u);
    EXPECT_EQ(spans()[0].start, T);
    advance(60);
    beat();
    EXPECT_EQ(spans()[0].stop, T + 60);
    // The daemon went away: the span ends; it answers again: another begins.
    advance(5);
    browsers.state(BrowserState::Kind::Waiting, QStringLiteral("the daemon is not running"));
    QCoreApplication::processEvents();
    advance(30);
    beat();
    browsers.state(BrowserState::Kind::Ready);
    const auto written = spans();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].stop, T + 65);
    EXPECT_EQ(written[1].start, T + 95);
    EXPECT_EQ(log.str(), "");
}

TEST_F(WatchKeeperTest, ASleepAndAClockStepShowAsGaps) {
    browsers.state(BrowserState::Kind::Ready);
    advance(60);
    beat();
    // Ten minutes nobody watched (asleep), then a heartbeat.
    advance(600);
    beat();
    auto written = spans();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].stop, T + 60);
    EXPECT_EQ(written[1].start, T + 660);
    // An hour back on the wall, noticed with the next result set.
    advance(30);
    wall -= 3600;
    browsers.results({});
    written = spans(); // by start: the new span, an hour earlier on the wall, comes first
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[2].stop, T + 690);
    EXPECT_EQ(written[0].start, T + 690 - 3600);
}

TEST_F(WatchKeeperTest, StoppingEndsTheSpanNow) {
    browsers.state(BrowserState::Kind::Ready);
    advance(42);
    QCoreApplication::processEvents();
    browser->stopBrowsing();
    keeper->stop();
    ASSERT_EQ(spans().size(), 1u);
    EXPECT_EQ(spans()[0].stop, T + 42);
}

} // namespace
