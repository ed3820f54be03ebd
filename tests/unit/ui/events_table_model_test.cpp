/*
 * Checks that the table model follows the store through its query, signalling the smallest change
 * that fits. A test records events, calls makeModel, changes the store and then reads both the
 * cells and the signals caught by the spies. Single inserts and stops must arrive as row signals,
 * while a reset is kept for emptying the store and for some large merges. Qt's model tester
 * watches the model from its creation on, so inconsistent signals fail a test even where it does
 * not look at them.
 */
#include "ui/events/EventsTableModel.h"

#include "core/EventQuery.h"
#include "events_fixtures.h"
#include "ui/events/EventsViewModel.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::tabs_test;

namespace {

// The three instants ascend within one day, so a newest-first table lists kLater, kAfternoon,
// kMorning.
const Instant kMorning = newYork(2025, 3, 2, 9, 30);
const Instant kAfternoon = newYork(2025, 3, 2, 14, 5);
const Instant kLater = newYork(2025, 3, 2, 16, 40);

// Adds the query, the model and its observers to the store of the base fixture. They are made on
// demand, because a test first chooses what the store holds.
class EventsTableModelTest : public StoreFixture {
protected:
    // The model over a newest-first query, checked by Qt's own model tester throughout.
    void makeModel() {
        // The order matters: the query reads the store, the model reads the query, and the tester
        // and spies attach to the model. Events recorded before this call are there from the
        // start; later ones must arrive as signals.
        query = std::make_unique<EventQuery>(*store, EventQuery::Order::Descending);
        model = std::make_unique<EventsTableModel>(
            *query, std::make_shared<const DateFormat>(eventTimestampFormat(newYorkEnglish())));
        // Fatal makes the tester abort the run at the first broken rule, rather than just log it.
        tester = std::make_unique<QAbstractItemModelTester>(
            model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        // The spies count from here on, so a test can tell a reset from row changes.
        resets = std::make_unique<QSignalSpy>(model.get(), &QAbstractItemModel::modelReset);
        layouts = std::make_unique<QSignalSpy>(model.get(), &QAbstractItemModel::layoutChanged);
    }

    QString text(int row, int column) const {
        return model->index(row, column).data(Qt::DisplayRole).toString();
    }
    // Reads the serials through the model, top row first, so a comparison checks both content and
    // order.
    QStringList serials() const {
        QStringList list;
        for (int row = 0; row < model->rowCount(); ++row)
            list << text(row, EventsTableModel::Serial);
        return list;
    }

    // Members are destroyed in reverse order: spies and tester go before the model, the model
    // before its query, and the store in the base class last. Reordering them could leave one
    // pointing at something already gone.
    std::unique_ptr<EventQuery> query;
    std::unique_ptr<EventsTableModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::unique_ptr<QSignalSpy> resets;
    std::unique_ptr<QSignalSpy> layouts;
};

TEST_F(EventsTableModelTest, HasTheFiveColumnsAndNoSelectableRows) {
    record("1", "Lab", "bob", kMorning);
    makeModel();
    ASSERT_EQ(model->columnCount(), 5);
    const QStringList titles{u8("Serial#"), u8("Machine"), u8("User"), u8("Start"), u8("Stop")};
    for (int column = 0; column < 5; ++column)
        EXPECT_EQ(model->headerData(column, Qt::Horizontal).toString(), titles[column]);
    // Rows are enabled, so they are drawn normally, but can be neither selected nor edited.
    const Qt::ItemFlags flags = model->flags(model->index(0, 0));
    EXPECT_TRUE(flags & Qt::ItemIsEnabled);
    EXPECT_FALSE(flags & Qt::ItemIsSelectable);
    EXPECT_FALSE(flags & Qt::ItemIsEditable);
}

TEST_F(EventsTableModelTest, ShowsTheStoredEventsNewestFirstWithFormattedTimes) {
    record("1", "Lab", "bob", kMorning, kAfternoon);
    record("2", "<b>Studio</b> (<i>x</i>)", "ann", kLater);
    makeModel();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(text(0, EventsTableModel::Serial), u8("2"));
    // Network-derived text is data, shown exactly as stored.
    EXPECT_EQ(text(0, EventsTableModel::Machine), u8("<b>Studio</b> (<i>x</i>)"));
    EXPECT_EQ(text(0, EventsTableModel::User), u8("ann"));
    EXPECT_EQ(text(0, EventsTableModel::Start), u8("03/02, 04:40\u202fPM"));
    // An open event has no stop time and shows an em dash instead.
    EXPECT_EQ(text(0, EventsTableModel::Stop), u8("\u2014"));
    EXPECT_EQ(text(1, EventsTableModel::Start), u8("03/02, 09:30\u202fAM"));
    EXPECT_EQ(text(1, EventsTableModel::Stop), u8("03/02, 02:05\u202fPM"));
}

TEST_F(EventsTableModelTest, AnOpenStopIsDrawnInTheSecondaryColour) {
    record("1", "Lab", "bob", kMorning, kAfternoon);
    record("2", "Studio", "ann", kLater);
    makeModel();
    // Row 0 is the newest event, which is open; row 1 has a stop and serves as the contrast.
    const QVariant open = model->index(0, EventsTableModel::Stop).data(Qt::ForegroundRole);
    ASSERT_TRUE(open.canConvert<QBrush>());
    EXPECT_EQ(open.value<QBrush>().color(),
              QGuiApplication::palette().color(QPalette::Active, QPalette::PlaceholderText));
    // An invalid variant leaves the choice of colour to the view, so just the dash of an open
    // event is toned down.
    EXPECT_FALSE(model->index(1, EventsTableModel::Stop).data(Qt::ForegroundRole).isValid());
    EXPECT_FALSE(model->index(0, EventsTableModel::Start).data(Qt::ForegroundRole).isValid());
    // Times line up: their columns carry a font; the text columns use the view's.
    EXPECT_TRUE(model->index(0, EventsTableModel::Start).data(Qt::FontRole).isValid());
    EXPECT_TRUE(model->index(0, EventsTableModel::Stop).data(Qt::FontRole).isValid());
    EXPECT_FALSE(model->index(0, EventsTableModel::Machine).data(Qt::FontRole).isValid());
}

TEST_F(EventsTableModelTest, ANewEventIsOneRowInsertedAtTheTop) {
    record("1", "Lab", "bob", kMorning, kAfternoon);
    record("2", "Studio", "ann", kAfternoon);
    makeModel();
    // These spies are made after the model, so the two events already there are not counted.
    QSignalSpy aboutToInsert(model.get(), &QAbstractItemModel::rowsAboutToBeInserted);
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);

