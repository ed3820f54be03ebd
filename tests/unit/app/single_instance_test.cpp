#include "app/SingleInstance.h"

#include "TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;
using Outcome = SingleInstance::Outcome;
using namespace std::chrono_literals;

namespace {

// Sets an environment variable for one test and puts back what was there.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char *name, const QString &value)
        : m_name(name)
        , m_wasSet(qEnvironmentVariableIsSet(name))
        , m_saved(qgetenv(name)) {
        qputenv(name, QFile::encodeName(value));
    }
    ~ScopedEnvironment() {
        if (m_wasSet)
            qputenv(m_name, m_saved);
        else
            qunsetenv(m_name);
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    const char *m_name;
    bool m_wasSet;
    QByteArray m_saved;
};

mode_t modeOf(const QString &path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode;
}

// Long enough for a monitor on a busy machine to answer: an upper bound, never reached when
// all is well.
constexpr auto kPatience = 30s;

// Claims from another thread while this one runs its event loop and can answer, as a second
// process would while the first runs.
Outcome claimFromAnotherThread(const QString &storePath) {
    Outcome outcome = Outcome::Failed;
    QEventLoop loop;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        SingleInstance other(storePath);
        outcome = other.claim(kPatience);
    }));
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    loop.exec();
    thread->wait();
    return outcome;
}

// The state letter of a process ('T' when stopped, 'Z' for a zombie), or 0 when it no longer
// exists.
char processState(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = status.readAll();
    const qsizetype nameEnd = line.lastIndexOf(')');
    return nameEnd >= 0 && line.size() > nameEnd + 2 ? line[nameEnd + 2] : 0;
}

// How many threads of the process still exist, its first one included. A killed process's
// first thread turns zombie while its other threads may still be tearing down, and they
// hold its open files (the lock among them) until they are gone.
qsizetype threadCount(qint64 pid) {
    return QDir(QStringLiteral("/proc/%1/task").arg(pid))
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
        .size();
}

// A monitor in a process of its own: this test program started with "--hold". A busy one
// stays busy on its main thread after claiming, as while it opens a large store, until
// finishStarting().
class Holder {
public:
    enum class Start { Quick, Busy };

    Holder(const QString &storePath, const QString &runtime, Start start = Start::Quick) {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        m_process.setProcessEnvironment(environment);
        QStringList arguments{QStringLiteral("--hold")};
        if (start == Start::Busy)
            arguments.append(QStringLiteral("--busy"));
        arguments.append(storePath);
        m_process.start(QCoreApplication::applicationFilePath(), arguments);
        m_outcome = nextLine();
    }
    ~Holder() {
        if (m_process.state() != QProcess::NotRunning) {
            send(SIGCONT);
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    Holder(const Holder &) = delete;
    Holder &operator=(const Holder &) = delete;

    const QByteArray &outcome() const { return m_outcome; }
    QByteArray nextLine() {
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead())
                return {};
        return m_process.readLine().trimmed();
    }
    void finishStarting() {
        m_process.write("go\n");
        m_process.waitForBytesWritten();
    }
    qint64 pid() const { return m_process.processId(); }
    void send(int signal) { ::kill(static_cast<pid_t>(m_process.processId()), signal); }
    // SIGKILL, and the process is reaped: it no longer exists.
    void killHard() {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
    QByteArray m_outcome;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    TempDir data;
    TempDir runtime;
    ScopedEnvironment runtimeVariable{"XDG_RUNTIME_DIR", runtime.root()};
    QString store = data.path(QStringLiteral("share/CorvaneLicenseMonitor/LicenseEvents.sqlite"));
};

TEST_F(SingleInstanceTest, TheFirstClaimHoldsTheLockAndListensInPrivate) {
    SingleInstance first(store);
    ASSERT_EQ(first.claim(), Outcome::Primary) << first.errorString().toStdString();
    EXPECT_EQ(first.lockPath(), store + QStringLiteral(".lock"));
    EXPECT_TRUE(QFileInfo::exists(first.lockPath()));
    // The store's folder is made (private); the store itself is not touched.
    EXPECT_EQ(modeOf(QFileInfo(store).absolutePath()) & 0777, 0700u);
    EXPECT_FALSE(QFileInfo::exists(store));

    // The socket: in the runtime folder, open to its owner only.
    EXPECT_EQ(QFileInfo(first.serverName()).absolutePath(), runtime.root());
    const mode_t socket = modeOf(first.serverName());
    EXPECT_TRUE(S_ISSOCK(socket));
    EXPECT_EQ(socket & 077, 0u);
}

TEST_F(SingleInstanceTest, ALaterClaimAsksTheFirstForANewWindowEveryTime) {
    SingleInstance first(store);
    ASSERT_EQ(first.claim(), Outcome::Primary);
    int requests = 0;
    QObject::connect(&first, &SingleInstance::newWindowRequested, &first, [&] { ++requests; });
    first.deliverRequests();

    EXPECT_EQ(claimFromAnotherThread(store), Outcome::HandedOver);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(claimFromAnotherThread(store), Outcome::HandedOver);
    EXPECT_EQ(requests, 2);
    EXPECT_TRUE(QFileInfo::exists(first.lockPath()));
}

TEST_F(SingleInstanceTest, OneStoreSpelledTwoWaysIsOneStore) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(store).absolutePath()));
    const QString link = data.path(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(QFileInfo(store).absolutePath(), link));
    const QString viaLink = link + QStringLiteral("/./LicenseEvents.sqlite");

    SingleInstance first(store);
    ASSERT_EQ(first.claim(), Outcome::Primary);
    SingleInstance probe(viaLink);
    EXPECT_EQ(probe.claim(kPatience), Outcome::HandedOver);
    EXPECT_EQ(probe.serverName(), first.serverName());
    EXPECT_EQ(claimFromAnotherThread(viaLink), Outcome::HandedOver);

    // Another store is another monitor's.
    SingleInstance other(data.path(QStringLiteral("elsewhere/LicenseEvents.sqlite")));
    EXPECT_EQ(other.claim(), Outcome::Primary);
    EXPECT_NE(other.serverName(), first.serverName());
}

