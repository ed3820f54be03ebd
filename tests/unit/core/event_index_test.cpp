// The store's indexes as a value, without a file: where events enter, what a stop and a
// removal change, and that every index agrees after each of them.
#include "core/EventIndex.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

QString s(const char *utf8) {
    return QString::fromUtf8(utf8);
}

// The machine is "m" throughout, and without a stop the event is an open run. Events made with the
// defaults therefore share one key for findOpen, and only their pointers and ids tell them apart.
EventPtr event(Instant start, const char *serial = "1", const char *user = "u",
               std::optional<Instant> stop = std::nullopt) {
    return std::make_shared<LicenseEvent>(s(serial), s("m"), s(user), start, stop);
}

std::vector<Instant> startsOf(std::span<const EventPtr> events) {
    std::vector<Instant> starts;
    for (const auto &e : events)
        starts.push_back(e->start());
    return starts;
}

// Every index of `index` agrees with its list by start.
void expectConsistent(const EventIndex &index) {
    const auto &all = index.byStart();
    // The strict comparison lets equal starts stand side by side. Their order among themselves is
    // not checked here, but by the tests that compare whole lists of pointers.
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](const auto &a, const auto &b) {
        return a->start() < b->start();
    }));
    std::size_t inSerials = 0;
    for (const QString &serial : index.serials()) {
        const auto list = index.ofSerial(serial);
        EXPECT_FALSE(list.empty());
        inSerials += list.size();
        // A serial's list is the list by start, filtered.
        std::vector<EventPtr> expected;
        std::copy_if(all.begin(), all.end(), std::back_inserter(expected), [&](const auto &e) {
            return e->serialNumber().normalized(QString::NormalizationForm_C) == serial;
        });
        EXPECT_TRUE(std::equal(list.begin(), list.end(), expected.begin(), expected.end()));
    }
    // Each list was compared with its own filter only. The sum adds that no event is left out
    // because its serial is not listed, and that no serial is listed twice.
    EXPECT_EQ(inSerials, all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        // The exact position is asked for even among equal starts, so a search by start alone,
        // stopping at the first match, would not be enough.
        EXPECT_EQ(index.indexOf(*all[i]), qsizetype(i));
        // Before indexIds() is called find() gives null also for events that are held, so ids are
        // compared only once they are indexed.
        if (index.indexesIds()) {
            EXPECT_EQ(index.find(all[i]->id()), all[i].get());
        }
        if (all[i]->isOpen()) {
            // The first open run of its key by start is the one found.
            const auto found =
                index.findOpen(all[i]->serialNumber(), all[i]->user(), all[i]->machine());
            ASSERT_NE(found, nullptr);
            const auto first = std::find_if(all.begin(), all.end(), [&](const auto &e) {
                return e->isOpen() && e->serialNumber() == all[i]->serialNumber() &&
                       e->user() == all[i]->user() && e->machine() == all[i]->machine();
            });
            EXPECT_EQ(found, *first);
        }
    }
}

// --- insert --------------------------------------------------------------------------------

struct InsertCase {
    const char *label;
    std::vector<Instant> stored; // in the order they were stored
    Instant start;
    // The number of stored starts at or below start: for 20 among {10, 20, 20, 30} that is 3.
    qsizetype expectedIndex;
};

class EventIndexInsert : public ::testing::TestWithParam<InsertCase> {};

TEST_P(EventIndexInsert, EntersAfterEveryEventThatStartsAtOrBeforeIt) {
    const InsertCase &c = GetParam();
    std::vector<EventPtr> stored;
    for (Instant start : c.stored)
        stored.push_back(event(start));
    // The stored events may come in any order and are sorted here: {30, 10, 20} becomes 10, 20,
    // 30, so a new 20 belongs at 2.
    EventIndex index(stored);
    index.indexIds();
    const auto added = event(c.start);

    // Has to be asked before the insert. Afterwards the new event counts as one that starts at or
    // before c.start, and the answer would be one higher.
    EXPECT_EQ(index.insertionIndex(c.start), c.expectedIndex);
    EXPECT_EQ(index.insert(added), c.expectedIndex);
    // Compares pointers, so an older event with the same start in this place would fail.
    EXPECT_EQ(index.byStart()[std::size_t(c.expectedIndex)], added);
    EXPECT_EQ(index.size(), c.stored.size() + 1);
    expectConsistent(index);
}

