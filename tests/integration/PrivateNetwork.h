#pragma once

// Helpers for programs that browse DNS-SD for real inside the private network namespace that
// netns-run.sh makes: the namespace's avahi-daemon, and copies advertised by avahi-publish or
// by python3-zeroconf. Used by the end-to-end tests and the latency benchmark.

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <signal.h>

// Readable names in assertion messages.
inline void PrintTo(const QString &s, std::ostream *os) {
    *os << '"' << s.toStdString() << '"';
}

namespace corvane::e2e {

// How long a condition may take: generous, as CI machines are slow, and sanitizers slower.
inline constexpr int kBoundMs = 30000;

using namespace Qt::StringLiterals;

// Runs the event loop until the condition holds or the bound passes; returns the condition.
inline bool waitUntil(const std::function<bool()> &condition, int boundMs) {
    QDeadlineTimer deadline(boundMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Empty when this process runs inside the namespace netns-run.sh made; otherwise why not,
// for a skip message. Checked before any daemon starts: nothing here may ever multicast on
// the machine's real interfaces.
inline QString whyNoPrivateNetwork() {
    if (qEnvironmentVariableIsEmpty("CORVANE_NETNS_DIR") ||
        qEnvironmentVariableIsEmpty("CORVANE_AVAHI_CONF"))
        return u"not started through tests/integration/netns-run.sh, which makes a private "
               u"network namespace (as root)"_s;
    QFile devices(u"/proc/self/net/dev"_s);
    if (!devices.open(QIODevice::ReadOnly))
        return u"cannot list the network interfaces"_s;
    const QList<QByteArray> lines = devices.readAll().split('\n');
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QByteArray name = lines[i].split(':').value(0).trimmed();
        if (!name.isEmpty() && name != "lo")
            return u"the network namespace has an interface other than lo: %1"_s.arg(
                QString::fromUtf8(name));
    }
    return {};
}

// The namespace's avahi-daemon, started in the foreground (its daemon mode does not come up
// in such a namespace) and killed with this object.
class AvahiDaemon {
public:
    AvahiDaemon() = default;
    ~AvahiDaemon() { kill(); }
    Q_DISABLE_COPY_MOVE(AvahiDaemon)

    // Starts it and waits until it says its startup is complete and `avahi-daemon -c` says it
    // runs. A daemon that ends by itself
    // while coming up (seen now and then right after another was killed, on a loaded
    // machine) is started again, twice at most; each failure is told on standard error.
    bool start(QString *error, int boundMs = kBoundMs) {
        for (int attempt = 1;; ++attempt) {
            const Start result = startOnce(error, boundMs);
            if (result == Start::Up)
                return true;
            if (result == Start::Stuck || attempt == 3)
                return false;
            std::fprintf(stderr, "%s; starting it again\n", qPrintable(*error));
        }
    }

    // As a crash would: no goodbye packets, a stale pid file.
    void kill() {
        if (!m_process)
            return;
        if (m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
        m_process.reset();
    }

    // SIGSTOP makes a daemon that still owns its D-Bus name but answers nothing; SIGCONT
    // wakes it.
    bool signal(int sig) {
        return isRunning() && ::kill(static_cast<pid_t>(m_process->processId()), sig) == 0;
    }

    bool isRunning() const { return m_process && m_process->state() == QProcess::Running; }
    QString log() const { return m_process ? QString::fromUtf8(m_process->readAll()) : QString(); }

    static bool answers() {
        QProcess check;
        check.start(u"avahi-daemon"_s, {u"-c"_s});
        return check.waitForFinished(5000) && check.exitStatus() == QProcess::NormalExit &&
               check.exitCode() == 0;
    }

private:
    enum class Start { Up, Ended, Stuck };
    static constexpr const char *kStartedLine = "Server startup complete.";

    Start startOnce(QString *error, int boundMs) {
        kill();
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->start(u"avahi-daemon"_s,
                         {u"-f"_s, qEnvironmentVariable("CORVANE_AVAHI_CONF"), u"--no-drop-root"_s,
                          u"--no-chroot"_s, u"--no-rlimits"_s});
        if (!m_process->waitForStarted(5000)) {
            *error = u"avahi-daemon did not start: "_s + m_process->errorString();
            return Start::Stuck;
        }
        // `avahi-daemon -c` removes a pid file whose process is gone. Asked while a new daemon
        // replaces the stale file of a killed one, it can remove the new daemon's file, and
        // then says "not running" for good; so it is asked only once the daemon has written
        // its own (before it reports its startup complete).
        const bool up = waitUntil(
            [this] {
                return !isRunning() ||
                       (m_process->peek(m_process->bytesAvailable()).contains(kStartedLine) &&
                        answers());
            },
            boundMs);
        if (up && isRunning())
            return Start::Up;
        const bool ended = !isRunning();
        *error = u"avahi-daemon did not come up (%1): "_s.arg(
                     ended ? u"ended with status %1"_s.arg(m_process->exitCode())
                           : u"running, but avahi-daemon -c says no"_s) +
                 QString::fromUtf8(m_process->readAll());
        kill();
        return ended ? Start::Ended : Start::Stuck;
    }

    std::unique_ptr<QProcess> m_process;
};

// How long this thread has been runnable but waiting for a CPU, in ms: time the machine's
// scheduler gave to other processes, which no code of ours can shorten.
inline double runQueueWaitMs() {
    std::FILE *f = std::fopen("/proc/thread-self/schedstat", "r");
    if (!f)
        return 0;
    unsigned long long running = 0, waiting = 0;
    const int read = std::fscanf(f, "%llu %llu", &running, &waiting);
    std::fclose(f);
    return read == 2 ? static_cast<double>(waiting) / 1e6 : 0;
}

// How long the event loop was kept from running: a 10 ms timer ticks while it runs, and the
// largest gap between two ticks (or since the last tick) is kept. A gap counts without the
// time the thread only waited for a CPU, so that a busy machine does not pass for a blocked
// loop; the raw figure is kept too.
class LoopGapMeter {
public:
    LoopGapMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tick(); });
    }
    Q_DISABLE_COPY_MOVE(LoopGapMeter)

