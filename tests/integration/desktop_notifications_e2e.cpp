// Announcements of serial numbers over their seats against a real notification service: a
// private session bus (dbus-daemon on a socket in the test's folder, never the user's bus) and
// a recording service on it (notification_recorder), which may never answer.
#include "core/ModelContainer.h"
#include "core/SeatAnnouncer.h"
#include "platform/dbus/DesktopNotifications.h"

#include "TempDir.h"
#include "TestMain.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

using namespace corvane;
using namespace Qt::StringLiterals;

namespace {

// Generous: test machines are slow, sanitizers slower. Conditions are waited for, never slept.
constexpr int kBoundMs = 30000;
const QString kService = u"org.freedesktop.Notifications"_s;

bool waitUntil(const std::function<bool()> &condition, int boundMs = kBoundMs) {
    const QDeadlineTimer deadline(boundMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

int lineCount(const std::string &text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// A session bus of the test's own, listening on a socket in its folder.
class PrivateBus {
public:
    explicit PrivateBus(const QString &socketPath) {
        const QString config = socketPath + u".conf"_s;
        QFile file(config);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            QStringLiteral(
                "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig><type>session</type><listen>unix:path=%1</listen>"
                "<auth>EXTERNAL</auth><policy context=\"default\">"
                "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                "<allow own=\"*\"/></policy></busconfig>\n")
                .arg(socketPath)
                .toUtf8());
        file.close();
        m_daemon.setProgram(u"dbus-daemon"_s);
        m_daemon.setArguments({u"--config-file="_s + config, u"--nofork"_s, u"--print-address"_s});
        m_daemon.start();
        EXPECT_TRUE(m_daemon.waitForStarted(kBoundMs)) << m_daemon.errorString().toStdString();
        // The address is printed once the bus listens.
        EXPECT_TRUE(waitUntil([&] { return m_daemon.canReadLine(); }))
            << m_daemon.readAllStandardError().toStdString();
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        m_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(m_address, u"test-observer-"_s + socketPath));
        EXPECT_TRUE(m_bus->isConnected()) << m_bus->lastError().message().toStdString();
    }
    ~PrivateBus() {
        const QString name = m_bus->name();
        m_bus.reset();
        QDBusConnection::disconnectFromBus(name);
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
    const QString &address() const { return m_address; }
    bool hasOwner(const QString &name) const {
        return m_bus->interface()->isServiceRegistered(name).value();
    }

private:
    QProcess m_daemon;
    QString m_address;
    std::unique_ptr<QDBusConnection> m_bus;
};

// The recording service, and the calls it wrote.
class Recorder {
public:
    enum class Mode { Markup, Plain, Stall };
    Recorder(const PrivateBus &bus, Mode mode) {
        QStringList args{u"--address"_s, bus.address()};
        if (mode == Mode::Stall)
            args << u"--stall"_s;
        if (mode == Mode::Plain)
            args << u"--plain"_s;
        m_process.setProgram(QStringLiteral(CORVANE_NOTIFICATION_RECORDER));
        m_process.setArguments(args);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        EXPECT_TRUE(m_process.waitForStarted(kBoundMs));
        // It serves once it owns the name: nothing is sent before.
        EXPECT_TRUE(waitUntil([&] { return bus.hasOwner(kService); }))
            << "the recording service never owned " << kService.toStdString();
    }
    ~Recorder() {
        m_process.kill();
        m_process.waitForFinished();
    }

    std::vector<QJsonObject> calls(const QString &method) {
        while (m_process.canReadLine())
            m_calls.push_back(QJsonDocument::fromJson(m_process.readLine()).object());
        std::vector<QJsonObject> found;
        for (const auto &call : m_calls)
            if (call.value(u"call"_s).toString() == method)
                found.push_back(call);
        return found;
    }
    bool waitForNotifications(std::size_t count) {
        return waitUntil([&] { return calls(u"Notify"_s).size() >= count; });
    }

private:
    QProcess m_process;
    std::vector<QJsonObject> m_calls;
};

DesktopNotificationsOptions notificationOptions(const QString &address, std::ostream *log) {
    DesktopNotificationsOptions options;
    options.busAddress = address;
    options.appName = u"CorvaneLicenseMonitor"_s;
    options.desktopEntry = u"io.corvane.LicenseMonitor"_s;
    options.log = log;
    return options;
}

class DesktopNotificationsE2E : public ::testing::Test {
protected:
    DesktopNotificationsE2E() {
        QString error;
        store = ModelContainer::open(dir.path(u"events.sqlite"_s), &error);
        EXPECT_TRUE(store) << error.toStdString();
    }
    EventPtr start(const QString &serial, const QString &user, const QString &machine, Instant at) {
        auto event = std::make_shared<LicenseEvent>(serial, machine, user, at);
        store->insert(event);
        processQueuedTasks(); // one turn of the event loop: the change is complete
        return event;
    }
    void stop(const EventPtr &event, Instant at) {
        store->setStop(event, at);
        processQueuedTasks();
    }

    TempDir dir;
    std::unique_ptr<ModelContainer> store;
    std::ostringstream out;
    std::ostringstream log;
};

// Three times over the seats, three notifications, each with its serial, count, user and
// machine; names heard on the network are escaped for a service that reads markup.
TEST_F(DesktopNotificationsE2E, EachCrossingIsOneNotification) {
    PrivateBus bus(dir.path(u"bus"_s));
    Recorder recorder(bus, Recorder::Mode::Markup);
    SeatAnnouncerOptions options{&out, notificationOptions(bus.address(), &log)};
    SeatAnnouncer announcer(*store, options);
    int delivered = 0;
    QObject::connect(&announcer.notifications(), &DesktopNotifications::delivered,
                     [&] { ++delivered; });
    const QString serial = u"<b>&1"_s;
    ASSERT_TRUE(store->setSeats(serial, 2, 1));
    start(serial, u"ann"_s, u"pc-1"_s, 10);
    start(serial, u"bob"_s, u"pc-2"_s, 20);
    const auto third = start(serial, u"<b>&"_s, u"pc <3>"_s, 30); // over: 1
    const auto fourth = start(serial, u"dan"_s, u"pc-4"_s, 40);   // further over: said already
    stop(third, 50);
    stop(fourth, 50);
    const auto fifth = start(serial, u"eve"_s, u"pc-5"_s, 60); // at, then over: 2
    stop(fifth, 70);
    ASSERT_TRUE(store->setSeats(serial, 1, 2)); // lowered under the running count: 3
    ASSERT_TRUE(recorder.waitForNotifications(3));
    ASSERT_TRUE(waitUntil([&] { return delivered == 3; }));

    const auto calls = recorder.calls(u"Notify"_s);
    ASSERT_EQ(calls.size(), 3u);
    const QStringList bodies{
        u"3 copies running of 2 seats. The last started by &lt;b&gt;&amp; on pc &lt;3&gt;."_s,
        u"3 copies running of 2 seats. The last started by eve on pc-5."_s,
        u"2 copies running of 1 seat. The last started by bob on pc-2."_s};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        // The summary is plain text to every service.
        EXPECT_EQ(calls[i].value(u"summary"_s).toString(), u"Serial <b>&1 is over its seats"_s);
        EXPECT_EQ(calls[i].value(u"body"_s).toString(), bodies[qsizetype(i)]);
        EXPECT_EQ(calls[i].value(u"appName"_s).toString(), u"CorvaneLicenseMonitor"_s);
        EXPECT_EQ(calls[i].value(u"desktopEntry"_s).toString(), u"io.corvane.LicenseMonitor"_s);
    }
    EXPECT_EQ(out.str(), "[Seats] Serial <b>&1: 3 copies running, 2 seats; the last started by "
                         "<b>& on pc <3>\n"
                         "[Seats] Serial <b>&1: 3 copies running, 2 seats; the last started by "
                         "eve on pc-5\n"
                         "[Seats] Serial <b>&1: 2 copies running, 1 seat; the last started by bob "
                         "on pc-2\n");
    EXPECT_EQ(log.str(), "");
}

// A service that shows bodies as they are gets the text as it is.
TEST_F(DesktopNotificationsE2E, APlainTextServiceGetsTheBodyUnescaped) {
    PrivateBus bus(dir.path(u"bus"_s));
    Recorder recorder(bus, Recorder::Mode::Plain);
    SeatAnnouncer announcer(*store, {&out, notificationOptions(bus.address(), &log)});
    ASSERT_TRUE(store->setSeats(u"P-1"_s, 1, 1));
    start(u"P-1"_s, u"ann"_s, u"pc-1"_s, 10);
    start(u"P-1"_s, u"<b>&"_s, u"a&b"_s, 20);
    ASSERT_TRUE(recorder.waitForNotifications(1));
    EXPECT_EQ(recorder.calls(u"Notify"_s)[0].value(u"body"_s).toString(),
              u"2 copies running of 1 seat. The last started by <b>& on a&b."_s);
}

// Above, at, above again within a second: two notifications.
TEST_F(DesktopNotificationsE2E, AFlappingCountIsTwoNotifications) {
    PrivateBus bus(dir.path(u"bus"_s));
    Recorder recorder(bus, Recorder::Mode::Markup);
    SeatAnnouncer announcer(*store, {&out, notificationOptions(bus.address(), &log)});
    ASSERT_TRUE(store->setSeats(u"F-1"_s, 1, 1));
    start(u"F-1"_s, u"ann"_s, u"pc-1"_s, 100.0);
    const auto second = start(u"F-1"_s, u"bob"_s, u"pc-2"_s, 100.2);
    stop(second, 100.4);
    start(u"F-1"_s, u"cy"_s, u"pc-3"_s, 100.6);
    ASSERT_TRUE(recorder.waitForNotifications(2));
    // Nothing more comes: every announcement was made by now (the changes are settled), and
    // the two made are both through.
    ASSERT_TRUE(waitUntil([&] { return announcer.notifications().pending() == 0; }));
    const auto calls = recorder.calls(u"Notify"_s);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].value(u"body"_s).toString(),
              u"2 copies running of 1 seat. The last started by bob on pc-2."_s);
    EXPECT_EQ(calls[1].value(u"body"_s).toString(),
              u"2 copies running of 1 seat. The last started by cy on pc-3."_s);
    EXPECT_EQ(lineCount(out.str()), 2);
}