// A monitor answers later starts while its main thread is busy (opening a large store); the
// requests wait until it delivers them, then each gets its window.
TEST_F(SingleInstanceTest, AMonitorBusyStartingAnswersAtOnceAndDeliversTheRequestsLater) {
    SingleInstance first(store);
    ASSERT_EQ(first.claim(), Outcome::Primary);
    int requests = 0;
    QObject::connect(&first, &SingleInstance::newWindowRequested, &first, [&] { ++requests; });

    // This thread runs no event loop while the later starts claim.
    SingleInstance second(store);
    EXPECT_EQ(second.claim(kPatience), Outcome::HandedOver);
    SingleInstance third(store);
    EXPECT_EQ(third.claim(kPatience), Outcome::HandedOver);
    QCoreApplication::processEvents();
    EXPECT_EQ(requests, 0);

    first.deliverRequests();
    EXPECT_EQ(requests, 2);
    // Once delivering, each request as it comes.
    EXPECT_EQ(claimFromAnotherThread(store), Outcome::HandedOver);
    EXPECT_EQ(requests, 3);
    EXPECT_TRUE(QFileInfo::exists(first.lockPath()));
    EXPECT_FALSE(QFileInfo::exists(store));
}

TEST_F(SingleInstanceTest, ALaterStartWhileTheMonitorIsStillStartingIsHandedOver) {
    Holder holder(store, runtime.root(), Holder::Start::Busy);
    ASSERT_EQ(holder.outcome(), "primary");
    SingleInstance second(store);
    EXPECT_EQ(second.claim(kPatience), Outcome::HandedOver) << second.errorString().toStdString();
    EXPECT_TRUE(second.errorString().isEmpty()) << second.errorString().toStdString();
    holder.finishStarting();
    EXPECT_EQ(holder.nextLine(), "window");
}

TEST_F(SingleInstanceTest, AStoppedMonitorBlocksAndAnswersAgainOnceResumed) {
    Holder holder(store, runtime.root());
    ASSERT_EQ(holder.outcome(), "primary");

    SingleInstance second(store);
    EXPECT_EQ(second.claim(kPatience), Outcome::HandedOver);
    EXPECT_EQ(holder.nextLine(), "window");

    holder.send(SIGSTOP);
    while (processState(holder.pid()) != 'T')
        QThread::msleep(1);
    SingleInstance third(store);
    EXPECT_EQ(third.claim(300ms), Outcome::Blocked);
    EXPECT_FALSE(QFileInfo::exists(store));

    holder.send(SIGCONT);
    SingleInstance fourth(store);
    EXPECT_EQ(fourth.claim(kPatience), Outcome::HandedOver);
}

TEST_F(SingleInstanceTest, TheLockAndSocketOfAKilledMonitorAreTakenOver) {
    {
        Holder holder(store, runtime.root());
        ASSERT_EQ(holder.outcome(), "primary");
        holder.killHard();
    }
    // What it left behind: its lock file and its socket.
    ASSERT_TRUE(QFileInfo::exists(store + QStringLiteral(".lock")));

    SingleInstance next(store);
    ASSERT_EQ(next.claim(), Outcome::Primary) << next.errorString().toStdString();
    EXPECT_TRUE(S_ISSOCK(modeOf(next.serverName())));
    int requests = 0;
    QObject::connect(&next, &SingleInstance::newWindowRequested, &next, [&] { ++requests; });
    next.deliverRequests();
    EXPECT_EQ(claimFromAnotherThread(store), Outcome::HandedOver);
    EXPECT_EQ(requests, 1);
}

