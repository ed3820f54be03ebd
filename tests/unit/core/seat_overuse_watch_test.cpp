// When a serial number goes over its seats, as a table of store changes and the announcements
// they make.
#include "core/SeatOveruseWatch.h"

#include "NamedCases.h"
#include "TempDir.h"
#include "TestMain.h"
#include "core/ModelContainer.h"
#include "core/SeatAnnouncer.h" // the texts

#include <gtest/gtest.h>
#include <map>
#include <random>

using namespace corvane;

namespace corvane {
void PrintTo(const SeatOveruse &o, std::ostream *out) {
    *out << o.serialNumber.toStdString() << ' ' << o.running << '/' << o.seats << " by "
         << o.user.toStdString() << " on " << o.machine.toStdString();
}
} // namespace corvane

namespace {

using corvane::test::PrintTo;

QString q(const char *text) {
    return QString::fromUtf8(text);
}

// One change of the store. Runs are named by a label; user and machine are the label's, with
// "u-" and "m-" before it.
struct Change {
    enum class Kind {
        Start,          // this monitor records a run
        Arrive,         // the shared history brings another monitor's run
        Stop,           // the run stops
        Seats,          // the serial's seats are set (or cleared, with none)
        Reset,          // the reset control, here
        ResetElsewhere, // a reset made on another monitor at `at`
        Duplicate,      // the shared history says the run is another monitor's run `other` too
        ManyArrive,     // a large batch of the shared history, among what is stored
    };
    Kind kind;
    std::string label;
    const char *serial = "";
    Instant at = 0;
    std::optional<int> seats = std::nullopt;
    std::string other = {};
};

Change start(std::string label, const char *serial, Instant at) {
    return {Change::Kind::Start, std::move(label), serial, at};
}
Change arrive(std::string label, const char *serial, Instant at) {
    return {Change::Kind::Arrive, std::move(label), serial, at};
}
Change stop(std::string label, Instant at) {
    return {Change::Kind::Stop, std::move(label), "", at};
}
Change seats(const char *serial, std::optional<int> count) {
    return {Change::Kind::Seats, {}, serial, 0, count};
}
Change reset() {
    return {Change::Kind::Reset, {}};
}
Change resetElsewhere(Instant at) {
    return {Change::Kind::ResetElsewhere, {}, "", at};
}
Change duplicate(std::string label, std::string other) {
    return {Change::Kind::Duplicate, std::move(label), "", 0, std::nullopt, std::move(other)};
}
Change manyArrive(std::string label, const char *serial, Instant at) {
    return {Change::Kind::ManyArrive, std::move(label), serial, at};
}

// Changes made in one turn of the event loop, then what was announced after it.
struct Step {
    std::vector<Change> changes;
    std::vector<SeatOveruse> announced = {};
};

SeatOveruse over(const char *serial, int running, int seats, const std::string &by) {
    return {q(serial), running, seats, QString::fromStdString("u-" + by),
            QString::fromStdString("m-" + by)};
}

struct WatchCase {
    std::string name;
    // Made before the watch exists (as a store opened with runs still open).
    std::vector<Change> before;
    // What the first count announced.
    std::vector<SeatOveruse> atStart;
    std::vector<Step> steps;
};

class SeatOveruseCases : public ::testing::TestWithParam<WatchCase> {
protected:
    SeatOveruseCases() {
        QString error;
        store = ModelContainer::open(dir.path(QStringLiteral("events.sqlite")), &error);
        EXPECT_TRUE(store) << error.toStdString();
        EXPECT_TRUE(store->enableMirrorJournal(&error)) << error.toStdString();
    }