// A service that takes calls and never answers: notify() returns at once, the event loop keeps
// turning while the calls are pending, and no more than the bound are ever pending.
TEST_F(DesktopNotificationsE2E, AStalledServiceHoldsNothingUp) {
    PrivateBus bus(dir.path(u"bus"_s));
    Recorder recorder(bus, Recorder::Mode::Stall);
    auto options = notificationOptions(bus.address(), &log);
    options.maxPending = 8;
    options.callTimeoutMs = 10 * 60 * 1000; // longer than the test: the calls stay pending
    DesktopNotifications notifications(options);
    int failed = 0;
    QObject::connect(&notifications, &DesktopNotifications::failed, [&] { ++failed; });

    for (int i = 0; i < 10; ++i)
        notifications.notify(u"Serial S is over its seats"_s, u"call %1"_s.arg(i));
    // Nothing was waited for: the calls are all still pending (or dropped) right here.
    EXPECT_EQ(notifications.pending(), 8);
    EXPECT_EQ(notifications.dropped(), 2);
    EXPECT_EQ(failed, 2);

    // The loop turns while they are pending: a zero timer fires again and again.
    int turns = 0;
    int turnsWhilePending = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++turns;
        if (notifications.pending() == 8)
            ++turnsWhilePending;
    });
    ticker.start();
    // The service really holds the eight (it wrote each as it took it).
    ASSERT_TRUE(recorder.waitForNotifications(8));
    ASSERT_TRUE(waitUntil([&] { return turnsWhilePending >= 100; }));
    ticker.stop();
    EXPECT_EQ(turnsWhilePending, turns);
    EXPECT_EQ(recorder.calls(u"Notify"_s).size(), 8u);
    EXPECT_EQ(notifications.pending(), 8);

    // More are dropped, not queued; the failure was said once.
    notifications.notify(u"Serial S is over its seats"_s, u"call 10"_s);
    EXPECT_EQ(notifications.dropped(), 3);
    EXPECT_EQ(lineCount(log.str()), 1) << log.str();
    EXPECT_NE(log.str().find("[Notifications] desktop notifications are not shown: 8 "
                             "notifications are still waiting for an answer"),
              std::string::npos)
        << log.str();
}