    record("3", "Office", "cy", kLater);

    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(aboutToInsert.size(), 1);
    // The arguments of rowsInserted are the parent, the first and the last row. First and last
    // both 0 mean a single row at the top.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 0);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 0);
    EXPECT_EQ(serials(), (QStringList{u8("3"), u8("2"), u8("1")}));
    EXPECT_EQ(resets->size(), 0);
    EXPECT_EQ(layouts->size(), 0);
}

TEST_F(EventsTableModelTest, AnOlderEventIsInsertedWhereItsStartPutsIt) {
    record("2", "Studio", "ann", kAfternoon);
    record("3", "Office", "cy", kLater);
    makeModel();
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);

    record("1", "Lab", "bob", kMorning);

    ASSERT_EQ(inserted.size(), 1);
    // The oldest start belongs at the bottom, below rows 0 and 1, although the event was recorded
    // last.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 2);
    EXPECT_EQ(serials(), (QStringList{u8("3"), u8("2"), u8("1")}));
    EXPECT_EQ(resets->size(), 0);
}

TEST_F(EventsTableModelTest, AStopIsOneChangedRow) {
    // The older of the two events, so it sits in row 1 below the afternoon one.
    const EventPtr open = record("1", "Lab", "bob", kMorning);
    record("2", "Studio", "ann", kAfternoon);
    makeModel();
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    ASSERT_EQ(text(1, EventsTableModel::Stop), u8("\u2014"));

    store->setStop(open, kLater);

    ASSERT_EQ(changed.size(), 1);
    const auto topLeft = changed.at(0).at(0).value<QModelIndex>();
    const auto bottomRight = changed.at(0).at(1).value<QModelIndex>();
    EXPECT_EQ(topLeft.row(), 1);
    EXPECT_EQ(bottomRight.row(), 1);
    // The changed range has to include the Stop column but may be wider, so signalling the whole
    // row passes as well.
    EXPECT_LE(topLeft.column(), EventsTableModel::Stop);
    EXPECT_GE(bottomRight.column(), EventsTableModel::Stop);
    EXPECT_EQ(text(1, EventsTableModel::Stop), u8("03/02, 04:40\u202fPM"));
    EXPECT_EQ(resets->size(), 0);
    EXPECT_EQ(layouts->size(), 0);
}

