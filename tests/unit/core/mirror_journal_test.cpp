// The store's side of the shared history, without a server: what is queued to send, what
// survives a restart, and how merged records and resets change the store.
#include "core/ModelContainer.h"

#include "TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace corvane;

namespace {

EventPtr event(const QString &serial, Instant start, std::optional<Instant> stop = std::nullopt) {
    return std::make_shared<LicenseEvent>(serial, QStringLiteral("m"), QStringLiteral("u"), start,
                                          stop);
}

MirrorEvent remote(const QString &serial, Instant start, std::optional<Instant> stop,
                   QUuid id = QUuid::createUuid()) {
    return {id, serial, QStringLiteral("m"), QStringLiteral("u"), start, stop, {}};
}

std::vector<std::string> tableNames(const QString &path) {
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::vector<std::string> names;
    sqlite3_exec(
        db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name",
        [](void *out, int, char **values, char **) {
            static_cast<std::vector<std::string> *>(out)->emplace_back(values[0]);
            return 0;
        },
        &names, nullptr);
    sqlite3_close(db);
    return names;
}

class MirrorJournalTest : public ::testing::Test {
protected:
    std::unique_ptr<ModelContainer> open(bool journal = true) {
        QString error;
        auto store = ModelContainer::open(path, &error);
        EXPECT_TRUE(store) << error.toStdString();
        if (store && journal) {
            EXPECT_TRUE(store->enableMirrorJournal(&error)) << error.toStdString();
        }
        return store;
    }

    TempDir dir;
    QString path = dir.path(QStringLiteral("events.sqlite"));
};

TEST_F(MirrorJournalTest, WithoutAMirrorNothingOfItIsWritten) {
    auto store = open(false);
    store->insert(event(QStringLiteral("1"), 10));
    ASSERT_TRUE(store->save());
    store->deleteAll(nullptr, 20);
    ASSERT_TRUE(store->save());
    store.reset();
    EXPECT_EQ(tableNames(path), (std::vector<std::string>{"LicenseEvent", "Metadata"}));
}

// Saved changes stay queued in the file until acknowledged, across a restart; an
// acknowledgement of a state that changed again since leaves the newer state queued.
TEST_F(MirrorJournalTest, QueuedChangesOutliveTheProcessAndStaleAcknowledgementsKeepThem) {
    auto store = open();
    const auto a = event(QStringLiteral("1"), 10);
    const auto b = event(QStringLiteral("2"), 20);
    store->insert(a);
    store->insert(b);
    ASSERT_TRUE(store->save());
    store.reset(); // as if killed: nothing was sent

    store = open();
    auto queued = store->outgoingChanges(100);
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].event.id, a->id());
    EXPECT_FALSE(queued[0].event.stop);

    // Sent; meanwhile the first run stops and is saved again.
    store->setStop(store->events()[0], 15);
    ASSERT_TRUE(store->save());
    store->acknowledgeChanges(queued);
    queued = store->outgoingChanges(100);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].event.id, a->id());
    EXPECT_EQ(queued[0].event.stop, 15.0);
    store->acknowledgeChanges(queued);
    EXPECT_TRUE(store->outgoingChanges(100).empty());

    // Acknowledgements not yet in the file are lost in a crash: those changes are sent once
    // more, which the server takes as nothing new. Written ones are gone for good.
    store.reset();
    store = open();
    EXPECT_EQ(store->outgoingChanges(100).size(), 2u);
    store->acknowledgeChanges(store->outgoingChanges(100));
    ASSERT_TRUE(store->writeAcknowledgements());
    store.reset();
    EXPECT_TRUE(open()->outgoingChanges(100).empty());
}

TEST_F(MirrorJournalTest, AttachingQueuesTheWholeHistoryOnce) {
    {
        auto plain = open(false);
        for (int i = 0; i < 5; ++i)
            plain->insert(event(QString::number(i), i));
        ASSERT_TRUE(plain->save());
    }
    auto store = open();
    EXPECT_TRUE(store->outgoingChanges(100).empty());
    ASSERT_TRUE(store->attachMirror("db-1/alice"));
    EXPECT_EQ(store->outgoingChanges(100).size(), 5u);
    EXPECT_EQ(store->mirrorCursor().mirrorKey, "db-1/alice");
    EXPECT_EQ(store->mirrorCursor().lastChange, 0);
}

