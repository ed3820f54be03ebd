// Runs timed across steps of the wall clock: the confirmation schedule (PresenceWatch) runs on
// the steady clock the test moves, the browser records the runs with a wall clock that the test
// steps back an hour or forward two, and a copy leaves with a goodbye or stops answering.

#include "core/LicenseBrowser.h"
#include "core/MirrorRecords.h"
#include "core/ModelContainer.h"
#include "platform/avahi/PresenceWatch.h"

#include "FakeServiceBrowser.h"
#include "NamedCases.h"
#include "TempDir.h"
#include "TestMain.h"

#include <gtest/gtest.h>
#include <optional>
#include <sstream>

using namespace corvane;

namespace {

using corvane::test::PrintTo;

const QString kName = QStringLiteral("7 (ann on Studio)");
const PresenceWatch::Key kKey{1, 0, kName, QStringLiteral("_corvane._tcp"),
                              QStringLiteral("local")};

// The daemon's resolver gives up this long after it asked an unanswered question.
constexpr SteadyTime kResolverTimeoutMs = 5000;
// The watch is stepped this often: its shortest wait (the resolver's hold).
constexpr SteadyTime kTickMs = 500;
// A copy that stops answering is found gone within a pulse, a resolver's timeout and the grace.
constexpr SteadyTime kGoneWithinMs = 20000 + 500 + kResolverTimeoutMs + 20000 + kTickMs;

class RunTimingTest : public ::testing::Test {
protected:
    RunTimingTest() {
        QString error;
        store = ModelContainer::open(dir.path(QStringLiteral("events.sqlite")), &error);
        EXPECT_TRUE(store) << error.toStdString();
        LicenseBrowserEnvironment environment;
        environment.clock = [this] { return wall; };
        environment.steady = [this] { return steady; };
        environment.collator = std::make_shared<NaturalCollator>(icu::Locale("en_US"));
        environment.log = &log;
        browser = std::make_unique<LicenseBrowser>(*store, fake.factory(), environment);
    }

    // Both clocks run on, as they do between steps.
    void advance(SteadyTime ms) {
        steady += ms;
        wall += static_cast<double>(ms) / 1000;
    }

    // The watch's part of the Avahi thread over `ms`: resolvers asked of a live copy find it at
    // once, those asked of a silent one fail the daemon's timeout later. A copy found gone is
    // reported as the backend reports it: a result set without it, with when it was last seen.
    void watchFor(SteadyTime ms, bool answers) {
        for (const SteadyTime until = steady + ms; steady < until; advance(kTickMs)) {
            if (failAt && *failAt <= steady) {
                watch.failed(kKey, *failAt);
                failAt.reset();
            }
            const PresenceWatch::Plan plan = watch.step(steady);
            for (const auto &key : plan.open) {
                if (answers)
                    watch.found(key, steady);
                else
                    failAt = steady + kResolverTimeoutMs;
            }
            for (const auto &key : plan.vanished) {
                goneAt = steady;
                fake.resultsAfterDepartures({}, {{std::get<2>(key), *watch.lastSeen(key)}});
                processQueuedTasks();
            }
        }
    }

    std::optional<Instant> stopOfTheRun() const {
        return store->events().empty() ? std::nullopt : store->events().front()->stop();
    }

    TempDir dir;
    Instant wall = 1'700'000'000;
    SteadyTime steady = 1'000'000;
    std::ostringstream log;
    FakeBrowsers fake;
    std::unique_ptr<ModelContainer> store;
    std::unique_ptr<LicenseBrowser> browser;
    PresenceWatch watch;
    std::optional<SteadyTime> failAt;
    std::optional<SteadyTime> goneAt;
};

struct StepCase {
    const char *name;
    double stepSeconds;   // the wall clock's step, 30 s into the run; 0: none
    SteadyTime runMs;     // how long the copy runs
    bool goodbye;         // it leaves with a goodbye, else it stops answering
    const char *stepLine; // what standard output says of the step; empty: nothing
};

class RunTimingStepTest : public RunTimingTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(RunTimingStepTest, ARunLastsWhatTheSteadyClockMeasuredAndEndsWhenLastSeen) {
    const StepCase &c = GetParam();
    browser->startBrowsing();
    watch.listed(kKey, steady);
    fake.results({kName});
    processQueuedTasks();
    const Instant start = wall;
    const SteadyTime startSteady = steady;

    watchFor(30000, true);
    wall += c.stepSeconds;
    watchFor(c.runMs - 30000, true);
    const SteadyTime quit = steady;