// A bus without the service: nothing waits, the failure is said once, and a service that
// starts later is used.
TEST_F(DesktopNotificationsE2E, NoServiceIsSaidOnceAndALaterOneIsUsed) {
    PrivateBus bus(dir.path(u"bus"_s));
    ASSERT_FALSE(bus.hasOwner(kService));
    DesktopNotifications notifications(notificationOptions(bus.address(), &log));
    int failed = 0;
    int delivered = 0;
    QObject::connect(&notifications, &DesktopNotifications::failed, [&] { ++failed; });
    QObject::connect(&notifications, &DesktopNotifications::delivered, [&] { ++delivered; });
    for (int i = 0; i < 3; ++i)
        notifications.notify(u"S"_s, u"B"_s);
    EXPECT_EQ(notifications.pending(), 3); // returned before any answer
    ASSERT_TRUE(waitUntil([&] { return failed == 3; }));
    notifications.notify(u"S"_s, u"B"_s);
    ASSERT_TRUE(waitUntil([&] { return failed == 4; }));
    EXPECT_EQ(notifications.pending(), 0);
    EXPECT_EQ(lineCount(log.str()), 1) << log.str();
    EXPECT_NE(log.str().find(kService.toStdString()), std::string::npos) << log.str();

    Recorder recorder(bus, Recorder::Mode::Markup);
    notifications.notify(u"Serial S is over its seats"_s, u"later"_s);
    ASSERT_TRUE(recorder.waitForNotifications(1));
    ASSERT_TRUE(waitUntil([&] { return delivered == 1; }));
    EXPECT_EQ(recorder.calls(u"Notify"_s)[0].value(u"body"_s).toString(), u"later"_s);
    EXPECT_EQ(failed, 4);
    EXPECT_EQ(lineCount(log.str()), 1) << log.str();
}

