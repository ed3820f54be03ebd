/*
 * Checks the store that makeModelContainer creates on a real file system: where it lies, who can
 * read it, and what happens when the file is not a database. The location depends on XDG_DATA_HOME
 * and the application name, which are shared by the whole process, so the tests redirect the
 * variable to a temporary folder and put it back afterwards. Success is tested in this process,
 * while the failure runs the application as a child, because it ends the program.
 */
#include "core/MakeModelContainer.h"

#include "TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace corvane;

namespace {

// Points the application's data folder into a temporary folder for one test.
class DataHome {
public:
    // The old value is read in the initializer list, before the body overwrites the variable.
    DataHome()
        : m_saved(qgetenv("XDG_DATA_HOME")) {
        qputenv("XDG_DATA_HOME", m_dir.root().toUtf8());
        QCoreApplication::setApplicationName(QStringLiteral("CorvaneLicenseMonitor"));
    }
    // Runs before m_dir is destroyed, so the variable is redirected no longer than the folder
    // object lives.
    ~DataHome() { qputenv("XDG_DATA_HOME", m_saved); }
    QString folder() const { return m_dir.path(QStringLiteral("CorvaneLicenseMonitor")); }
    QString root() const { return m_dir.root(); }

private:
    TempDir m_dir;
    QByteArray m_saved;
};

TEST(MakeModelContainer, CreatesAPrivateStoreInTheApplicationDataFolder) {
    DataHome home;
    EXPECT_EQ(QFileInfo(defaultStorePath()).absolutePath(), home.folder());
    auto store = makeModelContainer();
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(store->events().empty());
    const auto folder = QFileInfo(home.folder()).permissions();
    // On a folder the execute bit means permission to enter it, so it has to be absent along with
    // the read bit.
    EXPECT_EQ(folder & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther),
              QFile::Permissions{});
    const auto file = QFileInfo(defaultStorePath()).permissions();
    EXPECT_EQ(file & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions{});
}

// Sets the process's umask for one test.
class Umask {
public:
    // umask returns the previous mask while setting the new one, so a single call both saves and
    // changes it.
    explicit Umask(mode_t mask)
        : m_saved(::umask(mask)) {}
    ~Umask() { ::umask(m_saved); }
    // A copy would restore the mask a second time, possibly after another one had been set.
    Umask(const Umask &) = delete;
    Umask &operator=(const Umask &) = delete;

private:
    mode_t m_saved;
};

TEST(MakeModelContainer, EveryFolderItCreatesIsPrivateWhateverTheUmask) {
    TempDir dir;
    const QString existing = dir.path(QStringLiteral("existing"));
    // The mode given to mkdir is reduced by the current umask, so the chmod that follows sets 0755
    // exactly; under a umask of 077 the folder would otherwise start as 0700 and the last check
    // would fail.
    ASSERT_EQ(::mkdir(QFile::encodeName(existing).constData(), 0755), 0);
    ::chmod(QFile::encodeName(existing).constData(), 0755);
    // None of the levels below "existing" is there yet, so the store's creation has to make the
    // whole chain. DataHome doesn't fit here, since it points at the root of its temporary folder.
    const QString dataHome = dir.path(QStringLiteral("existing/home/.local/share"));
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dataHome.toUtf8());
    QCoreApplication::setApplicationName(QStringLiteral("CorvaneLicenseMonitor"));
    {
        const Umask open(0); // folders made with the usual 0777 would be open to everyone
        auto store = makeModelContainer();
        ASSERT_NE(store, nullptr);
    }
    qputenv("XDG_DATA_HOME", saved);

    for (const char *folder :
         {"existing/home", "existing/home/.local", "existing/home/.local/share",
          "existing/home/.local/share/CorvaneLicenseMonitor"}) {
        struct stat status {};
        const QString path = dir.path(QString::fromUtf8(folder));
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << folder;
        // The mask drops the file type bits that st_mode also carries.
        EXPECT_EQ(status.st_mode & 0777, 0700u) << folder;
    }
    // A folder that already existed is left as it was.
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(existing).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0755u);
}

TEST(MakeModelContainer, AStoreThatCannotBeOpenedEndsTheProgramAndIsLeftAlone) {
    DataHome home;
    ASSERT_TRUE(QDir().mkpath(home.folder()));
    const QString path = QDir(home.folder()).filePath(QStringLiteral("LicenseEvents.sqlite"));
    // Lacks the header of a SQLite database, so the file can be read but not opened as a store.
    const QByteArray garbage(4096, '\x5a');
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }

    QProcess program;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.root());
    // Its socket for later starts goes there too, not into the machine's runtime folder.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.root());
    // Lets the application start on a machine without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(CORVANE_APP_PATH), {});
    ASSERT_TRUE(program.waitForFinished(30000));
    // An exit code means something only after a normal exit, so a crash is ruled out first.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    const QByteArray stderrText = program.readAllStandardError();
    // The platform may log lines of its own before ours.
    const auto lines = stderrText.trimmed().split('\n');
    EXPECT_TRUE(lines.last().startsWith("Could not initialize the SwiftData container: "))
        << stderrText.toStdString();
    // The text checked above is 46 characters long including its final space, so a longer line
    // carries a description as well.
    EXPECT_GT(lines.last().size(), 46) << "the error's description follows the text";

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), garbage);
    // SQLite keeps its write-ahead log under this suffix beside the database; none may be left
    // next to a file that was refused.
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
}

} // namespace