    if (c.goodbye) {
        watch.unlisted(kKey);
        fake.results({});
        processQueuedTasks();
        ASSERT_TRUE(stopOfTheRun());
        EXPECT_DOUBLE_EQ(*stopOfTheRun() - start, static_cast<double>(c.runMs) / 1000);
    } else {
        watchFor(kGoneWithinMs + 10000, false);
        // Found gone on the steady clock's schedule, whatever the wall clock did ...
        ASSERT_TRUE(goneAt) << "still open " << (steady - quit) / 1000 << " s after it quit";
        EXPECT_LE(*goneAt - quit, kGoneWithinMs);
        // ... and stopped at its last confirmation: within a pulse of when it quit, never after.
        const SteadyTime lastSeen = *watch.lastSeen(kKey);
        EXPECT_LE(lastSeen, quit);
        EXPECT_GE(lastSeen, quit - 20000 - kTickMs);
        ASSERT_TRUE(stopOfTheRun());
        EXPECT_DOUBLE_EQ(*stopOfTheRun() - start,
                         static_cast<double>(lastSeen - startSteady) / 1000);
    }
    EXPECT_GE(*stopOfTheRun(), start);
    EXPECT_EQ(log.str(), std::string(c.stepLine));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, RunTimingStepTest,
    ::testing::Values(
        StepCase{"NoStepGoodbye", 0, 60000, true, ""},
        StepCase{"NoStepSilent", 0, 60000, false, ""},
        StepCase{"BackAnHourThenGoodbye", -3600, 60000, true,
                 "[LicenseBrowser] the wall clock stepped back by 3600 s; runs keep the length "
                 "the steady clock measures\n"},
        StepCase{"BackAnHourThenKilled", -3600, 60000, false,
                 "[LicenseBrowser] the wall clock stepped back by 3600 s; runs keep the length "
                 "the steady clock measures\n"},
        StepCase{"ForwardTwoHoursThenGoodbye", 7200, 41000, true,
                 "[LicenseBrowser] the wall clock stepped forward by 7200 s; runs keep the "
                 "length the steady clock measures\n"},
        StepCase{"ForwardTwoHoursThenKilled", 7200, 41000, false,
                 "[LicenseBrowser] the wall clock stepped forward by 7200 s; runs keep the "
                 "length the steady clock measures\n"},
        StepCase{"AFewSecondsOfSlewAreNoStep", 3, 60000, true, ""}),
    corvane::test::CaseName());

// Runs this process did not see start: adopted from the store, or merged from another monitor.
// A wall clock stepped back since puts their start after now; they end at their start.
struct ClampCase {
    const char *name;
    bool merged;
};

class RunTimingClampTest : public RunTimingTest, public ::testing::WithParamInterface<ClampCase> {};

TEST_P(RunTimingClampTest, ARunNeverStopsBeforeItsStart) {
    const Instant start = wall + 3600; // written before the clock went back an hour
    if (GetParam().merged) {
        const std::vector<MirrorEvent> records{{QUuid::createUuid(),
                                                QStringLiteral("7"),
                                                QStringLiteral("Studio"),
                                                QStringLiteral("ann"),
                                                start,
                                                start - 3400,
                                                {}}};
        ASSERT_TRUE(store->mergeMirrorEvents(records, 1));
    } else {
        store->insert(std::make_shared<LicenseEvent>(QStringLiteral("7"), QStringLiteral("Studio"),
                                                     QStringLiteral("ann"), start));
        ASSERT_TRUE(store->save());
        browser->startBrowsing();
        fake.results({kName});
        processQueuedTasks();
        advance(56000);
        fake.results({});
        processQueuedTasks();
    }
    ASSERT_EQ(store->events().size(), 1u);
    EXPECT_EQ(store->events().front()->stop(), std::optional<Instant>(start));
}

INSTANTIATE_TEST_SUITE_P(Origins, RunTimingClampTest,
                         ::testing::Values(ClampCase{"Adopted", false}, ClampCase{"Merged", true}),
                         corvane::test::CaseName());

TEST_F(RunTimingTest, StoppingBrowsingAfterAStepEndsRunsAtTheirMeasuredLength) {
    browser->startBrowsing();
    fake.results({kName});
    processQueuedTasks();
    const Instant start = wall;
    advance(11000);
    wall += 7200;
    browser->stopBrowsing();
    ASSERT_TRUE(stopOfTheRun());
    EXPECT_DOUBLE_EQ(*stopOfTheRun() - start, 11);
}

} // namespace
