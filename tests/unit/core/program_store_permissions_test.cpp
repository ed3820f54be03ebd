#include "StoreFiles.h"
#include "TempDir.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QThread>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

unsigned modeOf(const QString &path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 01000; // no such file: never a mode
    return status.st_mode & 07777;
}

// The program makes the data folder (XDG_DATA_HOME itself and its missing parents included),
// the store, the store's log and the lock beside the store under an umask that opens
// everything to everyone: each must be its owner's alone.
TEST(ProgramStorePermissions, EveryFolderAndFileOfTheStoreIsPrivateUnderUmaskZero) {
    TempDir dir;
    const QString existing = dir.path(QStringLiteral("existing"));
    ASSERT_TRUE(QDir().mkpath(existing));
    ::chmod(QFile::encodeName(existing).constData(), 0755);
    const QString runtime = dir.path(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    const QString dataHome = existing + QStringLiteral("/home/.local/share");
    const QString store = dataHome + QStringLiteral("/CorvaneLicenseMonitor/LicenseEvents.sqlite");

    QProcess program;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.setChildProcessModifier([] { ::umask(0); });
    program.start(QStringLiteral(CORVANE_APP_PATH), {});
    ASSERT_TRUE(program.waitForStarted());

    // The store is open once its log and the log's index both exist (the program keeps them
    // while it runs). SQLite makes the index only at the first read after making the log, so
    // the log alone does not say the index is there yet.
    const auto open = [&store] {
        return QFile::exists(store + QStringLiteral("-wal")) &&
               QFile::exists(store + QStringLiteral("-shm"));
    };
    const QDeadlineTimer bound(60s);
    while (!open() && !bound.hasExpired() && program.state() == QProcess::Running)
        QThread::msleep(20);
    ASSERT_TRUE(open()) << program.readAllStandardOutput().toStdString();

    for (const char *folder : {"/home", "/home/.local", "/home/.local/share",
                               "/home/.local/share/CorvaneLicenseMonitor"})
        EXPECT_EQ(modeOf(existing + QString::fromLatin1(folder)), 0700u) << folder;
    for (const char *suffix : kStoreSuffixes)
        EXPECT_EQ(modeOf(store + QString::fromLatin1(suffix)), 0600u) << "store" << suffix;
    EXPECT_EQ(modeOf(store + QStringLiteral(".lock")), 0600u) << "the lock";
    // A folder that was there already is left as it was.
    EXPECT_EQ(modeOf(existing), 0755u);

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace
