// A large delivery of the shared history (the first contact with a long history): taken in
// over turns of the event loop, into memory first and then into the file, with the file's
// cursor following the rows, and with local work, resets and a crash in between.
#include "core/ModelContainer.h"

#include "StoreProbe.h"
#include "TempDir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// Larger than what the store merges at once.
constexpr int kLarge = 60'000;

bool runLoopUntil(const std::function<bool()> &done) {
    // Deliveries here are large: a long bound, and the loop never sleeps between steps.
    return test::runLoopUntil(done, 120s, QEventLoop::AllEvents);
}

using corvane::test::countRows;

// Records as the shared history sends them: starting at 1000, one a second, every tenth
// still open, over seven serials.
std::vector<MirrorEvent> history(int count, Instant firstStart = 1000) {
    std::vector<MirrorEvent> records;
    records.reserve(std::size_t(count));
    const QString serials[] = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                               QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"),
                               QStringLiteral("7")};
    for (int i = 0; i < count; ++i) {
        const Instant start = firstStart + i;
        records.push_back({QUuid::createUuid(),
                           serials[i % 7],
                           QStringLiteral("m"),
                           QStringLiteral("u"),
                           start,
                           i % 10 == 0 ? std::nullopt : std::optional<Instant>(start + 60),
                           {}});
    }
    return records;
}

class HistoryArrivalTest : public ::testing::Test {
protected:
    std::unique_ptr<ModelContainer> open() {
        QString error;
        auto store = ModelContainer::open(path, &error);
        EXPECT_TRUE(store) << error.toStdString();
        if (store) {
            EXPECT_TRUE(store->enableMirrorJournal(&error)) << error.toStdString();
        }
        return store;
    }
    bool arrived(const ModelContainer &store) {
        return runLoopUntil([&] { return !store.historyArrival().active(); });
    }

    TempDir dir;
    QString path = dir.path(QStringLiteral("events.sqlite"));
};

TEST_F(HistoryArrivalTest, ALargeDeliveryArrivesInStepsAndEndsInTheFile) {
    auto store = open();
    std::vector<HistoryArrival> seen;
    int announced = 0, inserted = 0, replaced = 0;
    QObject::connect(store.get(), &ModelContainer::historyArrivalChanged,
                     [&] { seen.push_back(store->historyArrival()); });
    // Read in the order it was written, the history joins as blocks after everything stored;
    // each block is announced once, before it.
    QObject::connect(store.get(), &ModelContainer::eventsAboutToBeInserted,
                     [&](qsizetype index, qsizetype) {
                         EXPECT_EQ(announced, inserted);
                         EXPECT_EQ(index, qsizetype(store->events().size()));
                         ++announced;
                     });
    QObject::connect(store.get(), &ModelContainer::eventsInserted,
                     [&](qsizetype index, qsizetype count) {
                         ++inserted;
                         EXPECT_EQ(index + count, qsizetype(store->events().size()));
                     });
    QObject::connect(store.get(), &ModelContainer::replaced, [&] { ++replaced; });
    const auto records = history(kLarge);

    ASSERT_TRUE(store->mergeMirrorEvents(records, 7000));
    // Nothing of it is done at once; the shared history goes on after it.
    EXPECT_LT(store->events().size(), std::size_t(kLarge));
    EXPECT_TRUE(store->historyArrival().active());
    EXPECT_EQ(store->historyArrival().received, std::size_t(kLarge));
    EXPECT_EQ(store->mirrorCursor().lastChange, 7000);

    ASSERT_TRUE(arrived(*store));
    ASSERT_EQ(store->events().size(), std::size_t(kLarge));
    EXPECT_TRUE(
        std::is_sorted(store->events().begin(), store->events().end(),
                       [](const auto &a, const auto &b) { return a->start() < b->start(); }));
    EXPECT_EQ(store->eventsOfSerial(QStringLiteral("3")).size(),
              std::size_t(std::count_if(records.begin(), records.end(), [](const auto &r) {
                  return r.serialNumber == QStringLiteral("3");
              })));
    EXPECT_GT(inserted, 1);
    EXPECT_EQ(announced, inserted);
    EXPECT_EQ(replaced, 0);
    // Progress only grows, and ends where nothing is left.
    ASSERT_GE(seen.size(), 3u);
    for (std::size_t i = 1; i + 1 < seen.size(); ++i) {
        EXPECT_GE(seen[i].merged, seen[i - 1].merged);
        EXPECT_GE(seen[i].written, seen[i - 1].written);
        EXPECT_LE(seen[i].merged, seen[i].received);
    }
    EXPECT_FALSE(seen.back().active());
    EXPECT_FALSE(store->hasChanges()); // records of the shared history are not sent back
    EXPECT_TRUE(store->outgoingChanges(10).empty());

    store.reset();
    EXPECT_EQ(countRows(path), kLarge);
    EXPECT_EQ(countRows(path, "stop IS NULL"), kLarge / 10);
    store = open();
    EXPECT_EQ(store->mirrorCursor().lastChange, 7000);
    EXPECT_EQ(store->events().size(), std::size_t(kLarge));
}

