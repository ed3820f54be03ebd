/*
 * Exercises ModelContainer against real SQLite files in temporary folders, from finding open
 * events to refusing files it cannot use. Most tests take one path: insert events or set their
 * stops in memory, check the finds before any save, then save, destroy the container and open the
 * same path again to see what the file kept. The fixture holds that path, so every open() within a
 * test reaches the same file. The parameterized suites run this path under different peer locks
 * and differing key values.
 */
#include "core/ModelContainer.h"

#include "SleepCountingVfs.h"
#include "TempDir.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <ostream>
#include <sqlite3.h>

using namespace corvane;

namespace {

QString s(const char *utf8) {
    return QString::fromUtf8(utf8);
}

// Takes the user before the machine, while LicenseEvent's constructor takes the machine before the
// user; the swap happens here. Without a stop the event is open.
EventPtr makeEvent(const char *serial, const char *user, const char *machine, Instant start,
                   std::optional<Instant> stop = std::nullopt) {
    return std::make_shared<LicenseEvent>(s(serial), s(machine), s(user), start, stop);
}

class ModelContainerTest : public ::testing::Test {
protected:
    // Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a
    // function that returns one. A failed open is reported with its error text, and the caller
    // then gets a null pointer.
    std::unique_ptr<ModelContainer> open(ModelContainer::Options options = {}) {
        QString error;
        auto store = ModelContainer::open(path, &error, options);
        EXPECT_TRUE(store) << error.toStdString();
        return store;
    }

    // Must stay declared before path, whose initializer calls it: members are initialized in the
    // order of their declaration.
    TempDir dir;
    QString path = dir.path(QStringLiteral("events.sqlite"));
};

TEST_F(ModelContainerTest, FindReturnsEarliestMatchingOpenEventOnly) {
    auto store = open();
    // The later start goes in first, so a find that went by insertion order would return the wrong
    // event. The closed event starts at 50 and the one for "Ann" at 10, both before 100, so a find
    // that counted closed events or ignored case would also miss the expected match.
    const auto later = makeEvent("1", "ann", "Studio", 300);
    const auto earliest = makeEvent("1", "ann", "Studio", 100);
    const auto closedEarlier = makeEvent("1", "ann", "Studio", 50, 60);
    const auto otherCase = makeEvent("1", "Ann", "Studio", 10);
    const auto empty = makeEvent("1", "", "", 20);
    for (const auto &e : {later, earliest, closedEarlier, otherCase, empty})
        store->insert(e);

    // Pending inserts are seen before any save.
    EXPECT_EQ(store->findOpenEvent(s("1"), s("ann"), s("Studio")), earliest);
    EXPECT_EQ(store->findOpenEvent(s("1"), s("Ann"), s("Studio")), otherCase);
    EXPECT_EQ(store->findOpenEvent(s("1"), s(""), s("")), empty);
    // Neither "ann" nor "Ann" may answer for "ANN": the user is compared with its case.
    EXPECT_EQ(store->findOpenEvent(s("1"), s("ANN"), s("Studio")), nullptr);
    EXPECT_EQ(store->findOpenEvent(s("2"), s("ann"), s("Studio")), nullptr);

    // Closing the earliest makes the next one the match; a closed event is never returned.
    store->setStop(earliest, 400);
    EXPECT_EQ(store->findOpenEvent(s("1"), s("ann"), s("Studio")), later);
    store->setStop(later, 500);
    EXPECT_EQ(store->findOpenEvent(s("1"), s("ann"), s("Studio")), nullptr);
}

TEST_F(ModelContainerTest, SavedEventsSurviveReopeningWithIdentityAndOrder) {
    const auto a = makeEvent("7", "ann", "Studio", 200);
    // Shares its start of 100 with twin, so start times alone cannot order the two; they are told
    // apart by id.
    const auto b = makeEvent("7", "bob", "Lab", 100, 150);
    const auto twin = makeEvent("7", "bob", "Lab", 100, 150); // same fields, another record
    {
        auto store = open();
        store->insert(a);
        store->insert(b);
        store->insert(twin);
        ASSERT_TRUE(store->save());
        // The first save wrote this event while it was open, so the second save has to change a
        // stored record rather than add one. Of the two stops, 260 is the one that must reach the
        // file.
        store->setStop(a, 250);
        store->setStop(a, 260); // a stop written again, later
        ASSERT_TRUE(store->save());
        EXPECT_FALSE(store->hasChanges());
    }
    // The first container was destroyed at the end of the block above, so everything checked from
    // here was read back from the file.
    auto store = open();
    ASSERT_EQ(store->events().size(), 3u);
    // Events are ordered by start: the two at 100 come before the one at 200, although that one
    // was inserted first. The tied pair keeps its insertion order through the file.
    EXPECT_EQ(store->events()[0]->id(), b->id());
    EXPECT_EQ(store->events()[1]->id(), twin->id());
    EXPECT_EQ(store->events()[2]->id(), a->id());
    EXPECT_EQ(store->events()[2]->stop(), std::optional<Instant>(260));
    EXPECT_EQ(store->events()[0]->stop(), std::optional<Instant>(150));
    EXPECT_EQ(store->events()[2]->user(), s("ann"));
    EXPECT_EQ(store->eventsOfSerial(s("7")).size(), 3u);
    EXPECT_EQ(store->findOpenEvent(s("7"), s("ann"), s("Studio")), nullptr);
}

TEST_F(ModelContainerTest, OpenEventsFromAnEarlierRunAreFoundAfterReopening) {
    {
        auto store = open();
        store->insert(makeEvent("9", "ann", "Studio", 100));
        ASSERT_TRUE(store->save());
    }
    auto store = open();
    const auto found = store->findOpenEvent(s("9"), s("ann"), s("Studio"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, store->events().front()); // one shared object per record
}

// How another connection holds the file's write lock.
struct PeerLock {
    // Becomes the last part of the test's name, while begin is the SQL statement the peer runs to
    // take its lock.
    const char *label;
    const char *begin;
};

// GoogleTest finds this overload through the argument's namespace and prints the statement in
// place of the struct's raw bytes.
void PrintTo(const PeerLock &lock, std::ostream *out) {
    *out << lock.begin;
}

// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class LockedStore : public ModelContainerTest, public ::testing::WithParamInterface<PeerLock> {};

// The store as the program opens it (default options) never waits for a lock: the save fails
// at once, the changes stay pending and visible, and the next save writes them.
TEST_P(LockedStore, SaveFailsWithoutWaitingAndALaterSaveWritesTheChanges) {
    SleepCountingVfs vfs; // before any connection, so every one of them goes through it
    auto store = open();
    // Saved before the lock is taken, so that the failing save later holds both kinds of change: a
    // new stop for a stored event and an event the file has not seen.
    const auto first = makeEvent("1", "ann", "Studio", 100);
    store->insert(first);
    ASSERT_TRUE(store->save());

    sqlite3 *peer = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &peer), SQLITE_OK);
    // Both statements take the write lock at once. A plain BEGIN would wait for the first write to
    // do so, and the save under test would then succeed.
    ASSERT_EQ(sqlite3_exec(peer, GetParam().begin, nullptr, nullptr, nullptr), SQLITE_OK);