    void apply(const Change &c) {
        const QString serial = q(c.serial);
        const QString user = QString::fromStdString("u-" + c.label);
        const QString machine = QString::fromStdString("m-" + c.label);
        switch (c.kind) {
        case Change::Kind::Start: {
            auto event = std::make_shared<LicenseEvent>(serial, machine, user, c.at);
            runs[c.label] = event->id();
            store->insert(event);
            break;
        }
        case Change::Kind::Arrive:
            merge({record(c.label, serial, c.at)});
            break;
        case Change::Kind::ManyArrive: {
            // Enough closed runs, all before the open one, for the store to say "read again".
            std::vector<MirrorEvent> records;
            for (int i = 0; i < 300; ++i)
                records.push_back({QUuid::createUuid(), serial, q("m-old"), q("u-old"), Instant(i),
                                   Instant(i) + 0.5, QUuid()});
            records.push_back(record(c.label, serial, c.at));
            merge(records);
            break;
        }
        case Change::Kind::Stop:
            store->setStop(find(c.label), c.at);
            break;
        case Change::Kind::Seats:
            EXPECT_TRUE(store->setSeats(serial, c.seats, ++seatsChangedAt));
            break;
        case Change::Kind::Reset:
            store->deleteAll(nullptr, 1e9);
            break;
        case Change::Kind::ResetElsewhere:
            EXPECT_TRUE(store->applyMirrorReset(c.at));
            break;
        case Change::Kind::Duplicate: {
            // The other monitor's record of the run comes, and this monitor's record of it is
            // merged into that one, in one batch.
            const EventPtr mine = find(c.label);
            MirrorEvent survivor = record(c.other, mine->serialNumber(), mine->start());
            survivor.user = mine->user();
            survivor.machine = mine->machine();
            MirrorEvent merged{mine->id(),    mine->serialNumber(), mine->machine(), mine->user(),
                               mine->start(), std::nullopt,         survivor.id};
            merge({survivor, merged});
            break;
        }
        }
    }

    MirrorEvent record(const std::string &label, const QString &serial, Instant at) {
        const QUuid id = QUuid::createUuid();
        runs[label] = id;
        return {id,
                serial,
                QString::fromStdString("m-" + label),
                QString::fromStdString("u-" + label),
                at,
                std::nullopt,
                QUuid()};
    }
    void merge(const std::vector<MirrorEvent> &records) {
        QString error;
        EXPECT_TRUE(
            store->mergeMirrorEvents(std::span<const MirrorEvent>(records), ++lastChange, &error))
            << error.toStdString();
    }
    EventPtr find(const std::string &label) const {
        for (const auto &event : store->events())
            if (event->id() == runs.at(label))
                return event;
        ADD_FAILURE() << "no run " << label;
        return nullptr;
    }