// Merging: unknown records join (announced row by row), a later stop replaces an earlier
// one, an earlier one changes nothing, and merging the same records again changes nothing.
TEST_F(MirrorJournalTest, MergedRecordsConvergeToTheLaterStop) {
    auto store = open();
    const auto local = event(QStringLiteral("1"), 100);
    store->insert(local);
    ASSERT_TRUE(store->save());
    int inserted = 0, changed = 0, resets = 0;
    QObject::connect(store.get(), &ModelContainer::eventInserted, [&] { ++inserted; });
    QObject::connect(store.get(), &ModelContainer::eventChanged, [&] { ++changed; });
    QObject::connect(store.get(), &ModelContainer::replaced, [&] { ++resets; });

    const auto other = remote(QStringLiteral("2"), 50, std::nullopt);
    std::vector<MirrorEvent> batch{remote(QStringLiteral("1"), 100, 300, local->id()), other};
    ASSERT_TRUE(store->mergeMirrorEvents(batch, 7));
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(local->stop(), 300.0);
    EXPECT_EQ(store->events().front()->id(), other.id); // sorted by start
    EXPECT_EQ(
        store->findOpenEvent(QStringLiteral("2"), QStringLiteral("u"), QStringLiteral("m"))->id(),
        other.id); // another monitor's open run may be adopted
    EXPECT_EQ(store->findOpenEvent(QStringLiteral("1"), QStringLiteral("u"), QStringLiteral("m")),
              nullptr);

    // An earlier stop, from here or from elsewhere, never replaces the later one.
    ASSERT_TRUE(store->mergeMirrorEvents(
        std::vector<MirrorEvent>{remote(QStringLiteral("1"), 100, 200, local->id())}, 8));
    store->setStop(local, 250);
    EXPECT_EQ(local->stop(), 300.0);
    ASSERT_TRUE(store->mergeMirrorEvents(batch, 9)); // again: nothing new
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(store->events().size(), 2u);
    EXPECT_EQ(store->mirrorCursor().lastChange, 9);

    // Merged records are in the file, and are not sent back.
    store.reset();
    store = open();
    ASSERT_EQ(store->events().size(), 2u);
    EXPECT_EQ(store->events()[1]->stop(), 300.0);
    // Batches that changed nothing move the cursor without a write; rows read again after a
    // restart change nothing either.
    EXPECT_GE(store->mirrorCursor().lastChange, 7);
    for (const auto &change : store->outgoingChanges(100))
        EXPECT_NE(change.event.id, other.id);
}

TEST_F(MirrorJournalTest, ManyMergedRecordsAreReadAgainInOrder) {
    auto store = open();
    store->insert(event(QStringLiteral("5"), 500.5));
    ASSERT_TRUE(store->save());
    int resets = 0;
    QObject::connect(store.get(), &ModelContainer::replaced, [&] { ++resets; });
    std::vector<MirrorEvent> batch;
    for (int i = 999; i >= 0; --i)
        batch.push_back(remote(QString::number(i % 7), i, i + 0.5));
    ASSERT_TRUE(store->mergeMirrorEvents(batch, 1000));
    EXPECT_EQ(resets, 1);
    ASSERT_EQ(store->events().size(), 1001u);
    EXPECT_TRUE(
        std::is_sorted(store->events().begin(), store->events().end(),
                       [](const auto &a, const auto &b) { return a->start() < b->start(); }));
    const auto fives = store->eventsOfSerial(QStringLiteral("5"));
    EXPECT_EQ(fives.size(), 1u + 1000 / 7 + (1000 % 7 > 5 ? 1 : 0));
    EXPECT_TRUE(std::is_sorted(fives.begin(), fives.end(), [](const auto &a, const auto &b) {
        return a->start() < b->start();
    }));
}

// A reset made elsewhere removes every run that started before it, here and in the queue;
// later runs stay, and records from before it that arrive late are refused.
TEST_F(MirrorJournalTest, AResetFromElsewhereRemovesWhatStartedBeforeIt) {
    auto store = open();
    for (Instant start : {10.0, 20.0, 30.0, 40.0})
        store->insert(event(QString::number(start), start));
    ASSERT_TRUE(store->save());
    store->insert(event(QStringLiteral("pending"), 25)); // not saved yet
    int resets = 0;
    QObject::connect(store.get(), &ModelContainer::replaced, [&] { ++resets; });

    ASSERT_TRUE(store->applyMirrorReset(30));
    EXPECT_EQ(resets, 1);
    ASSERT_EQ(store->events().size(), 2u);
    EXPECT_EQ(store->events()[0]->start(), 30.0);
    EXPECT_TRUE(store->eventsOfSerial(QStringLiteral("10")).empty());
    EXPECT_EQ(store->findOpenEvent(QStringLiteral("20"), QStringLiteral("u"), QStringLiteral("m")),
              nullptr);
    EXPECT_EQ(store->outgoingChanges(100).size(), 2u);
    EXPECT_EQ(store->mirrorCursor().knownReset, 30.0);
    ASSERT_TRUE(store->applyMirrorReset(20)); // an older reset changes nothing
    EXPECT_EQ(resets, 1);

    ASSERT_TRUE(store->mergeMirrorEvents(
        std::vector<MirrorEvent>{remote(QStringLiteral("late"), 29, std::nullopt),
                                 remote(QStringLiteral("after"), 31, std::nullopt)},
        3));
    EXPECT_EQ(store->events().size(), 3u);
    ASSERT_TRUE(store->save());
    store.reset();
    store = open();
    EXPECT_EQ(store->events().size(), 3u);
}

TEST_F(MirrorJournalTest, AResetMadeHereIsQueuedWithItsInstant) {
    auto store = open();
    store->insert(event(QStringLiteral("1"), 10));
    ASSERT_TRUE(store->save());
    store->deleteAll(nullptr, 42);
    store->insert(event(QStringLiteral("2"), 43));
    ASSERT_TRUE(store->save());
    store.reset();
    store = open();
    EXPECT_EQ(store->mirrorCursor().pendingReset, 42.0);
    EXPECT_EQ(store->mirrorCursor().knownReset, 42.0);
    const auto queued = store->outgoingChanges(100);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].event.serialNumber, QStringLiteral("2"));
    ASSERT_TRUE(store->acknowledgeReset(41)); // not this reset: stays
    EXPECT_EQ(store->mirrorCursor().pendingReset, 42.0);
    ASSERT_TRUE(store->acknowledgeReset(42));
    store.reset();
    EXPECT_FALSE(open()->mirrorCursor().pendingReset);
}

} // namespace