INSTANTIATE_TEST_SUITE_P(Cases, EventIndexInsert,
                         ::testing::Values(InsertCase{"IntoAnEmptySet", {}, 5, 0},
                                           InsertCase{"BeforeAll", {10, 20}, 5, 0},
                                           InsertCase{"Between", {10, 20}, 15, 1},
                                           InsertCase{"AfterAll", {10, 20}, 25, 2},
                                           InsertCase{"AfterEqualStarts", {10, 20, 20, 30}, 20, 3},
                                           InsertCase{
                                               "IntoEventsStoredOutOfOrder", {30, 10, 20}, 20, 2}),
                         [](const auto &param) { return std::string(param.param.label); });

TEST(EventIndex, EqualStartsKeepTheOrderTheyWereStoredIn) {
    const auto a = event(20), b = event(10), c = event(20), d = event(10);
    EventIndex index({a, b, c, d});
    // Both events at 10 come first, b before d as they were given, then a before c at 20.
    EXPECT_EQ(index.byStart(), (std::vector<EventPtr>{b, d, a, c}));
    const auto e = event(20);
    index.insert(e);
    const auto f = event(10), g = event(20);
    index.insertMany({g, f});
    // The batch is given as g, f but enters by start: f goes behind d, the last 10, and g behind
    // e, the last 20.
    EXPECT_EQ(index.byStart(), (std::vector<EventPtr>{b, d, f, a, c, e, g}));
    // All seven events have serial "1", so its list must match the whole list, ties included.
    EXPECT_TRUE(std::equal(index.ofSerial(s("1")).begin(), index.ofSerial(s("1")).end(),
                           index.byStart().begin(), index.byStart().end()));
}

// Many events at once end exactly where one-by-one inserts would put them.
struct ManyCase {
    const char *label;
    std::vector<Instant> stored;
    std::vector<Instant> added;
};

class EventIndexInsertMany : public ::testing::TestWithParam<ManyCase> {};

TEST_P(EventIndexInsertMany, EndsAsOneByOneInsertsWould) {
    const ManyCase &c = GetParam();
    std::vector<EventPtr> stored, added;
    // Four serials (two of them one serial in two forms), two users, some runs closed.
    const char *serials[] = {"1", "2", "\u00e9", "e\u0301"};
    const auto make = [&](std::size_t i, Instant start) {
        return event(start, serials[i % 4], i % 3 ? "u" : "v",
                     i % 5 ? std::nullopt : std::optional<Instant>(start + 1));
    };
    for (std::size_t i = 0; i < c.stored.size(); ++i)
        stored.push_back(make(i, c.stored[i]));
    // Counting from i + 1 gives the first added event other properties than the first stored one:
    // serial "2", user "u", still open.
    for (std::size_t i = 0; i < c.added.size(); ++i)
        added.push_back(make(i + 1, c.added[i]));

    // Both indexes hold the same event objects. That works because this test only adds events; a
    // stop through one index would change the event seen by the other.
    EventIndex oneByOne(stored), many(stored);
    oneByOne.indexIds();
    many.indexIds();
    // One-by-one inserts of events sorted stably by start.
    std::vector<EventPtr> sorted = added;
    // Stable, so equal starts keep their order in the batch: {3, 1, 2, 2} enters as 1, 2, 2, 3
    // with the earlier 2 still ahead.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto &a, const auto &b) { return a->start() < b->start(); });
    for (const auto &e : sorted)
        oneByOne.insert(e);
    many.insertMany(added);

    EXPECT_EQ(many.byStart(), oneByOne.byStart());
    // Must hold for the loop below to be complete, since that walks only the serials of `many`.
    EXPECT_EQ(many.serials(), oneByOne.serials());
    for (const QString &serial : many.serials())
        EXPECT_TRUE(std::ranges::equal(many.ofSerial(serial), oneByOne.ofSerial(serial)));
    expectConsistent(many);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EventIndexInsertMany,
    ::testing::Values(ManyCase{"IntoAnEmptySet", {}, {3, 1, 2, 2}},
                      ManyCase{"AllAfterTheStored", {1, 2, 3}, {4, 6, 5}},
                      ManyCase{"AllBeforeTheStored", {10, 20}, {2, 1}},
                      ManyCase{"Interleaved", {10, 20, 30, 40}, {35, 5, 25, 15, 45, 20}},
                      ManyCase{"EqualStartsEverywhere", {7, 7, 7}, {7, 7, 7, 7}}),
    [](const auto &param) { return std::string(param.param.label); });

// --- stop --------------------------------------------------------------------------------