    TempDir dir;
    std::unique_ptr<ModelContainer> store;
    std::map<std::string, QUuid> runs;
    Instant seatsChangedAt = 0;
    std::int64_t lastChange = 0;
};

TEST_P(SeatOveruseCases, AnnounceEachCrossingOnce) {
    const WatchCase &c = GetParam();
    for (const Change &change : c.before)
        apply(change);
    SeatOveruseWatch watch(*store);
    std::vector<SeatOveruse> announced;
    QObject::connect(&watch, &SeatOveruseWatch::overSeats,
                     [&](const SeatOveruse &o) { announced.push_back(o); });
    processQueuedTasks();
    EXPECT_EQ(announced, c.atStart);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i + 1));
        announced.clear();
        for (const Change &change : c.steps[i].changes)
            apply(change);
        processQueuedTasks();
        EXPECT_EQ(announced, c.steps[i].announced);
        // The count kept from the signals is the store's own.
        for (const QString &serial : store->serialNumbers()) {
            int open = 0;
            for (const auto &event : store->eventsOfSerial(serial))
                open += event->isOpen() ? 1 : 0;
            EXPECT_EQ(watch.running(serial), open) << serial.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SeatOveruseCases,
    ::testing::Values(
        WatchCase{"ThreeCrossingsThreeAnnouncements",
                  {},
                  {},
                  {{{seats("A-1", 2), start("a", "A-1", 10), start("b", "A-1", 20)}},
                   {{start("c", "A-1", 30)}, {over("A-1", 3, 2, "c")}},
                   {{start("d", "A-1", 40)}}, // further over: said already
                   {{stop("c", 50), stop("d", 50)}},
                   {{start("e", "A-1", 60)}, {over("A-1", 3, 2, "e")}},
                   {{stop("a", 70), stop("b", 70), stop("e", 70)}},
                   {{start("f", "A-1", 80), start("g", "A-1", 81)}},
                   {{start("h", "A-1", 90)}, {over("A-1", 3, 2, "h")}}}},
        WatchCase{"AFlappingCountIsAnnouncedEachTimeItGoesOver",
                  {},
                  {},
                  {{{seats("A-1", 1), start("a", "A-1", 10)}},
                   {{start("b", "A-1", 20)}, {over("A-1", 2, 1, "b")}},
                   {{stop("b", 21)}},
                   {{start("c", "A-1", 22)}, {over("A-1", 2, 1, "c")}}}},
        // Changes of one instant are one change: a copy leaving as another comes never brings
        // the count down, nor a run that comes and goes at once up.
        WatchCase{"ChangesOfOneTurnAreOneChange",
                  {},
                  {},
                  {{{seats("A-1", 1), start("a", "A-1", 10), start("b", "A-1", 20)},
                    {over("A-1", 2, 1, "b")}},
                   {{stop("b", 30), start("c", "A-1", 30)}},
                   {{stop("c", 40)}},
                   {{start("d", "A-1", 50), stop("d", 50)}}}},
        WatchCase{"SeatsSetOrLoweredUnderTheRunningCount",
                  {},
                  {},
                  {{{start("a", "A-1", 10), start("b", "A-1", 20), start("c", "A-1", 30)}},
                   {{seats("A-1", 5)}},
                   {{seats("A-1", 2)}, {over("A-1", 3, 2, "c")}},
                   {{seats("A-1", 1)}}, // lower still, over already
                   {{seats("A-1", 3)}}, // at its seats: armed again
                   {{seats("A-1", 2)}, {over("A-1", 3, 2, "c")}}}},
        WatchCase{"ClearedSeatsAnnounceNothingUntilSetAgain",
                  {},
                  {},
                  {{{seats("A-1", 1), start("a", "A-1", 10), start("b", "A-1", 20)},
                    {over("A-1", 2, 1, "b")}},
                   {{seats("A-1", std::nullopt)}},
                   {{start("c", "A-1", 30)}},
                   {{stop("c", 31)}},
                   {{start("d", "A-1", 32)}},
                   {{seats("A-1", 2)}, {over("A-1", 3, 2, "d")}}}},
        WatchCase{"AResetArmsAgain",
                  {},
                  {},
                  {{{seats("A-1", 1), start("a", "A-1", 10), start("b", "A-1", 20)},
                    {over("A-1", 2, 1, "b")}},
                   {{reset()}},
                   {{start("c", "A-1", 30)}},
                   {{start("d", "A-1", 40)}, {over("A-1", 2, 1, "d")}}}},
        WatchCase{"AResetMadeElsewhereArmsAgain",
                  {},
                  {},
                  {{{seats("A-1", 1), start("a", "A-1", 10), start("b", "A-1", 20)},
                    {over("A-1", 2, 1, "b")}},
                   {{resetElsewhere(25)}},
                   {{start("c", "A-1", 30)}},
                   {{start("d", "A-1", 40)}, {over("A-1", 2, 1, "d")}}}},
        // A run two monitors heard is one copy, while the batch that says so is taken in too.
        WatchCase{"ARunMergedWithAnotherMonitorsRecordCountsOnce",
                  {},
                  {},
                  {{{seats("A-1", 2), start("a", "A-1", 10), start("b", "A-1", 20)}},
                   {{duplicate("b", "b2")}},
                   {{arrive("c", "A-1", 30)}, {over("A-1", 3, 2, "c")}},
                   {{stop("c", 40), duplicate("a", "a2")}},
                   {{manyArrive("e", "A-1", 35)}, {over("A-1", 3, 2, "e")}}}},
        WatchCase{"OverWhenFirstCounted",
                  {seats("A-1", 1), seats("B-2", 1), start("a", "A-1", 10), start("b", "A-1", 20),
                   start("x", "B-2", 30)},
                  {over("A-1", 2, 1, "b")},
                  {{{start("c", "A-1", 40)}}, {{start("y", "B-2", 50)}, {over("B-2", 2, 1, "y")}}}},
        WatchCase{"TheLastRunIsTheOneThatStartedLast",
                  {},
                  {},
                  {{{seats("A-1", 2), start("a", "A-1", 10), start("b", "A-1", 300)}},
                   // Another monitor's run that started earlier, heard late.
                   {{arrive("c", "A-1", 200)}, {over("A-1", 3, 2, "b")}},
                   {{stop("b", 400)}},
                   {{arrive("d", "A-1", 100)}, {over("A-1", 3, 2, "c")}}}},
        WatchCase{"EachSerialHasItsOwnSeats",
                  {},
                  {},
                  {{{seats("A-1", 1), seats("B-2", 3), start("a", "A-1", 10), start("x", "B-2", 11),
                     start("y", "B-2", 12)}},
                   {{start("b", "A-1", 20), start("z", "B-2", 21)}, {over("A-1", 2, 1, "b")}},
                   {{start("w", "B-2", 22), start("v", "C-3", 23), start("t", "C-3", 24)},
                    {over("B-2", 4, 3, "w")}}}},
        // Canonically equivalent spellings are one serial number, as the store takes them.
        WatchCase{"EquivalentSpellingsAreOneSerial",
                  {},
                  {},
                  {{{seats("\xC3\x89-1", 1), start("a", "\xC3\x89-1", 10)}},
                   {{start("b", "E\xCC\x81-1", 20)}, {over("\xC3\x89-1", 2, 1, "b")}}}}),
    corvane::test::CaseName{});