TEST_F(SingleInstanceTest, AKilledMonitorNotYetReapedHasEndedAllTheSame) {
    Holder holder(store, runtime.root());
    ASSERT_EQ(holder.outcome(), "primary");
    holder.send(SIGKILL);
    // This thread runs no event loop, so the killed monitor stays a zombie (its process entry
    // remains until this test reaps it); QLockFile must not take that for a running holder.
    char state = 0;
    for (int i = 0; i < 3000 && (state = processState(holder.pid())) != 'Z' && state != 0; ++i)
        QThread::msleep(10);
    // Only a zombie with no thread left has closed its files; until then it holds the lock.
    for (int i = 0; i < 3000 && state == 'Z' && threadCount(holder.pid()) > 1; ++i)
        QThread::msleep(10);
    ASSERT_LE(threadCount(holder.pid()), 1) << "the killed monitor's threads did not end";
    if (state != 'Z')
        GTEST_SKIP() << "the killed monitor was reaped at once (state " << int(state) << ")";

    SingleInstance next(store);
    EXPECT_EQ(next.claim(), Outcome::Primary) << next.errorString().toStdString();
    EXPECT_EQ(processState(holder.pid()), 'Z'); // still unreaped: the claim did not wait for it
}

TEST_F(SingleInstanceTest, ALiveMonitorKeepsItsLockHoweverOldTheLockFile) {
    // A live holder keeps its lock however old the file is; only its end frees it.
    Holder holder(store, runtime.root());
    ASSERT_EQ(holder.outcome(), "primary");
    const QString lock = store + QStringLiteral(".lock");
    QFile file(lock);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-2),
                                 QFileDevice::FileModificationTime));
    file.close();
    SingleInstance second(store);
    EXPECT_EQ(second.claim(kPatience), Outcome::HandedOver);
    EXPECT_EQ(holder.nextLine(), "window");
}

struct RuntimePlace {
    const char *label;
    bool runtimeSet;        // XDG_RUNTIME_DIR names a folder
    mode_t runtimeMode;     // that folder's mode
    bool fallbackPreexists; // our folder in the temporary folder exists already
    mode_t fallbackMode;    // with this mode
    const char *expected;   // "runtime", "fallback" or "none"
};

void PrintTo(const RuntimePlace &place, std::ostream *out) {
    *out << place.label;
}

class SocketPlace : public ::testing::TestWithParam<RuntimePlace> {};

TEST_P(SocketPlace, TheSocketLivesOnlyInAFolderClosedToOthers) {
    const auto &place = GetParam();
    TempDir data;
    TempDir runtime;
    TempDir temporary;
    ::chmod(QFile::encodeName(runtime.root()).constData(), place.runtimeMode);
    std::unique_ptr<ScopedEnvironment> runtimeVariable = std::make_unique<ScopedEnvironment>(
        "XDG_RUNTIME_DIR", place.runtimeSet ? runtime.root() : QString());
    ScopedEnvironment temporaryVariable("TMPDIR", temporary.root());
    const QString fallback =
        temporary.path(QStringLiteral("CorvaneLicenseMonitor-%1").arg(::geteuid()));
    if (place.fallbackPreexists) {
        ASSERT_EQ(::mkdir(QFile::encodeName(fallback).constData(), 0700), 0);
        ::chmod(QFile::encodeName(fallback).constData(), place.fallbackMode);
    }

    const QString store = data.path(QStringLiteral("LicenseEvents.sqlite"));
    SingleInstance first(store);
    // The lock alone decides who records, wherever the socket can or cannot be.
    ASSERT_EQ(first.claim(), Outcome::Primary);
    const std::string expected = place.expected;
    if (expected == "runtime") {
        EXPECT_EQ(QFileInfo(first.serverName()).absolutePath(), runtime.root());
    } else if (expected == "fallback") {
        EXPECT_EQ(QFileInfo(first.serverName()).absolutePath(), fallback);
        EXPECT_EQ(modeOf(fallback) & 0777, 0700u);
    } else {
        EXPECT_TRUE(first.serverName().isEmpty()) << first.serverName().toStdString();
        EXPECT_EQ(modeOf(fallback) & 0777, place.fallbackMode); // left as it was
    }
    if (!first.serverName().isEmpty())
        EXPECT_EQ(claimFromAnotherThread(store), Outcome::HandedOver);
    else
        EXPECT_EQ(claimFromAnotherThread(store), Outcome::Blocked);
}

INSTANTIATE_TEST_SUITE_P(
    Places, SocketPlace,
    ::testing::Values(RuntimePlace{"RuntimeFolder", true, 0700, false, 0, "runtime"},
                      RuntimePlace{"NoRuntimeFolder", false, 0700, false, 0, "fallback"},
                      RuntimePlace{"RuntimeFolderOpenToOthers", true, 0755, false, 0, "fallback"},
                      RuntimePlace{"OwnFolderExists", false, 0700, true, 0700, "fallback"},
                      RuntimePlace{"OwnFolderOpenToOthers", false, 0700, true, 0777, "none"}),
    [](const auto &param) { return std::string(param.param.label); });

TEST(SingleInstanceFailure, AStoreFolderThatCannotBeMadeFailsTheClaim) {
    TempDir data;
    QFile blocker(data.path(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SingleInstance instance(data.path(QStringLiteral("file/CorvaneLicenseMonitor/x.sqlite")));
    EXPECT_EQ(instance.claim(), Outcome::Failed);
    EXPECT_FALSE(instance.errorString().isEmpty());
}

} // namespace