    const auto second = makeEvent("1", "bob", "Lab", 200);
    store->insert(second);
    store->setStop(first, 300);
    QString error;
    EXPECT_FALSE(store->save(&error));
    EXPECT_FALSE(error.isEmpty());
    // A busy handler would have slept (and retried) before giving up.
    EXPECT_EQ(vfs.sleeps(), 0);
    // A failed save must not lose or undo anything in memory: the second event is still found, and
    // the first stays closed although the file has it open.
    EXPECT_TRUE(store->hasChanges());
    EXPECT_EQ(store->findOpenEvent(s("1"), s("bob"), s("Lab")), second);
    EXPECT_EQ(store->findOpenEvent(s("1"), s("ann"), s("Studio")), nullptr);
    EXPECT_EQ(store->events().size(), 2u);

    // Ends the peer's transaction and with it the lock; the next save could not succeed before
    // this.
    ASSERT_EQ(sqlite3_exec(peer, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(peer);
    ASSERT_TRUE(store->save(&error)) << error.toStdString();
    EXPECT_FALSE(store->hasChanges());
    // Destroys the container first, so the reopened one shows only what the second save wrote.
    store.reset();

    auto reopened = open();
    ASSERT_EQ(reopened->events().size(), 2u);
    EXPECT_EQ(reopened->events()[0]->id(), first->id());
    EXPECT_EQ(reopened->events()[0]->stop(), std::optional<Instant>(300));
    EXPECT_EQ(reopened->events()[1]->id(), second->id());
    EXPECT_TRUE(reopened->events()[1]->isOpen());
}

INSTANTIATE_TEST_SUITE_P(Peers, LockedStore,
                         ::testing::Values(PeerLock{"Immediate", "BEGIN IMMEDIATE"},
                                           PeerLock{"Exclusive", "BEGIN EXCLUSIVE"}),
                         [](const auto &param) { return std::string(param.param.label); });

// Open events that differ in exactly one of the three values are different copies' runs.
struct OneValueApart {
    const char *label;
    const char *serial, *user, *machine; // the second event's values; the first is 1/ann/Studio
};

void PrintTo(const OneValueApart &other, std::ostream *out) {
    *out << other.serial << " (" << other.user << " on " << other.machine << ")";
}

class FindKeys : public ModelContainerTest, public ::testing::WithParamInterface<OneValueApart> {};

TEST_P(FindKeys, EventsThatDifferInOneValueAreFoundSeparately) {
    const auto &other = GetParam();
    // The fixture gives each case its own folder, so no events are left over from another case.
    auto store = open();
    // The other copy's event starts earlier, so a find that ignores a value returns it.
    const auto earlier = makeEvent(other.serial, other.user, other.machine, 100);
    const auto mine = makeEvent("1", "ann", "Studio", 200);
    store->insert(mine);
    store->insert(earlier);

    EXPECT_EQ(store->findOpenEvent(s("1"), s("ann"), s("Studio")), mine);
    EXPECT_EQ(store->findOpenEvent(s(other.serial), s(other.user), s(other.machine)), earlier);

    // Closing one leaves the other open and found; neither find returns the closed one.
    store->setStop(mine, 300);
    // Only the other copy's event is still open now, so a find that ignored the differing value
    // would return it here instead of null.
    EXPECT_EQ(store->findOpenEvent(s("1"), s("ann"), s("Studio")), nullptr);
    EXPECT_EQ(store->findOpenEvent(s(other.serial), s(other.user), s(other.machine)), earlier);

    // The same after a save and a reopening, which rebuilds the index from the file.
    ASSERT_TRUE(store->save());
    // Needed before the assignment: open() runs before the old pointer is replaced, so without
    // this reset two containers would have the file open at once.
    store.reset();
    store = open();
    EXPECT_EQ(store->findOpenEvent(s("1"), s("ann"), s("Studio")), nullptr);
    const auto found = store->findOpenEvent(s(other.serial), s(other.user), s(other.machine));
    ASSERT_NE(found, nullptr);
    // The reopened store builds its own objects, so the ids are compared and not the pointers.
    EXPECT_EQ(found->id(), earlier->id());
}

INSTANTIATE_TEST_SUITE_P(Values, FindKeys,
                         ::testing::Values(OneValueApart{"Machine", "1", "ann", "Lab"},
                                           OneValueApart{"User", "1", "bob", "Studio"},
                                           OneValueApart{"Serial", "2", "ann", "Studio"},
                                           OneValueApart{"EmptyMachine", "1", "ann", ""}),
                         [](const auto &param) { return std::string(param.param.label); });

TEST_F(ModelContainerTest, DeleteAllEmptiesTheStoreOnSave) {
    auto store = open();
    EXPECT_TRUE(store->deleteAll()); // an empty store
    EXPECT_TRUE(store->save());
    store->insert(makeEvent("1", "ann", "Studio", 100));
    ASSERT_TRUE(store->save());
    store->insert(makeEvent("2", "bob", "Lab", 200)); // pending, deleted with the rest

    int resets = 0;
    // Connected after the first deleteAll, so only the second is counted. The lambda runs directly
    // within the emit, so the count is final when deleteAll returns. One signal covers the saved
    // and the pending event together.
    QObject::connect(store.get(), &ModelContainer::emptied, [&] { ++resets; });
    EXPECT_TRUE(store->deleteAll());
    EXPECT_EQ(resets, 1);
    EXPECT_TRUE(store->events().empty());
    EXPECT_EQ(store->findOpenEvent(s("1"), s("ann"), s("Studio")), nullptr);
    // The events are gone from memory at once; this save carries the deletion to the file, which
    // the reopening below confirms.
    ASSERT_TRUE(store->save());
    store.reset();
    EXPECT_TRUE(open()->events().empty());
}

TEST_F(ModelContainerTest, ChangesAreAnnouncedWithTheirPositions) {
    auto store = open();
    std::vector<std::pair<QString, qsizetype>> seen;
    QObject::connect(store.get(), &ModelContainer::eventInserted,
                     [&](const EventPtr &e, qsizetype i) { seen.emplace_back(e->user(), i); });
    // The asterisk marks a change, so one list records both signals in the order they came.
    QObject::connect(store.get(), &ModelContainer::eventChanged,
                     [&](const EventPtr &e, qsizetype i) {
                         seen.emplace_back(e->user() + QStringLiteral("*"), i);
                     });
    const auto c = makeEvent("1", "c", "m", 300);
    store->insert(makeEvent("1", "a", "m", 100));
    store->insert(c);
    store->insert(makeEvent("1", "b", "m", 200)); // lands between the two
    store->setStop(c, 400);
    // Each position is the event's index at the moment of its signal. With starts 100, 300 and
    // 200, "a" lands at 0, "c" at 1, and "b" at 1 between them. That pushes "c" to 2, where its
    // stop is then announced.
    const std::vector<std::pair<QString, qsizetype>> expected{
        {s("a"), 0}, {s("c"), 1}, {s("b"), 1}, {s("c*"), 2}};
    EXPECT_EQ(seen, expected);
}

TEST_F(ModelContainerTest, TheFileAndItsJournalArePrivate) {
    // Has to stay open during the checks: SQLite removes the write-ahead log when the last
    // connection closes cleanly.
    auto store = open();
    store->insert(makeEvent("1", "ann", "Studio", 100));
    ASSERT_TRUE(store->save());
    for (const auto &file : {path, path + QStringLiteral("-wal")}) {
        const QFileInfo info(file);
        ASSERT_TRUE(info.exists()) << file.toStdString();
        // Only the read and write bits of group and others are compared; the owner's bits may be
        // anything.
        EXPECT_EQ(info.permissions() &
                      (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                  QFile::Permissions{})
            << file.toStdString();
    }
}

// The contents are the bytes to write, except for the value "foreign", which tells the test to
// build a real database instead.
struct UnopenableCase {
    const char *label;
    QByteArray contents;
};

// Does not use ModelContainerTest, whose open() helper expects success.
class UnopenableStore : public ::testing::TestWithParam<UnopenableCase> {};

TEST_P(UnopenableStore, FailsAndLeavesTheFileAsItWas) {
    TempDir dir;
    const QString path = dir.path(QStringLiteral("events.sqlite"));
    QByteArray contents = GetParam().contents;
    if (contents == "foreign") {
        // A real SQLite file of some other program.
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES "
                               "('keep me');",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        // Closed before the file is read below, so that the bytes taken as the original are
        // complete and no lock of this connection can cause the failure.
        sqlite3_close(db);
    } else {
        // Goes out of scope at the end of this branch, which flushes and closes the file before it
        // is read again.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    QFile before(path);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray original = before.readAll();
    // Taken before the attempt because a store's own files are made private; a file that is
    // refused must keep its mode as well as its bytes.
    const auto permissions = QFileInfo(path).permissions();

    QString error;
    EXPECT_EQ(ModelContainer::open(path, &error), nullptr);
    EXPECT_FALSE(error.isEmpty());

    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), original);
    EXPECT_EQ(QFileInfo(path).permissions(), permissions);
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
}

// The length 19 is given because the literal contains zero bytes: 16 for the format string with
// its zero, two more, and the literal's own terminator. Without it QByteArray would stop at the
// first zero, after 15 characters. The "garbage" case is longer but has no SQLite header at all.
INSTANTIATE_TEST_SUITE_P(
    Files, UnopenableStore,
    ::testing::Values(UnopenableCase{"garbage", QByteArray(8192, 'x')},
                      UnopenableCase{"truncated", QByteArray("SQLite format 3\0\x10\0", 19)},
                      UnopenableCase{"foreign", QByteArray("foreign")}),
    [](const auto &param) { return std::string(param.param.label); });

} // namespace

namespace {

TEST(ModelContainerSerials, CanonicallyEquivalentSerialsAreOneSerial) {
    TempDir dir;
    const QString path = dir.path(QStringLiteral("events.sqlite"));
    const QString composed = QStringLiteral("1\u00E9");    // é as one code point
    const QString decomposed = QStringLiteral("1e\u0301"); // e + combining acute
    {
        QString error;
        auto store = ModelContainer::open(path, &error);
        ASSERT_TRUE(store);
        store->insert(std::make_shared<LicenseEvent>(composed, s("m"), s("u"), 1));
        store->insert(std::make_shared<LicenseEvent>(decomposed, s("m"), s("u"), 2));
        // Differs by its capital letter, which canonical equivalence does not fold, so it counts
        // as a second serial: two events are found for the small letter, and two serial numbers
        // exist in all.
        store->insert(std::make_shared<LicenseEvent>(s("1E\u0301"), s("m"), s("u"), 3));
        EXPECT_EQ(store->eventsOfSerial(decomposed).size(), 2u);
        ASSERT_TRUE(store->save());
    }
    QString error;
    auto store = ModelContainer::open(path, &error);
    ASSERT_TRUE(store);
    const auto events = store->eventsOfSerial(composed);
    ASSERT_EQ(events.size(), 2u);
    // QString's comparison goes by code units, so the composed and decomposed texts are unequal
    // here and a store that normalized what it saved would fail one of these checks.
    EXPECT_EQ(events[0]->serialNumber(), composed); // records keep their own text
    EXPECT_EQ(events[1]->serialNumber(), decomposed);
    EXPECT_EQ(store->serialNumbers().size(), 2u);
}

} // namespace