TEST_F(EventsTableModelTest, AnEmptiedStoreResetsTheModelAndNothingElseDoes) {
    record("1", "Lab", "bob", kMorning);
    makeModel();
    // Inserting, stopping and saving are the ordinary life of an event, and none of them may reset
    // the model.
    const EventPtr event = record("2", "Studio", "ann", kAfternoon);
    store->setStop(event, kLater);
    ASSERT_TRUE(store->save());
    EXPECT_EQ(resets->size(), 0);

    store->deleteAll();

    EXPECT_EQ(resets->size(), 1);
    EXPECT_EQ(model->rowCount(), 0);
    // The model goes on working after the reset: the next event is an insert again, and the reset
    // count stays at 1.
    record("3", "Office", "cy", kLater);
    EXPECT_EQ(serials(), QStringList{u8("3")});
    EXPECT_EQ(resets->size(), 1);
}

TEST_F(EventsTableModelTest, StartsEmptyOverAnEmptyStoreAndGrowsRowByRow) {
    makeModel();
    EXPECT_EQ(model->rowCount(), 0);
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    // Each start is a minute after the one before, so each event goes in at the top and the
    // serials end up as 4 down to 0.
    for (int i = 0; i < 5; ++i)
        record(std::to_string(i).c_str(), "Lab", "bob", kMorning + 60 * i);
    EXPECT_EQ(inserted.size(), 5);
    EXPECT_EQ(serials(), (QStringList{u8("4"), u8("3"), u8("2"), u8("1"), u8("0")}));
    EXPECT_EQ(resets->size(), 0);
}

// Every way the store changes, followed by the model under Qt's model tester: the tester
// compares the rows around each insert before and after it, so a model that showed the new
// state too early (or the old one too late) fails it.
struct ChangeCase {
    // Also becomes the name of the test instance, so it must be unique and made of letters, digits
    // or underscores.
    const char *label;
    std::function<void(ModelContainer &)> change;
    bool resets; // only an emptied store or many records at once reset the model
};

// Makes a record with a fresh id, so a merge sees it as an unknown event. Serials repeat from 0 to
// 4, and without a stop the record is open.
MirrorEvent remoteRecord(int i, Instant start, std::optional<Instant> stop = std::nullopt) {
    return {QUuid::createUuid(),
            QString::number(i % 5),
            QStringLiteral("Lab"),
            QStringLiteral("ann"),
            start,
            stop,
            {}};
}

std::vector<MirrorEvent> remoteRecords(int count) {
    std::vector<MirrorEvent> records;
    // Starts run from ten minutes before kMorning in steps of 7 seconds and repeat after 300
    // records. They reach 2093 seconds further at most, so they fall on both sides of the morning
    // event and many are equal.
    for (int i = 0; i < count; ++i)
        records.push_back(remoteRecord(i, kMorning - 600 + 7 * (i % 300), kLater));
    return records;
}