TEST(EventIndex, TheOpenRunFoundIsTheOneWithTheEarliestStartAndAStopTakesItOut) {
    // The latest run is stored first and the middle one added later, so neither the order of
    // storing nor the way in can pass for the order by start.
    const auto late = event(300), early = event(100), middle = event(200);
    // Starts before all runs of its key but has a stop, so it must never be the answer.
    const auto closed = event(50, "1", "u", 60);
    // Differs from the others' user only in case, which makes it another key.
    const auto otherUser = event(10, "1", "U");
    EventIndex index({late, early, closed});
    index.insert(middle);
    index.insertMany({otherUser});

    EXPECT_EQ(index.findOpen(s("1"), s("u"), s("m")), early);
    EXPECT_EQ(index.findOpen(s("1"), s("U"), s("m")), otherUser);
    EXPECT_EQ(index.findOpen(s("1"), s("u"), s("M")), nullptr);

    // A stop changes neither start nor position, so it does not matter which argument is evaluated
    // first. The starts are 10, 50, 100, 200, 300, which puts `early` at 2 both before and after.
    EXPECT_EQ(index.stop(*early, 400), index.indexOf(*early));
    EXPECT_EQ(early->stop(), 400.0);
    EXPECT_EQ(index.findOpen(s("1"), s("u"), s("m")), middle);
    index.stop(*early, 450); // closed again, later: stays out of the open runs
    EXPECT_EQ(early->stop(), 450.0);
    EXPECT_EQ(index.findOpen(s("1"), s("u"), s("m")), middle);
    index.stop(*middle, 500);
    index.stop(*late, 500);
    EXPECT_EQ(index.findOpen(s("1"), s("u"), s("m")), nullptr);
    expectConsistent(index);

    const auto stranger = event(5);
    // An event the index does not hold is answered with -1, as indexOf does.
    EXPECT_EQ(index.stop(*stranger, 6), -1);
}

// --- erase -------------------------------------------------------------------------------

struct EraseCase {
    const char *label;
    Instant at;
    std::size_t erased;
    std::vector<Instant> left;
};

class EventIndexErase : public ::testing::TestWithParam<EraseCase> {};

TEST_P(EventIndexErase, WhatStartedBeforeTheInstantLeavesEveryIndex) {
    const EraseCase &c = GetParam();
    // Serial "2" has two open runs of one user. When the limit is 21, b goes and d stays, so
    // expectConsistent also checks that findOpen moves on to d.
    const auto a = event(10, "1"), b = event(20, "2"), c2 = event(20, "1", "u", 25),
               d = event(30, "2"), e = event(40, "3");
    EventIndex index({a, b, c2, d, e});
    index.indexIds();

    EXPECT_EQ(index.eraseStartedBefore(c.at), c.erased);
    EXPECT_EQ(startsOf(index.byStart()), c.left);
    for (const auto &gone : {a, b, c2, d, e}) {
        // The limit itself is kept: at 30 the starts 10, 20 and 20 go, and the event at 30 stays.
        const bool kept = gone->start() >= c.at;
        EXPECT_EQ(index.indexOf(*gone) >= 0, kept);
        EXPECT_EQ(index.find(gone->id()) != nullptr, kept);
    }
    // A serial left without events is no serial any more.
    for (const QString &serial : index.serials())
        EXPECT_FALSE(index.ofSerial(serial).empty());
    expectConsistent(index);
}

INSTANTIATE_TEST_SUITE_P(Cases, EventIndexErase,
                         ::testing::Values(EraseCase{"Nothing", 10, 0, {10, 20, 20, 30, 40}},
                                           EraseCase{"AFirstEvent", 15, 1, {20, 20, 30, 40}},
                                           EraseCase{"EqualStartsTogether", 21, 3, {30, 40}},
                                           EraseCase{"AtAStartItStays", 30, 3, {30, 40}},
                                           EraseCase{"Everything", 41, 5, {}}),
                         [](const auto &param) { return std::string(param.param.label); });

// Given events leave every index, also one of equal start among others and an open one;
// one the index does not hold changes nothing.
TEST(EventIndex, GivenEventsLeaveEveryIndex) {
    // b and twin agree in start, serial, user, machine and being open, so erasing the right one
    // depends on identity, not on values.
    const auto a = event(10, "1"), b = event(20, "2"), twin = event(20, "2"),
               closed = event(20, "1", "u", 25), alone = event(30, "3");
    EventIndex index({a, b, twin, closed, alone});
    index.indexIds();
    // Equal to b in everything but identity; erasing it must not take b along.
    const auto stranger = event(20, "2");
    index.erase(std::vector<EventPtr>{twin, alone, stranger});
    EXPECT_EQ(startsOf(index.byStart()), (std::vector<Instant>{10, 20, 20}));
    EXPECT_EQ(index.indexOf(*twin), -1);
    EXPECT_GE(index.indexOf(*b), 0);
    EXPECT_EQ(index.find(twin->id()), nullptr);
    EXPECT_EQ(index.find(alone->id()), nullptr);
    EXPECT_EQ(index.find(b->id()), b.get());
    EXPECT_EQ(index.findOpen(s("2"), s("u"), s("m")), b);
    index.erase(std::vector<EventPtr>{b});
    EXPECT_EQ(index.findOpen(s("2"), s("u"), s("m")), nullptr);
    // Serial "3" went with `alone` and "2" with b; a and `closed` are both of serial "1".
    EXPECT_EQ(index.serials().size(), 1u);
    expectConsistent(index);
}

