#include "core/LicenseBrowser.h"
#include "core/ModelContainer.h"

#include "FakeServiceBrowser.h"
#include "SteadyFollowing.h"
#include "TempDir.h"
#include "TestMain.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sstream>

using namespace corvane;
using Kind = BrowserState::Kind;

namespace {

QString s(const char *utf8) {
    return QString::fromUtf8(utf8);
}

class LicenseBrowserTest : public ::testing::Test {
protected:
    LicenseBrowserTest() {
        QString error;
        // As the program opens it: a locked file fails a save at once.
        store = ModelContainer::open(dir.path(QStringLiteral("events.sqlite")), &error);
        EXPECT_TRUE(store) << error.toStdString();
        LicenseBrowserEnvironment environment;
        environment.clock = [this] { return now; };
        environment.steady = steadyFollowing(now);
        environment.collator = std::make_shared<NaturalCollator>(icu::Locale("en_US"));
        environment.log = &log;
        browser = std::make_unique<LicenseBrowser>(*store, fake.factory(), environment);
    }

    // Delivers a result set and runs the task it queued.
    void deliver(const std::vector<QString> &names) {
        fake.results(names);
        processQueuedTasks();
    }
    void deliverState(Kind kind, const QString &error = {}) {
        fake.state(kind, error);
        processQueuedTasks();
    }

    std::vector<QString> listedNames() const {
        std::vector<QString> names;
        for (const auto &license : browser->licenses())
            names.push_back(license.id);
        return names;
    }

    // What the file holds, read by a connection of its own.
    int rowsInFile(const char *where = "1") {
        sqlite3 *db = nullptr;
        sqlite3_open(dir.path(QStringLiteral("events.sqlite")).toUtf8().constData(), &db);
        const std::string sql = std::string("SELECT count(*) FROM LicenseEvent WHERE ") + where;
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
        sqlite3_step(statement);
        const int count = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return count;
    }