// The fixture already derives from Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in Test a second time.
class EventsTableModelChanges : public EventsTableModelTest,
                                public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(EventsTableModelChanges, TheModelShowsTheStoreAtEveryStep) {
    ASSERT_TRUE(store->enableMirrorJournal());
    record("1", "Lab", "bob", kMorning, kAfternoon);
    record("2", "Studio", "ann", kAfternoon);
    record("3", "Office", "cy", kLater);
    makeModel();

    // The lambda may return while a large merge is still under way, which is why the loop below
    // waits before anything is compared.
    GetParam().change(*store);
    // A delivery of the shared history goes on over the next turns of the event loop.
    const QDeadlineTimer bound(std::chrono::seconds(120)); // only keeps a broken build from hanging
    // Each turn lets the delivery take further steps, with the model tester checking the signals
    // as they come.
    while (store->historyArrival().active() && !bound.hasExpired())
        QCoreApplication::processEvents();

    // The query is the reference here: the model must have as many rows and, in the rows looked
    // at, the same content.
    ASSERT_EQ(model->rowCount(), query->size());
    // Looks at about fifty rows spread over the table: 40,004 rows give a step of 800. Below 50
    // rows the division gives 0, and without the minimum of 1 the loop would never advance.
    for (int row = 0; row < model->rowCount(); row += std::max(1, model->rowCount() / 50)) {
        const EventPtr &event = query->at(row);
        EXPECT_EQ(text(row, EventsTableModel::Serial), event->serialNumber());
        EXPECT_EQ(text(row, EventsTableModel::Stop) == u8("\u2014"), event->isOpen());
    }
    // Checks whether a reset came, not how many, since a delivery in several steps may need more
    // than one.
    EXPECT_EQ(resets->size() > 0, GetParam().resets);
    EXPECT_EQ(layouts->size(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EventsTableModelChanges,
    ::testing::Values(
        ChangeCase{"InsertsAnywhere",
                   [](ModelContainer &s) {
                       // One start goes above the stored events, one below, and two equal the
                       // start of serial 2, so ties are covered too.
                       for (Instant start : {kLater + 60, kMorning - 60, kAfternoon, kAfternoon})
                           s.insert(std::make_shared<LicenseEvent>(u8("4"), u8("Lab"), u8("dee"),
                                                                   start));
                   },
                   false},
        ChangeCase{"Stops",
                   [](ModelContainer &s) {
                       // Walks over a copy of the list, so the loop does not depend on what
                       // setStop does to the store's own.
                       for (const EventPtr &event : std::vector<EventPtr>(s.events()))
                           s.setStop(event, kLater + 3600);
                   },
                   false},
        ChangeCase{"AFewRecordsMerged",
                   [](ModelContainer &s) {
                       // Two records fall outside the stored range and one shares its start with
                       // serial 2. With the fourth below, the merge mixes inserts with a change to
                       // an existing row.
                       std::vector<MirrorEvent> records{remoteRecord(1, kMorning - 60),
                                                        remoteRecord(2, kLater + 60),
                                                        remoteRecord(3, kAfternoon, kLater)};
                       // The open run of serial 2 stops elsewhere, later.
                       const EventPtr open = s.events()[1];
                       // Takes the id and the other fields from the stored event and adds a stop,
                       // so it stands for the same run and not a new one.
                       records.push_back({open->id(),
                                          open->serialNumber(),
                                          open->machine(),
                                          open->user(),
                                          open->start(),
                                          kLater + 1,
                                          {}});
                       // On failure this leaves the lambda but not the test, whose later
                       // comparisons still run.
                       ASSERT_TRUE(s.mergeMirrorEvents(records, 4));
                   },
                   false},
        ChangeCase{
            "ManyRecordsMerged",
            [](ModelContainer &s) { ASSERT_TRUE(s.mergeMirrorEvents(remoteRecords(1000), 1000)); },
            true},
        ChangeCase{"ALargeDeliveryInSteps",
                   [](ModelContainer &s) {
                       // The same 300 starts are shared by 40,000 records, so new rows land among
                       // the stored ones all through the delivery.
                       ASSERT_TRUE(s.mergeMirrorEvents(remoteRecords(40'000), 40'000));
                       // Recorded here meanwhile.
                       s.insert(std::make_shared<LicenseEvent>(u8("4"), u8("Lab"), u8("dee"),
                                                               kLater + 60));
                   },
                   true},
        ChangeCase{"ALargeDeliveryAfterEverything",
                   [](ModelContainer &s) {
                       std::vector<MirrorEvent> records;
                       // Starts begin a minute after kLater and rise by one second per three
                       // records, as the division drops the remainder. The whole delivery is newer
                       // than what is stored, and despite its size it must come without a reset.
                       for (int i = 0; i < 40'000; ++i)
                           records.push_back(remoteRecord(i, kLater + 60 + i / 3));
                       ASSERT_TRUE(s.mergeMirrorEvents(records, 40'000));
                   },
                   false},
        ChangeCase{"AResetElsewhere",
                   [](ModelContainer &s) { ASSERT_TRUE(s.applyMirrorReset(kAfternoon)); }, true},
        ChangeCase{"AResetHere", [](ModelContainer &s) { s.deleteAll(); }, true}),
    [](const auto &param) { return std::string(param.param.label); });

} // namespace
