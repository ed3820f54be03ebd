/*
 * Checks which store files open() accepts and which it refuses. Two tables pair a label with a
 * function that builds a file state, and each table feeds a parameterised suite: refused stores
 * must give an error and stay exactly as found, whether opened directly or through
 * makeModelContainer(), while sound ones must yield all their events, end up with mode 0600 and
 * take new events. Modes are loosened after the files are built and before the open, so that a
 * changed mode shows. A last test covers text that starts with a byte order mark.
 */
#include "core/MakeModelContainer.h"
#include "core/ModelContainer.h"

#include "StoreFiles.h"
#include "TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

using namespace corvane;

namespace {

// Enough rows to spread over several pages, so that cutting the file in half or damaging a middle
// page leaves the header whole.
constexpr int kEvents = 1000;

// Builds the files of one case at path; scratch is a free path in the same folder.
using MakeFiles = std::function<bool(const QString &path, const QString &scratch)>;

struct DamagedStore {
    const char *label;
    MakeFiles make;
    const char *errorFragment; // part of the error's description
    bool expectLog;            // a -wal lies beside the file
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type.
void PrintTo(const DamagedStore &store, std::ostream *out) {
    *out << store.label;
}

bool writeBytes(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    // True only if every byte was accepted; WriteOnly empties a file that is already there.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool truncateToHalf(const QString &path) {
    QFile file(path);
    // The file's start stays, so it still passes for SQLite while its header promises more pages
    // than remain.
    return file.resize(file.size() / 2);
}

// A store whose last event got a stop that lives only in the log left by a crash, and whose
// file has a damaged page the log does not replace.
bool damagedStoreWithLog(const QString &path, const QString &scratch, bool keepShm) {
    if (!writeStore(scratch, kEvents) ||
        !copyAsLeftByACrash(scratch,
                            "UPDATE LicenseEvent SET stop = 9999 WHERE pk = "
                            "(SELECT max(pk) FROM LicenseEvent)",
                            path, keepShm))
        return false;
    // SQLite reads a page from the log when the log holds it, so damage to such a page in the file
    // would go unseen.
    const auto logged = pagesInLog(path + QStringLiteral("-wal"));
    // An empty log would mean that the stop did not stay in it, and a zero from
    // damageAMiddlePage() counts as failure too.
    return !logged.empty() && damageAMiddlePage(path, logged) != 0;
}

const DamagedStore kDamagedStores[] = {
    {"Garbage",
     [](const QString &path, const QString &) { return writeBytes(path, QByteArray(8192, 'x')); },
     "not a database", false},
    {"SqliteHeaderOnly",
     [](const QString &path, const QString &) {
         // The length is given because the text contains NUL bytes: 15 characters, then NUL, 0x10
         // and NUL, then the literal's own terminator make 19. That is far short of SQLite's
         // 100-byte header.
         return writeBytes(path, QByteArray("SQLite format 3\0\x10\0", 19));
     },
     "", false},
    {"TruncatedStore",
     [](const QString &path, const QString &) {
         return writeStore(path, kEvents) && truncateToHalf(path);
     },
     "", false},
    {"DamagedMiddlePage",
     [](const QString &path, const QString &) {
         return writeStore(path, kEvents) && damageAMiddlePage(path) != 0;
     },
     "", false},
    // The switch to the write-ahead log rewrites the header of a store in this mode.
    {"DamagedMiddlePageInRollbackJournalMode",
     [](const QString &path, const QString &) {
         // The mode change must come before the damage, as it has to open a sound store. The
         // refusal must come before any switch of mode, or the rewritten header would differ from
         // the state before.
         return writeStore(path, kEvents) && execSql(path, "PRAGMA journal_mode = DELETE") &&
                damageAMiddlePage(path) != 0;
     },
     "", false},
    {"DamagedStoreWithLeftoverLogAndShm",
     [](const QString &path, const QString &scratch) {
         return damagedStoreWithLog(path, scratch, true);
     },
     "", true},
    {"DamagedStoreWithLeftoverLogOnly",
     [](const QString &path, const QString &scratch) {
         return damagedStoreWithLog(path, scratch, false);
     },
     "", true},
    {"ForeignDatabase",
     [](const QString &path, const QString &) {
         return execSql(path, "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('keep');");
     },
     "not a CorvaneLicenseMonitor event store", false},
    {"ForeignDatabaseWithLeftoverLog",
     [](const QString &path, const QString &scratch) {
         // The row lives only in the log, so a checkpoint during the refused open would move it
         // into the file and show.
         return execSql(scratch, "CREATE TABLE notes (text TEXT)") &&
                copyAsLeftByACrash(scratch, "INSERT INTO notes VALUES ('keep')", path, true);
     },
     "not a CorvaneLicenseMonitor event store", true},
    {"NewerSchemaVersion",
     [](const QString &path, const QString &) {
         return writeStore(path, 10) &&
                execSql(path, "UPDATE Metadata SET value = '2.0.0' WHERE key = 'schemaVersion'");
     },
     "2.0.0", false},
    // The file still says 1.0.0; only its log knows the store was moved on to 2.0.0.
    {"NewerSchemaVersionInTheLeftoverLog",
     [](const QString &path, const QString &scratch) {
         return writeStore(scratch, 10) &&
                copyAsLeftByACrash(
                    scratch, "UPDATE Metadata SET value = '2.0.0' WHERE key = 'schemaVersion'",
                    path, true);
     },
     "2.0.0", true},
    {"LogBesideAnEmptyFile",
     [](const QString &path, const QString &scratch) {
         // The log is what gets this refused: the EmptyFile case below, with no log, opens as a
         // store without events.
         return writeStore(scratch, 10) &&
                copyAsLeftByACrash(scratch, "UPDATE LicenseEvent SET stop = 1", path, true) &&
                QFile(path).resize(0);
     },
     "", true},
};

// Modes other than the store's own 0600, so that a chmod of a refused file shows.
void loosenModes(const QString &path) {
    // A missing -wal or -shm makes its chmod fail, which is ignored, so this suits every case.
    const QByteArray native = QFile::encodeName(path);
    ::chmod(native.constData(), 0644);
    ::chmod((native + "-wal").constData(), 0640);
    ::chmod((native + "-shm").constData(), 0604);
}

// Builds the files at the default store path, so that open(path) and makeModelContainer() meet the
// same ones. The path follows from the environment variable and the application name, which
// SetUp() therefore sets first. The state is recorded only after the modes are loosened.
class RefusedStore : public ::testing::TestWithParam<DamagedStore> {
protected:
    void SetUp() override {
        qputenv("XDG_DATA_HOME", home.root().toUtf8());
        QCoreApplication::setApplicationName(QStringLiteral("CorvaneLicenseMonitor"));
        path = defaultStorePath();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        ASSERT_TRUE(GetParam().make(path, home.path(QStringLiteral("scratch.sqlite"))));
        loosenModes(path);
        before = storeFilesState(path);
        ASSERT_TRUE(before.file.exists);
        // Guards the setup: a case meant to have a log must not pass without one.
        ASSERT_EQ(before.wal.exists, GetParam().expectLog);
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", saved); }

    // Initialised when the fixture is built, which is before SetUp() changes the variable.
    QByteArray saved = qgetenv("XDG_DATA_HOME");
    TempDir home;
    QString path;
    StoreFilesState before;
};

TEST_P(RefusedStore, OpeningFailsAndLeavesFileLogAndShmAsFound) {
    QString error;
    EXPECT_EQ(ModelContainer::open(path, &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(error.contains(QString::fromUtf8(GetParam().errorFragment))) << error.toStdString();
    EXPECT_EQ(storeFilesState(path), before);
}

TEST_P(RefusedStore, TheProgramEndsWithTheFatalMessageAndLeavesThemAsFound) {
    GTEST_FLAG_SET(death_test_style, "fast"); // the child must open these very files
    EXPECT_EXIT(makeModelContainer(), ::testing::ExitedWithCode(1),
                "^Could not initialize the SwiftData container: .+\n$");
    EXPECT_EQ(storeFilesState(path), before);
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedStore, ::testing::ValuesIn(kDamagedStores),
                         [](const auto &param) { return std::string(param.param.label); });

// Sound stores in each state a file can be found in open with every event, the ones that
// live only in a log included, and end up private to their owner.
struct SoundStore {
    const char *label;
    MakeFiles make;
    // Number expected straight after the open, rows still in the log included: 1000 in the file
    // and one in the log make 1001.
    int events;
};

void PrintTo(const SoundStore &store, std::ostream *out) {
    *out << store.label;
}

const SoundStore kSoundStores[] = {
    {"Closed", [](const QString &path, const QString &) { return writeStore(path, kEvents); },
     kEvents},
    {"LeftByACrashWithLogAndShm",
     [](const QString &path, const QString &scratch) {
         return writeStore(scratch, kEvents) &&
                copyAsLeftByACrash(scratch,
                                   "INSERT INTO LicenseEvent (id, serialNumber, machine, user, "
                                   "start) VALUES (randomblob(16), 'w', 'm', 'u', 5000)",
                                   path, true);
     },
     kEvents + 1},
    {"LeftByACrashWithLogOnly",
     [](const QString &path, const QString &scratch) {
         return writeStore(scratch, kEvents) &&
                copyAsLeftByACrash(scratch,
                                   "INSERT INTO LicenseEvent (id, serialNumber, machine, user, "
                                   "start) VALUES (randomblob(16), 'w', 'm', 'u', 5000)",
                                   path, false);
     },
     kEvents + 1},
    {"InRollbackJournalMode",
     [](const QString &path, const QString &) {
         return writeStore(path, kEvents) && execSql(path, "PRAGMA journal_mode = DELETE");
     },
     kEvents},
    {"EmptyFile", [](const QString &path, const QString &) { return writeBytes(path, {}); }, 0},
    {"SqliteFileWithoutTables",
     [](const QString &path, const QString &) { return execSql(path, "PRAGMA user_version = 3"); },
     0},
};

class OpenedStore : public ::testing::TestWithParam<SoundStore> {};

TEST_P(OpenedStore, OpensWithEveryEventAndBecomesPrivate) {
    TempDir dir;
    const QString path = dir.path(QStringLiteral("events.sqlite"));
    ASSERT_TRUE(GetParam().make(path, dir.path(QStringLiteral("scratch.sqlite"))));
    loosenModes(path);

    QString error;
    auto store = ModelContainer::open(path, &error);
    ASSERT_NE(store, nullptr) << error.toStdString();
    EXPECT_EQ(store->events().size(), static_cast<std::size_t>(GetParam().events));
    // Checked while the store is open, when a -wal and -shm may lie beside it; those that do not
    // exist are skipped.
    for (const char *suffix : kStoreSuffixes) {
        const auto state = fileState(path + QString::fromLatin1(suffix));
        if (state.exists) {
            EXPECT_EQ(state.mode, 0600u) << suffix;
        }
    }
    // And it takes new events.
    store->insert(std::make_shared<LicenseEvent>(QStringLiteral("1"), QStringLiteral("m"),
                                                 QStringLiteral("u"), 7000.0));
    ASSERT_TRUE(store->save(&error)) << error.toStdString();
    // Closes the store so that the next open reads the new event back from disk: 1000 becomes
    // 1001, and an empty store gives 1.
    store.reset();
    store = ModelContainer::open(path, &error);
    ASSERT_NE(store, nullptr) << error.toStdString();
    EXPECT_EQ(store->events().size(), static_cast<std::size_t>(GetParam().events + 1));
}

INSTANTIATE_TEST_SUITE_P(Files, OpenedStore, ::testing::ValuesIn(kSoundStores),
                         [](const auto &param) { return std::string(param.param.label); });

TEST(StoreText, ALeadingByteOrderMarkSurvivesTheStore) {
    TempDir dir;
    const QString path = dir.path(QStringLiteral("events.sqlite"));
    const QString serial = QStringLiteral("\uFEFF32");
    {
        QString error;
        auto store = ModelContainer::open(path, &error);
        ASSERT_NE(store, nullptr);
        store->insert(std::make_shared<LicenseEvent>(serial, QStringLiteral("\uFEFFm"),
                                                     QStringLiteral("bom"), 1.0));
        ASSERT_TRUE(store->save(&error));
    }
    QString error;
    auto store = ModelContainer::open(path, &error);
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->events().size(), 1u);
    EXPECT_EQ(store->events()[0]->serialNumber(), serial);
    EXPECT_EQ(store->events()[0]->machine(), QStringLiteral("\uFEFFm"));
    // The mark is part of the serial, so the plain "32" must find nothing.
    EXPECT_TRUE(store->eventsOfSerial(QStringLiteral("32")).empty());
}

} // namespace
