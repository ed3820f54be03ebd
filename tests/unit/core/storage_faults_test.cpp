/*
 * Exercises the event store on a filesystem that refuses writes. One test fills a small tmpfs so
 * that a browser's save fails, then frees the space and checks that the retry writes every pending
 * change. The parameterised test makes a store file or its folder read-only and expects open() and
 * makeModelContainer() to refuse it and leave its files alone. Mounts need root and a private
 * mount namespace, so each test hands over to runInPrivateMounts() before it mounts; an ordinary
 * user gets a skip or permission bits instead.
 */
#include "core/LicenseBrowser.h"
#include "core/MakeModelContainer.h"
#include "core/ModelContainer.h"

#include "FakeServiceBrowser.h"
#include "PrivateMounts.h"
#include "SteadyFollowing.h"
#include "StoreFiles.h"
#include "StoreProbe.h"
#include "TempDir.h"
#include "TestMain.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sstream>
#include <unistd.h>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

using corvane::test::countRows;
using corvane::test::runLoopUntil;

// Writes until the filesystem has no room left.
bool fillUp(const QString &path) {
    QFile filler(path);
    if (!filler.open(QIODevice::WriteOnly))
        return false;
    const QByteArray chunk(4096, 'f');
    // QFile buffers writes, so the flush makes each chunk meet the disk at once. A short write or
    // failed flush ends the loop; false is returned only when the file cannot be opened.
    while (filler.write(chunk) == chunk.size() && filler.flush()) {
    }
    return true;
}

// The first arg() fills both %1 and the second fills %2, so copyName(7) gives serial 7, user
// "user-7-" plus 150 x's, and machine "machine".
QString copyName(int i) {
    // Long names, so that one result set needs many new pages.
    return QStringLiteral("%1 (user-%1-%2 on machine)").arg(i).arg(QString(150, QLatin1Char('x')));
}

TEST(StoreOnAFullDisk, NothingIsLostAndTheRetryWritesItOnceThereIsRoomAgain) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a small filesystem to fill is mounted in a private mount namespace, "
                        "which needs root";
    if (!inPrivateMounts())
        return runInPrivateMounts();

    TempDir dir;
    TmpfsMount disk(dir.root(), "size=1m,mode=0700");
    ASSERT_TRUE(disk.mounted());
    const QString path = dir.path(QStringLiteral("events.sqlite"));
    QString error;
    auto store = ModelContainer::open(path, &error);
    ASSERT_TRUE(store) << error.toStdString();

    Instant now = 1000;
    std::ostringstream log;
    FakeBrowsers fake;
    LicenseBrowserEnvironment environment;
    environment.clock = [&] { return now; };
    environment.steady = steadyFollowing(now);
    environment.collator = std::make_shared<NaturalCollator>(icu::Locale("en_US"));
    environment.log = &log;
    environment.saveRetry = {1ms, 4ms};
    LicenseBrowser browser(*store, fake.factory(), environment);
    std::vector<QString> names;
    // Each call sends the full list of running copies, so a name dropped from it counts as a copy
    // that quit.
    const auto deliver = [&] {
        fake.results(names);
        processQueuedTasks();
    };

    browser.startBrowsing();
    for (int i = 0; i < 20; ++i)
        names.push_back(copyName(i));
    deliver();
    ASSERT_EQ(countRows(path), 20);

    ASSERT_TRUE(fillUp(dir.path(QStringLiteral("filler"))));
    now = 2000;
    names.erase(names.begin(), names.begin() + 10); // ten copies quit
    for (int i = 20; i < 60; ++i)                   // forty start
        names.push_back(copyName(i));
    deliver();
    // The changes must still be pending here: had the save found room, the retry would have
    // nothing to prove.
    ASSERT_TRUE(store->hasChanges()) << "the disk was not full enough to fail the save";
    const std::string line = log.str();
    EXPECT_EQ(line.rfind("[LicenseBrowser] SwiftData save failed: ", 0), 0u) << line;
    // SQLite words this error as "database or disk is full".
    EXPECT_NE(line.find("full"), std::string::npos) << line;
    // The outage goes on for a while; still one line.
    ASSERT_TRUE(runLoopUntil([start = QDeadlineTimer(100ms)] { return start.hasExpired(); }));
    EXPECT_EQ(log.str(), line);
    EXPECT_TRUE(store->hasChanges());

    // Room again: the retry writes everything, though no copy comes or goes.
    ASSERT_TRUE(QFile::remove(dir.path(QStringLiteral("filler"))));
    // No results are delivered during this wait, so only the browser's own retry can bring the
    // save about.
    ASSERT_TRUE(runLoopUntil([&] { return !store->hasChanges(); }));
    EXPECT_EQ(log.str(), line);
    // Names 0 to 9 stopped at 2000, 10 to 19 still run from 1000, and 20 to 59 started at 2000: 10
    // + 10 + 40 = 60.
    EXPECT_EQ(countRows(path), 60);
    EXPECT_EQ(countRows(path, "stop = 2000"), 10);
    EXPECT_EQ(countRows(path, "stop IS NULL AND start = 1000"), 10);
    EXPECT_EQ(countRows(path, "stop IS NULL AND start = 2000"), 40);
    EXPECT_EQ(store->events().size(), 60u);
}