// No bus at all: the same, and a bus that comes later is used.
TEST_F(DesktopNotificationsE2E, NoBusIsSaidOnceAndALaterOneIsUsed) {
    const QString socket = dir.path(u"later-bus"_s);
    DesktopNotifications notifications(notificationOptions(u"unix:path="_s + socket, &log));
    int failed = 0;
    QObject::connect(&notifications, &DesktopNotifications::failed, [&] { ++failed; });
    for (int i = 0; i < 3; ++i)
        notifications.notify(u"S"_s, u"B"_s);
    EXPECT_EQ(notifications.pending(), 3);
    ASSERT_TRUE(waitUntil([&] { return failed == 3; }));
    notifications.notify(u"S"_s, u"B"_s);
    ASSERT_TRUE(waitUntil([&] { return failed == 4; }));
    EXPECT_EQ(lineCount(log.str()), 1) << log.str();
    EXPECT_NE(log.str().find("cannot connect to the bus"), std::string::npos) << log.str();

    PrivateBus bus(socket);
    Recorder recorder(bus, Recorder::Mode::Markup);
    notifications.notify(u"Serial S is over its seats"_s, u"at last"_s);
    ASSERT_TRUE(recorder.waitForNotifications(1));
    EXPECT_EQ(recorder.calls(u"Notify"_s)[0].value(u"body"_s).toString(), u"at last"_s);
}

} // namespace

CORVANE_QT_TEST_MAIN()