// The file's cursor moves only with the rows: a monitor that ends before they are written
// reads them again, and merging them again changes nothing.
TEST_F(HistoryArrivalTest, RecordsNotWrittenBeforeTheEndAreReadAgain) {
    const auto records = history(kLarge);
    auto store = open();
    ASSERT_TRUE(store->mergeMirrorEvents(std::span(records).first(10), 10));
    ASSERT_TRUE(store->mergeMirrorEvents(records, 7000));
    store.reset(); // ends at once, as if killed

    store = open();
    EXPECT_EQ(store->mirrorCursor().lastChange, 10);
    EXPECT_EQ(store->events().size(), 10u);
    ASSERT_TRUE(store->mergeMirrorEvents(records, 7000));
    ASSERT_TRUE(arrived(*store));
    EXPECT_EQ(store->events().size(), std::size_t(kLarge));
    store.reset();
    EXPECT_EQ(countRows(path), kLarge);
}

// What this monitor records meanwhile is saved as always, and a stop it gives a merged
// record reaches the file whether or not that record was written yet.
TEST_F(HistoryArrivalTest, LocalWorkDuringADeliveryIsKept) {
    auto store = open();
    auto records = history(kLarge);
    const auto local = std::make_shared<LicenseEvent>(QStringLiteral("9"), QStringLiteral("m"),
                                                      QStringLiteral("u"), 500);
    ASSERT_TRUE(store->mergeMirrorEvents(records, 7000));
    store->insert(local);
    ASSERT_TRUE(store->save());
    ASSERT_TRUE(runLoopUntil([&] { return store->events().size() == std::size_t(kLarge) + 1; }));
    const auto merged = store->events().back();
    store->setStop(merged, 1e9);
    store->setStop(local, 600);
    ASSERT_TRUE(store->save());
    ASSERT_TRUE(arrived(*store));

    store.reset();
    EXPECT_EQ(countRows(path), kLarge + 1);
    EXPECT_EQ(countRows(path, "stop = 1e9"), 1);
    EXPECT_EQ(countRows(path, "stop = 600 AND start = 500"), 1);
    store = open();
    // Both local stops are queued for the shared history; the merged records are not.
    EXPECT_EQ(store->outgoingChanges(10).size(), 2u);
}

TEST_F(HistoryArrivalTest, AResetElsewhereDuringADeliveryRemovesWhatStartedBeforeIt) {
    auto store = open();
    const auto records = history(kLarge);
    const Instant at = 1000 + kLarge / 2;
    ASSERT_TRUE(store->mergeMirrorEvents(records, 7000));
    ASSERT_TRUE(runLoopUntil([&] { return store->events().size() == std::size_t(kLarge); }));

    ASSERT_TRUE(store->applyMirrorReset(at));
    EXPECT_EQ(store->events().size(), std::size_t(kLarge / 2));
    EXPECT_EQ(store->mirrorCursor().lastChange, 0); // the history is read again from its start
    ASSERT_TRUE(arrived(*store));

    store.reset();
    EXPECT_EQ(countRows(path), kLarge / 2);
    EXPECT_EQ(countRows(path, "start < 31000"), 0);
    store = open();
    EXPECT_EQ(store->mirrorCursor().knownReset, at);
    EXPECT_EQ(store->mirrorCursor().lastChange, 0);
}

TEST_F(HistoryArrivalTest, AResetHereDuringADeliveryEmptiesEverything) {
    auto store = open();
    ASSERT_TRUE(store->mergeMirrorEvents(history(kLarge), 7000));
    QCoreApplication::processEvents();
    store->deleteAll(nullptr, 5e9);
    EXPECT_TRUE(store->events().empty());
    EXPECT_FALSE(store->historyArrival().active());
    ASSERT_TRUE(store->save());
    ASSERT_TRUE(arrived(*store));
    QCoreApplication::processEvents();
    EXPECT_TRUE(store->events().empty());
    store.reset();
    EXPECT_EQ(countRows(path), 0);
    EXPECT_EQ(open()->mirrorCursor().lastChange, 0);
}

// Another history: everything received from the one followed so far is stored first, so it
// is queued to be sent with the rest.
TEST_F(HistoryArrivalTest, AttachingToAnotherHistoryStoresTheDeliveryFirst) {
    auto store = open();
    ASSERT_TRUE(store->mergeMirrorEvents(history(kLarge), 7000));
    ASSERT_TRUE(store->attachMirror("db-2/alice"));
    EXPECT_EQ(store->events().size(), std::size_t(kLarge));
    EXPECT_FALSE(store->historyArrival().active());
    EXPECT_EQ(store->mirrorCursor().lastChange, 0);
    EXPECT_EQ(store->outgoingChanges(std::size_t(kLarge) + 1).size(), std::size_t(kLarge));
    EXPECT_EQ(countRows(path), kLarge);
}

// Small batches behind a large one wait their turn: a stop never overtakes its record.
TEST_F(HistoryArrivalTest, BatchesBehindALargeOneKeepTheirOrder) {
    auto store = open();
    auto records = history(kLarge);
    ASSERT_TRUE(store->mergeMirrorEvents(records, 7000));
    MirrorEvent stopped = records[0]; // open in the first batch
    ASSERT_FALSE(stopped.stop);
    stopped.stop = 99'999;
    ASSERT_TRUE(store->mergeMirrorEvents(std::vector<MirrorEvent>{stopped}, 7001));
    EXPECT_EQ(store->mirrorCursor().lastChange, 7001);
    ASSERT_TRUE(arrived(*store));
    EXPECT_EQ(store->events().front()->stop(), 99'999.0);
    store.reset();
    EXPECT_EQ(countRows(path, "stop = 99999"), 1);
    EXPECT_EQ(open()->mirrorCursor().lastChange, 7001);
}

} // namespace