// A store that could only be read would take every run and write none.
struct ReadOnlyCase {
    const char *label;
    // When false, folderReadOnly must be true, since the other branch needs a file to make
    // read-only.
    bool storeExists;
    bool folderReadOnly; // otherwise the file is
};

void PrintTo(const ReadOnlyCase &c, std::ostream *out) {
    *out << c.label;
}

class ReadOnlyStore : public ::testing::TestWithParam<ReadOnlyCase> {};

TEST_P(ReadOnlyStore, IsRefusedLikeAStoreThatCannotBeOpened) {
    const bool root = ::geteuid() == 0;
    if (root && !inPrivateMounts())
        return runInPrivateMounts();

    TempDir dir;
    // Root writes through any permission bits: read-only mounts are what stops it.
    std::optional<TmpfsMount> disk;
    // disk is declared outside this block so that the mount lasts until the test ends.
    if (root) {
        disk.emplace(dir.root(), "size=4m,mode=0700");
        ASSERT_TRUE(disk->mounted());
    }
    const QString home = dir.path(QStringLiteral("home"));
    const QString folder = home + QStringLiteral("/CorvaneLicenseMonitor");
    const QString path = folder + QStringLiteral("/LicenseEvents.sqlite");
    const QString real = dir.path(QStringLiteral("real.sqlite"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    if (GetParam().storeExists) {
        ASSERT_TRUE(writeStore(real, 30));
        ASSERT_TRUE(QFile::copy(real, path));
        ::chmod(QFile::encodeName(path).constData(), 0600);
    }

    if (GetParam().folderReadOnly) {
        if (root) {
            // A bind onto itself turns the folder into a mount of its own, which can then go
            // read-only without the rest of the tmpfs.
            ASSERT_TRUE(bindMount(folder, folder));
            ASSERT_TRUE(remountReadOnly(folder));
            // The file itself stays writable: a writable file bound over it.
            if (GetParam().storeExists) {
                ASSERT_TRUE(bindMount(real, path));
            }
        } else {
            ::chmod(QFile::encodeName(folder).constData(), 0500);
        }
    } else if (root) {
        ASSERT_TRUE(bindMount(path, path));
        ASSERT_TRUE(remountReadOnly(path));
    } else {
        ::chmod(QFile::encodeName(path).constData(), 0400);
    }
    // Taken after the mounts and modes are in place, so that a difference can come only from the
    // opens below.
    const auto before = storeFilesState(path);

    QString error;
    EXPECT_EQ(ModelContainer::open(path, &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(storeFilesState(path), before);
    if (!root && GetParam().folderReadOnly) {
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        // The program makes its own folder 0700, which gives its owner back the write that
        // mode 0500 took away: only a read-only mount keeps it from writing.
        GTEST_SKIP() << "a folder the program cannot write is a read-only mount, which needs "
                        "root (in a private mount namespace)";
    }

    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // Set before the death test forks, as the child finds its store through this variable and the
    // application name.
    qputenv("XDG_DATA_HOME", home.toUtf8());
    QCoreApplication::setApplicationName(QStringLiteral("CorvaneLicenseMonitor"));
    ASSERT_EQ(defaultStorePath(), path);
    // The fast style forks right here, so the child sees these files and mounts instead of running
    // the test again from its start.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(makeModelContainer(), ::testing::ExitedWithCode(1),
                "^Could not initialize the SwiftData container: .+\n$");
    qputenv("XDG_DATA_HOME", saved);
    EXPECT_EQ(storeFilesState(path), before);
    if (!root)
        ::chmod(QFile::encodeName(folder).constData(), 0700); // so the folder can be removed
}

INSTANTIATE_TEST_SUITE_P(Stores, ReadOnlyStore,
                         ::testing::Values(ReadOnlyCase{"ReadOnlyFile", true, false},
                                           ReadOnlyCase{"ReadOnlyFolder", true, true},
                                           ReadOnlyCase{"NewStoreInReadOnlyFolder", false, true}),
                         [](const auto &param) { return std::string(param.param.label); });

} // namespace