    TempDir dir;
    Instant now = 1000;
    std::ostringstream log;
    FakeBrowsers fake;
    std::unique_ptr<ModelContainer> store;
    std::unique_ptr<LicenseBrowser> browser;
};

TEST_F(LicenseBrowserTest, CopiesComeAndGoAsEventsWithTheHandlingsInstant) {
    browser->startBrowsing();
    EXPECT_EQ(fake.lastType, s("_corvane._tcp"));
    deliver({s("10 (ann on Studio)"), s("2 (bob on Lab)")});

    ASSERT_EQ(listedNames(), (std::vector<QString>{s("2 (bob on Lab)"), s("10 (ann on Studio)")}));
    const auto &bob = browser->licenses()[0];
    EXPECT_EQ(bob.serialNumber, s("2"));
    EXPECT_EQ(bob.user, s("bob"));
    EXPECT_EQ(bob.machine, s("Lab"));
    EXPECT_EQ(bob.displayName, bob.id);
    EXPECT_EQ(bob.firstSeen, 1000);
    ASSERT_EQ(store->events().size(), 2u);
    EXPECT_EQ(store->events()[0]->start(), 1000);
    EXPECT_EQ(rowsInFile("stop IS NULL"), 2); // saved in the same handling

    now = 1100;
    deliver({s("2 (bob on Lab)")});
    EXPECT_EQ(listedNames(), (std::vector<QString>{s("2 (bob on Lab)")}));
    const auto ann = store->findOpenEvent(s("10"), s("ann"), s("Studio"));
    EXPECT_EQ(ann, nullptr);
    EXPECT_EQ(rowsInFile("stop = 1100 AND user = 'ann'"), 1);
    EXPECT_EQ(browser->openSessions().size(), 1);

    // Gone and back: a new first-seen and a new event.
    now = 1200;
    deliver({s("2 (bob on Lab)"), s("10 (ann on Studio)")});
    EXPECT_EQ(browser->licenses()[1].firstSeen, 1200);
    EXPECT_EQ(browser->licenses()[0].firstSeen, 1000);
    EXPECT_EQ(rowsInFile(), 3);
}

TEST_F(LicenseBrowserTest, AnUnchangedResultSetRepublishesAndWritesNothing) {
    browser->startBrowsing();
    deliver({s("1 (ann on Studio)")});
    int published = 0;
    QObject::connect(browser.get(), &LicenseBrowser::licensesChanged, [&] { ++published; });
    int inserted = 0;
    QObject::connect(store.get(), &ModelContainer::eventInserted, [&] { ++inserted; });
    now = 2000;
    deliver({s("1 (ann on Studio)")});
    EXPECT_EQ(published, 1);
    EXPECT_EQ(inserted, 0);
    EXPECT_FALSE(store->hasChanges());
    EXPECT_EQ(browser->licenses()[0].firstSeen, 1000);
}

TEST_F(LicenseBrowserTest, AnEventLeftOpenInTheStoreIsAdoptedNotDuplicated) {
    const auto older = std::make_shared<LicenseEvent>(s("5"), s("Box"), s("eve"), 10);
    const auto newer = std::make_shared<LicenseEvent>(s("5"), s("Box"), s("eve"), 20);
    store->insert(newer);
    store->insert(older);
    ASSERT_TRUE(store->save());

    browser->startBrowsing();
    deliver({s("5 (eve on Box)")});
    EXPECT_EQ(store->events().size(), 2u);
    EXPECT_EQ(browser->openSessions().value(s("5 (eve on Box)")), older);
    now = 3000;
    deliver({});
    EXPECT_EQ(older->stop(), std::optional<Instant>(3000));
    EXPECT_TRUE(newer->isOpen()); // the other one stays open
}

TEST_F(LicenseBrowserTest, TwoNamesOfOneCopyShareOneEventAndTheLaterStopWins) {
    browser->startBrowsing();
    deliver({s("3 (ann on Studio)"), s("3x (ann on Studio)")});
    ASSERT_EQ(store->events().size(), 1u);
    const auto shared = store->events().front();
    EXPECT_EQ(browser->openSessions().value(s("3 (ann on Studio)")), shared);
    EXPECT_EQ(browser->openSessions().value(s("3x (ann on Studio)")), shared);

    now = 1500;
    deliver({s("3x (ann on Studio)")});
    EXPECT_EQ(shared->stop(), std::optional<Instant>(1500));
    now = 1700;
    deliver({});
    EXPECT_EQ(shared->stop(), std::optional<Instant>(1700));
    EXPECT_EQ(rowsInFile("stop = 1700"), 1);
}

TEST_F(LicenseBrowserTest, ANameArrivingAsAnotherOfTheSameCopyLeavesSharesItsEvent) {
    // Additions are handled before removals: the arriving name's find still sees the
    // leaving name's event open and shares it, and that event's stop is written again when
    // the arriving name leaves in turn. One run, one event.
    browser->startBrowsing();
    deliver({s("4 (ann on Studio)")});
    ASSERT_EQ(store->events().size(), 1u);
    const auto event = store->events().front();

    now = 1100;
    deliver({s("4 again (ann on Studio)")});
    EXPECT_EQ(store->events().size(), 1u);
    EXPECT_EQ(browser->openSessions().size(), 1);
    EXPECT_EQ(browser->openSessions().value(s("4 again (ann on Studio)")), event);
    EXPECT_EQ(event->stop(), std::optional<Instant>(1100)); // the leaving name closed it
    EXPECT_EQ(browser->licenses()[0].firstSeen, 1100);

    now = 1200;
    deliver({});
    EXPECT_EQ(event->stop(), std::optional<Instant>(1200));
    EXPECT_EQ(rowsInFile(), 1);
    EXPECT_EQ(rowsInFile("start = 1000 AND stop = 1200"), 1);
}

TEST_F(LicenseBrowserTest, StoppingClosesSessionsAndARestartDoesNotReopenThem) {
    browser->startBrowsing();
    deliverState(Kind::Ready);
    deliver({s("1 (ann on Studio)")});
    EXPECT_TRUE(browser->isBrowsing());

    // A second window appearing restarts browsing: stop, then start.
    now = 1300;
    browser->startBrowsing();
    EXPECT_FALSE(browser->isBrowsing());
    EXPECT_TRUE(browser->openSessions().isEmpty());
    EXPECT_EQ(rowsInFile("stop = 1300"), 1);

    now = 1400;
    deliverState(Kind::Ready);
    deliver({s("1 (ann on Studio)")});
    EXPECT_EQ(rowsInFile(), 1); // still listed, so not added again
    EXPECT_EQ(browser->licenses()[0].firstSeen, 1000);
    EXPECT_TRUE(browser->openSessions().isEmpty());

    // Stopping with nothing open still saves, and nothing changes.
    browser->stopBrowsing();
    EXPECT_FALSE(fake.running());
    EXPECT_EQ(rowsInFile(), 1);
    EXPECT_FALSE(store->hasChanges());
}

TEST_F(LicenseBrowserTest, StatesFollowTheTableAndTheErrorPersistsUntilReady) {
    struct Step {
        Kind kind;
        const char *error;
        bool browsing;
        std::optional<const char *> expectedError;
    };
    const std::vector<Step> steps{
        {Kind::Ready, "", true, std::nullopt},
        {Kind::Failed, "avahi-daemon is not running", false, "avahi-daemon is not running"},
        {Kind::Setup, "", false, "avahi-daemon is not running"},
        {Kind::Waiting, "no network", false, "avahi-daemon is not running"},
        {Kind::Cancelled, "", false, "avahi-daemon is not running"},
        {Kind::Ready, "", true, std::nullopt},
    };
    browser->startBrowsing();
    for (const auto &step : steps) {
        deliverState(step.kind, s(step.error));
        EXPECT_EQ(browser->isBrowsing(), step.browsing);
        EXPECT_EQ(browser->browserError(), step.expectedError
                                               ? std::optional<QString>(s(*step.expectedError))
                                               : std::nullopt);
    }
    deliverState(Kind::Failed, s("broken"));
    browser->stopBrowsing();
    browser->startBrowsing();
    browser->resetDatabase();
    EXPECT_EQ(browser->browserError(), std::optional<QString>(s("broken")));
}

TEST_F(LicenseBrowserTest, ResetWithCopiesAdvertisedRecordsThemAnew) {
    browser->startBrowsing();
    deliver({s("1 (ann on Studio)"), s("1 (ann on Studio) again"), s("2 (bob on Lab)")});
    now = 1100;
    deliver({s("1 (ann on Studio)"), s("1 (ann on Studio) again")});
    ASSERT_EQ(rowsInFile(), 2);

    now = 1200;
    browser->resetDatabase();
    EXPECT_TRUE(browser->licenses().empty());
    EXPECT_TRUE(store->events().empty());
    EXPECT_EQ(rowsInFile(), 0);
    EXPECT_EQ(fake.started, 2);

    now = 1300;
    deliver({s("1 (ann on Studio)"), s("1 (ann on Studio) again"), s("3 (cy on Pad)")});
    EXPECT_EQ(rowsInFile(), 2);
    EXPECT_EQ(rowsInFile("stop IS NULL AND start = 1300"), 2);
    EXPECT_EQ(browser->licenses()[0].firstSeen, 1300);
    EXPECT_TRUE(log.str().empty());
}

TEST_F(LicenseBrowserTest, AFailedSaveIsReportedAndWrittenLater) {
    browser->startBrowsing();
    sqlite3 *peer = nullptr;
    sqlite3_open(dir.path(QStringLiteral("events.sqlite")).toUtf8().constData(), &peer);
    ASSERT_EQ(sqlite3_exec(peer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    deliver({s("1 (ann on Studio)")});
    EXPECT_EQ(log.str().rfind("[LicenseBrowser] SwiftData save failed: ", 0), 0u) << log.str();
    EXPECT_EQ(log.str().back(), '\n');
    EXPECT_EQ(browser->licenses().size(), 1u); // the live list is rebuilt all the same
    // The unsaved event is still the copy's open event for later finds.
    EXPECT_NE(store->findOpenEvent(s("1"), s("ann"), s("Studio")), nullptr);

    sqlite3_exec(peer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(peer);
    deliver({s("1 (ann on Studio)"), s("2 (bob on Lab)")});
    EXPECT_EQ(rowsInFile(), 2);
}

TEST_F(LicenseBrowserTest, AFailedResetIsReportedAndBrowsingRestarts) {
    browser->startBrowsing();
    deliver({s("1 (ann on Studio)")});
    sqlite3 *peer = nullptr;
    sqlite3_open(dir.path(QStringLiteral("events.sqlite")).toUtf8().constData(), &peer);
    ASSERT_EQ(sqlite3_exec(peer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    browser->resetDatabase();
    EXPECT_EQ(log.str().rfind("[LicenseBrowser] reset failed: ", 0), 0u) << log.str();
    EXPECT_TRUE(fake.running());
    EXPECT_TRUE(browser->licenses().empty());
    sqlite3_exec(peer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(peer);
}

TEST_F(LicenseBrowserTest, OrderIsNaturalAndStableAndDuplicatesDoNotFail) {
    browser->startBrowsing();
    corvane::BrowseResults set;
    const auto add = [&](const char *name,
                         BrowseResult::Endpoint endpoint = BrowseResult::Endpoint::Service) {
        set.push_back({endpoint, s(name), s("_corvane._tcp"), s("local")});
    };
    add("b (x on y)");
    add("10 (x on y)");
    add("B (x on y)"); // equal to "b" for the comparison: keeps result order
    add("2 (x on y)");
    add("not a service", BrowseResult::Endpoint::Other);
    add("2 (x on y)"); // advertised in two domains
    fake.resultsRaw(set);
    processQueuedTasks();
    EXPECT_EQ(listedNames(),
              (std::vector<QString>{s("2 (x on y)"), s("2 (x on y)"), s("10 (x on y)"),
                                    s("b (x on y)"), s("B (x on y)")}));
    // "b" and "B" carry no serial and the same user and machine: one copy, one event.
    EXPECT_EQ(store->events().size(), 3u);
}

TEST_F(LicenseBrowserTest, ManyNamesSortExactlyAsTheCollatorOrdersThem) {
    // Enough names, arriving over several result sets, to exercise the collation keys the
    // browser keeps between result sets.
    std::vector<QString> names;
    for (int i = 0; i < 300; ++i)
        names.push_back(QStringLiteral("%1%2 (u%3 on M)")
                            .arg(i % 7 ? u"" : u"x")
                            .arg((i * 7919) % 1000)
                            .arg(i % 3 ? u"a" : u"A"));
    browser->startBrowsing();
    for (std::size_t count : {50u, 200u, 300u}) {
        const std::vector<QString> set(names.begin(), names.begin() + static_cast<long>(count));
        deliver(set);
        std::vector<QString> expected = set;
        const NaturalCollator collator{icu::Locale("en_US")};
        std::stable_sort(expected.begin(), expected.end(),
                         [&](const QString &a, const QString &b) { return collator.less(a, b); });
        EXPECT_EQ(listedNames(), expected) << count;
    }
}

TEST_F(LicenseBrowserTest, NamesEqualForTheCollatorKeepTheResultSetsOrderInLongLists) {
    // Four words, each in sixteen letter cases: equal for the case-insensitive comparison,
    // so within a word the list keeps the order the result set yields. Sixty-four entries:
    // far more than a sort handles by insertion alone, where unstable sorts still look stable.
    const std::vector<QString> words{s("hawk"), s("crow"), s("bird"), s("duck")};
    const auto spelling = [](QString word, int pattern) {
        for (int i = 0; i < 4; ++i)
            if (pattern & (1 << i))
                word[i] = word[i].toUpper();
        return word;
    };
    browser->startBrowsing();
    for (const int step : {5, 11}) {
        // Each round yields every spelling in another order.
        std::vector<QString> set;
        for (int i = 0; i < 64; ++i) {
            const int n = (i * step) % 64;
            set.push_back(spelling(words[static_cast<std::size_t>(n % 4)], n / 4));
        }
        std::vector<QString> expected;
        for (const auto &word : {s("bird"), s("crow"), s("duck"), s("hawk")})
            for (const auto &name : set)
                if (name.compare(word, Qt::CaseInsensitive) == 0)
                    expected.push_back(name);
        deliver(set);
        EXPECT_EQ(listedNames(), expected) << "step " << step;
    }
}

TEST_F(LicenseBrowserTest, TasksQueuedForADestroyedBrowserDoNothing) {
    browser->startBrowsing();
    fake.results({s("1 (ann on Studio)")});
    browser.reset();
    processQueuedTasks(); // must not touch the destroyed object
    EXPECT_TRUE(store->events().empty());
}

} // namespace

// While new runs are held (a monitor learning the runs others hold open), copies are listed
// but not recorded; released, each is recorded as seen when listed, adopting an open run that
// arrived meanwhile, and one that left meanwhile is recorded with its stop.
TEST_F(LicenseBrowserTest, HeldRunsAreRecordedOnReleaseAsSeenAndAdoptWhatArrivedMeanwhile) {
    // As the program does it: held before browsing starts.
    browser->holdNewRuns();
    browser->startBrowsing();
    EXPECT_TRUE(browser->holdsNewRuns());
    deliver({s("1 (ann on Studio)"), s("2 (bob on Lab)")});
    EXPECT_EQ(listedNames().size(), 2u);
    EXPECT_TRUE(store->events().empty());
    // Another monitor's open run of ann's copy arrives.
    const auto theirs = std::make_shared<LicenseEvent>(s("1"), s("Studio"), s("ann"), 900);
    store->insert(theirs);
    now = 1010;
    deliver({s("1 (ann on Studio)")});
    now = 1020;
    browser->releaseNewRuns();
    EXPECT_FALSE(browser->holdsNewRuns());
    ASSERT_EQ(store->events().size(), 2u);
    EXPECT_EQ(browser->openSessions().value(s("1 (ann on Studio)")), theirs);
    const auto bob = store->events().back();
    EXPECT_EQ(bob->user(), s("bob"));
    EXPECT_EQ(bob->start(), 1000);
    EXPECT_EQ(bob->stop(), std::optional<Instant>(1010));
    EXPECT_EQ(rowsInFile(), 2);
    // Released once: later copies are recorded at once.
    deliver({s("1 (ann on Studio)"), s("3 (cy on Lab)")});
    EXPECT_EQ(store->events().size(), 3u);
}

// Runs the shared history merged into another: a copy still listed holds the survivor, so its
// stop lands there; a stop recorded here later than the survivor's moves to the survivor.
TEST_F(LicenseBrowserTest, AMergedRunsSessionAndLaterStopGoToItsSurvivor) {
    browser->startBrowsing();
    deliver({s("1 (ann on Studio)"), s("2 (bob on Lab)")});
    now = 1050;
    deliver({s("1 (ann on Studio)")});
    ASSERT_TRUE(store->save());
    const auto mine = [&](const char *user) {
        for (const auto &event : store->events())
            if (event->user() == s(user))
                return event;
        return EventPtr{};
    };
    const QUuid annRun = mine("ann")->id(), bobRun = mine("bob")->id();
    const QUuid annSurvivor = QUuid::createUuid(), bobSurvivor = QUuid::createUuid();
    const std::vector<MirrorEvent> pulled{
        {annSurvivor, s("1"), s("Studio"), s("ann"), 990, 1005, {}},
        {bobSurvivor, s("2"), s("Lab"), s("bob"), 995, 1005, {}},
        {annRun, s("1"), s("Studio"), s("ann"), 1000, std::nullopt, annSurvivor},
        {bobRun, s("2"), s("Lab"), s("bob"), 1000, std::nullopt, bobSurvivor}};
    QString error;
    ASSERT_TRUE(store->mergeMirrorEvents(std::span<const MirrorEvent>(pulled), 4, &error))
        << error.toStdString();
    processQueuedTasks();
    ASSERT_EQ(store->events().size(), 2u);
    EXPECT_EQ(rowsInFile(), 2);
    EXPECT_EQ(mine("ann")->id(), annSurvivor);
    EXPECT_EQ(browser->openSessions().value(s("1 (ann on Studio)")), mine("ann"));
    EXPECT_EQ(mine("bob")->stop(), std::optional<Instant>(1050));
    now = 1100;
    deliver({});
    EXPECT_EQ(mine("ann")->stop(), std::optional<Instant>(1100));
    EXPECT_EQ(rowsInFile("stop = 1100 AND user = 'ann'"), 1);
    EXPECT_EQ(rowsInFile("stop = 1050 AND user = 'bob'"), 1);
}

// Runs still held when browsing stops (the program quits) are recorded, and closed then.
TEST_F(LicenseBrowserTest, RunsHeldWhenBrowsingStopsAreRecordedAndClosed) {
    browser->holdNewRuns();
    browser->startBrowsing();
    deliver({s("1 (ann on Studio)")});
    EXPECT_TRUE(store->events().empty());
    now = 1030;
    browser->stopBrowsing();
    ASSERT_EQ(store->events().size(), 1u);
    EXPECT_EQ(store->events().front()->start(), 1000);
    EXPECT_EQ(store->events().front()->stop(), std::optional<Instant>(1030));
    EXPECT_EQ(rowsInFile("start = 1000 AND stop = 1030"), 1);
}