// However the store changes, the count kept from its signals is the store's count of open
// runs, and an announcement always carries the count and seats of that moment.
TEST(SeatOveruseWatchTest, TheCountFollowsAnyChangeOfTheStore) {
    TempDir dir;
    QString error;
    auto store = ModelContainer::open(dir.path(QStringLiteral("events.sqlite")), &error);
    ASSERT_TRUE(store) << error.toStdString();
    ASSERT_TRUE(store->enableMirrorJournal(&error));
    const std::vector<QString> serials{q("A"), q("B"), q("C")};
    for (const auto &serial : serials)
        ASSERT_TRUE(store->setSeats(serial, 2, 1));
    SeatOveruseWatch watch(*store);
    std::map<QString, bool> over;
    int announcements = 0;
    int crossings = 0;
    QObject::connect(&watch, &SeatOveruseWatch::overSeats, [&](const SeatOveruse &o) {
        ++announcements;
        EXPECT_FALSE(over[o.serialNumber]) << "announced twice while over";
        EXPECT_GT(o.running, o.seats);
    });
    std::mt19937 random(20261214);
    std::int64_t lastChange = 0;
    Instant now = 100;
    for (int turn = 0; turn < 400; ++turn) {
        for (int i = 0, n = int(random() % 3) + 1; i < n; ++i) {
            const QString serial = serials[random() % serials.size()];
            now += 1;
            std::vector<EventPtr> open;
            for (const auto &event : store->eventsOfSerial(serial))
                if (event->isOpen())
                    open.push_back(event);
            switch (random() % 6) {
            case 0:
            case 1:
                store->insert(std::make_shared<LicenseEvent>(serial, q("m"), q("u"), now));
                break;
            case 2: {
                MirrorEvent record{QUuid::createUuid(), serial, q("m2"), q("u2"), now - 5,
                                   std::nullopt,        QUuid()};
                ASSERT_TRUE(store->mergeMirrorEvents(std::span<const MirrorEvent>(&record, 1),
                                                     ++lastChange));
                break;
            }
            case 3:
            case 4:
                if (!open.empty())
                    store->setStop(open[random() % open.size()], now);
                break;
            case 5:
                if (random() % 20 == 0)
                    store->deleteAll(nullptr, now);
                else if (!open.empty()) {
                    const EventPtr &mine = open[random() % open.size()];
                    const MirrorEvent survivor{
                        QUuid::createUuid(), serial,       mine->machine(), mine->user(),
                        mine->start(),       std::nullopt, QUuid()};
                    const MirrorEvent merged{mine->id(),   serial,        mine->machine(),
                                             mine->user(), mine->start(), std::nullopt,
                                             survivor.id};
                    const std::vector<MirrorEvent> batch{survivor, merged};
                    ASSERT_TRUE(store->mergeMirrorEvents(std::span<const MirrorEvent>(batch),
                                                         ++lastChange));
                }
                break;
            }
        }
        processQueuedTasks();
        for (const auto &serial : serials) {
            int open = 0;
            for (const auto &event : store->eventsOfSerial(serial))
                open += event->isOpen() ? 1 : 0;
            ASSERT_EQ(watch.running(serial), open) << "turn " << turn;
            crossings += open > 2 && !over[serial] ? 1 : 0;
            over[serial] = open > 2;
        }
    }
    EXPECT_EQ(announcements, crossings);
    EXPECT_GT(crossings, 5); // the walk did go over, and back, many times
}