TEST(EventIndex, EmptiedItKeepsIndexingIds) {
    EventIndex index({event(1), event(2)});
    index.indexIds();
    index.clear();
    EXPECT_TRUE(index.empty());
    EXPECT_TRUE(index.serials().empty());
    EXPECT_EQ(index.findOpen(s("1"), s("u"), s("m")), nullptr);
    const auto later = event(3);
    index.insert(later);
    // indexIds() is not called again after clear(), so the new event is found only if the index
    // still keeps ids.
    EXPECT_EQ(index.find(later->id()), later.get());
}

// --- serials -------------------------------------------------------------------------------

struct SerialCase {
    const char *label;
    const char *stored;
    const char *asked;
    bool found;
};

class EventIndexSerial : public ::testing::TestWithParam<SerialCase> {};

TEST_P(EventIndexSerial, CanonicallyEquivalentSerialsAreOneSerial) {
    const SerialCase &c = GetParam();
    // Read from a file, inserted, and merged: each way into the index.
    const auto stored = event(1, c.stored);
    const auto inserted = event(2, c.stored);
    const auto merged = event(3, c.stored);
    EventIndex index({stored});
    index.insert(inserted);
    index.insertMany({merged});
    EXPECT_EQ(index.ofSerial(s(c.asked)).size(), c.found ? 3u : 0u);
    ASSERT_EQ(index.serials().size(), 1u);
    // The composed form is listed even when each event was stored with the decomposed one.
    EXPECT_EQ(index.serials().front(), s(c.stored).normalized(QString::NormalizationForm_C));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EventIndexSerial,
    ::testing::Values(SerialCase{"SameText", "A1", "A1", true},
                      SerialCase{"ComposedAskedDecomposed", "\u00e9", "e\u0301", true},
                      SerialCase{"DecomposedAskedComposed", "e\u0301", "\u00e9", true},
                      SerialCase{"CaseDiffers", "a1", "A1", false},
                      SerialCase{"OnlyCompatible", "\ufb01", "fi", false}),
    [](const auto &param) { return std::string(param.param.label); });

TEST(EventIndex, IdsAreFoundOnlyOnceIndexed) {
    const auto stored = event(1);
    EventIndex index({stored});
    EXPECT_FALSE(index.indexesIds());
    EXPECT_EQ(index.find(stored->id()), nullptr);
    // Takes in the events already held; inserts after this keep the ids up to date themselves.
    index.indexIds();
    EXPECT_EQ(index.find(stored->id()), stored.get());
    const auto one = event(2), many = event(3);
    index.insert(one);
    index.insertMany({many});
    EXPECT_EQ(index.find(one->id()), one.get());
    EXPECT_EQ(index.find(many->id()), many.get());
}

// Growing is done in small steps: the list by start, then the id index a part at a time.
TEST(EventIndex, RoomIsMadeAStepAtATime) {
    EventIndex index({event(1)});
    index.indexIds();
    int steps = 0;
    // The limit of 100 ends the loop should makeRoomFor never reach the goal; the bound on steps
    // then fails instead of the test hanging.
    while (!index.hasRoomFor(100'000) && steps < 100) {
        index.makeRoomFor(100'000);
        ++steps;
    }
    EXPECT_GT(steps, 2);
    EXPECT_LE(steps, 17);
    std::vector<EventPtr> many;
    // The starts run from 2 to 51, with 2,000 events on each, and all of them are closed, so the
    // batch adds no open runs.
    for (int i = 0; i < 100'000; ++i)
        many.push_back(event(2 + i % 50, "1", "u", 1e6));
    index.insertMany(many);
    EXPECT_EQ(index.size(), 100'001u);
    EXPECT_EQ(index.find(many[54'321]->id()), many[54'321].get());
    // The batch has used up the room made for it, so the second round below has real growing to
    // do.
    EXPECT_FALSE(index.hasRoomFor(100'000));
    // The ids are spread over every part of the id index: making room again grows each part
    // on its own, not one part holding them all.
    int again = 0;
    while (!index.hasRoomFor(100'000) && again < 100) {
        index.makeRoomFor(100'000);
        ++again;
    }
    EXPECT_GE(again, 16);
}

} // namespace