    void start() {
        m_largestMs = 0;
        m_largestRawMs = 0;
        m_largestEndedMs = 0;
        m_waitedMs = runQueueWaitMs();
        m_clock.start();
        m_since.start();
        m_timer.start();
    }
    // Ends the measurement, counting the gap still open.
    void stop() {
        tick();
        m_timer.stop();
    }
    // Leaves out a stretch of the test's own work (reading the store's file to check it),
    // which is not the program's; resume() goes on measuring and keeps the largest gap.
    void pause() { stop(); }
    void resume() {
        m_waitedMs = runQueueWaitMs();
        m_clock.start();
        m_timer.start();
    }
    // The largest gap so far, counting the one still open while measuring.
    qint64 largestMs() const {
        return m_timer.isActive() ? std::max(m_largestMs, openGapMs()) : m_largestMs;
    }
    // The same, with the time spent waiting for a CPU.
    qint64 largestRawMs() const {
        return m_timer.isActive() ? std::max(m_largestRawMs, m_clock.elapsed()) : m_largestRawMs;
    }
    // When the largest gap ended, in ms after start(): for diagnosis.
    qint64 largestEndedMs() const { return m_largestEndedMs; }

private:
    qint64 openGapMs() const {
        const double ours =
            static_cast<double>(m_clock.elapsed()) - (runQueueWaitMs() - m_waitedMs);
        return std::max<qint64>(0, static_cast<qint64>(ours));
    }
    void tick() {
        const qint64 gap = openGapMs();
        m_largestRawMs = std::max(m_largestRawMs, m_clock.restart());
        m_waitedMs = runQueueWaitMs();
        if (gap > m_largestMs) {
            m_largestMs = gap;
            m_largestEndedMs = m_since.elapsed();
        }
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    QElapsedTimer m_since;
    double m_waitedMs = 0;
    qint64 m_largestMs = 0;
    qint64 m_largestRawMs = 0;
    qint64 m_largestEndedMs = 0;
};

// One advertised copy of the service, from avahi-publish (through the daemon) or from
// python3-zeroconf (an independent mDNS stack answering on 127.0.0.1).
class Publisher {
public:
    enum class Kind { AvahiPublish, Zeroconf };

    Publisher(Kind kind, QString name, int port)
        : m_kind(kind)
        , m_name(std::move(name))
        , m_port(port) {}
    ~Publisher() { stop(); }
    Q_DISABLE_COPY_MOVE(Publisher)

    const QString &name() const { return m_name; }

    // Starts the publisher without waiting.
    bool launch(QString *error) {
        m_output.clear();
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_registeredAt.reset();
        QObject::connect(m_process.get(), &QProcess::readyRead, m_process.get(), [this] {
            m_output += m_process->readAll();
            if (!m_registeredAt && registered())
                m_registeredAt = std::chrono::steady_clock::now();
        });
        if (m_kind == Kind::AvahiPublish)
            m_process->start(u"avahi-publish"_s,
                             {u"-s"_s, m_name, u"_corvane._tcp"_s, QString::number(m_port)});
        else
            m_process->start(u"/usr/bin/python3"_s,
                             {qEnvironmentVariable("CORVANE_ZEROCONF_PUBLISH"), m_name,
                              QString::number(m_port)});
        if (!m_process->waitForStarted(5000)) {
            *error = u"publisher did not start: "_s + m_process->errorString();
            return false;
        }
        return true;
    }

    // Whether the name is registered (avahi-publish: established; zeroconf: announced).
    bool registered() const {
        return m_output.contains(m_kind == Kind::AvahiPublish ? "Established under name"
                                                              : "registered");
    }

    // Starts it and waits until its name is registered.
    bool start(QString *error, int boundMs = 20000) {
        if (!launch(error))
            return false;
        if (!waitUntil([this] { return registered() || !running(); }, boundMs) || !registered()) {
            *error = u"%1 did not register: %2"_s.arg(m_name, QString::fromUtf8(m_output));
            return false;
        }
        return true;
    }

    // Withdraws the name the polite way, so the network hears that it is gone.
    void stop() {
        if (!m_process)
            return;
        if (m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            if (!m_process->waitForFinished(10000)) {
                m_process->kill();
                m_process->waitForFinished(5000);
            }
        }
        m_process.reset();
    }

    // Ends it as a power loss or a crash would: no goodbye packets.
    void kill() {
        if (!running())
            return;
        m_process->kill();
        m_process->waitForFinished(5000);
    }

    bool running() const { return m_process && m_process->state() == QProcess::Running; }
    QByteArray output() const { return m_output; }
    // When this process heard that the name was registered.
    std::optional<std::chrono::steady_clock::time_point> registeredAt() const {
        return m_registeredAt;
    }

private:
    Kind m_kind;
    QString m_name;
    int m_port;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_output;
    std::optional<std::chrono::steady_clock::time_point> m_registeredAt;
};

} // namespace corvane::e2e