// The announcer itself, with its lines on standard output, is tested against a real bus in
// desktop_notifications_e2e: here a bus connection's thread would outlive its test and trouble
// the tests of this program that fork.
struct TextCase {
    std::string name;
    SeatOveruse overuse;
    const char *line;
    const char *summary;
    const char *body;
};

class SeatOveruseTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(SeatOveruseTexts, SayWhichSerialHowManyAndWhoStartedTheLast) {
    const TextCase &c = GetParam();
    EXPECT_EQ(seatOveruseLine(c.overuse).toStdString(), c.line);
    EXPECT_EQ(seatOveruseSummary(c.overuse).toStdString(), c.summary);
    EXPECT_EQ(seatOveruseBody(c.overuse).toStdString(), c.body);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SeatOveruseTexts,
    ::testing::Values(
        TextCase{"UserAndMachine",
                 {q("ABC-1"), 6, 5, q("alice"), q("pc-7")},
                 "[Seats] Serial ABC-1: 6 copies running, 5 seats; the last started by alice on "
                 "pc-7",
                 "Serial ABC-1 is over its seats",
                 "6 copies running of 5 seats. The last started by alice on pc-7."},
        TextCase{"OneSeat",
                 {q("X"), 2, 1, q("bob"), q("mac")},
                 "[Seats] Serial X: 2 copies running, 1 seat; the last started by bob on mac",
                 "Serial X is over its seats",
                 "2 copies running of 1 seat. The last started by bob on mac."},
        TextCase{"NoMachine",
                 {q("X"), 3, 2, q("bob"), {}},
                 "[Seats] Serial X: 3 copies running, 2 seats; the last started by bob",
                 "Serial X is over its seats",
                 "3 copies running of 2 seats. The last started by bob."},
        TextCase{"NoUser",
                 {q("X"), 3, 2, {}, q("mac")},
                 "[Seats] Serial X: 3 copies running, 2 seats; the last started on mac",
                 "Serial X is over its seats",
                 "3 copies running of 2 seats. The last started on mac."},
        TextCase{"NeitherUserNorMachine",
                 {q("X"), 3, 2, {}, {}},
                 "[Seats] Serial X: 3 copies running, 2 seats",
                 "Serial X is over its seats",
                 "3 copies running of 2 seats."},
        // Names are text as heard, markup and all; a line break in one never splits the line.
        TextCase{"NamesAreTextAsHeard",
                 {q("<b>&1"), 3, 2, q("a\nb"), q("pc <i>")},
                 "[Seats] Serial <b>&1: 3 copies running, 2 seats; the last started by a b on "
                 "pc <i>",
                 "Serial <b>&1 is over its seats",
                 "3 copies running of 2 seats. The last started by a\nb on pc <i>."}),
    corvane::test::CaseName{});

} // namespace
