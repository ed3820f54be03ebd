// A desktop notification service for tests: owns org.freedesktop.Notifications on the bus at
// --address and writes each call it takes as one line of JSON on standard output, flushed at
// once. With --stall it takes Notify calls and never answers them; with --plain it does not read
// markup in bodies.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// QJsonDocument escapes newlines inside strings, so a body of several lines still makes exactly
// one line of output. Standard output is normally block-buffered on a pipe, so without the flush a
// waiting reader could see nothing until the buffer filled.
void write(const QJsonObject &call) {
    const QByteArray line = QJsonDocument(call).toJson(QJsonDocument::Compact);
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// QtDBus exports the slots under the interface name given in Q_CLASSINFO. Without it the name
// would be derived from the class, and calls addressed to org.freedesktop.Notifications would not
// match.
class Recorder final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    Recorder(bool stall, bool plain)
        : m_stall(stall)
        , m_plain(plain) {}

public Q_SLOTS:
    QStringList GetCapabilities() {
        write({{u"call"_s, u"GetCapabilities"_s}});
        if (m_plain)
            return {u"body"_s};
        return {u"body"_s, u"body-markup"_s};
    }

    // The return value is the first value of the D-Bus reply and the reference parameters follow
    // in declared order, so reordering them changes the reply.
    QString GetServerInformation(QString &vendor, QString &version, QString &protocolVersion) {
        write({{u"call"_s, u"GetServerInformation"_s}});
        vendor = u"Corvane tests"_s;
        version = u"1"_s;
        protocolVersion = u"1.2"_s;
        return u"notification-recorder"_s;
    }

    // The trailing QDBusMessage is filled in by QtDBus and is not part of the D-Bus signature,
    // which stays susssasa{sv}i. Of the hints only desktop-entry is recorded, as an empty string
    // when absent.
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon,
                const QString &summary, const QString &body, const QStringList &actions,
                const QVariantMap &hints, int expireTimeout, const QDBusMessage &message) {
        write({{u"call"_s, u"Notify"_s},
               {u"appName"_s, appName},
               {u"replacesId"_s, qint64(replacesId)},
               {u"appIcon"_s, appIcon},
               {u"summary"_s, summary},
               {u"body"_s, body},
               {u"actions"_s, QJsonArray::fromStringList(actions)},
               {u"desktopEntry"_s, hints.value(u"desktop-entry"_s).toString()},
               {u"expireTimeout"_s, expireTimeout}});
        // The call is already written by now, so a stalled one is recorded too. The delayed reply
        // keeps QtDBus from sending the 0 returned here.
        if (m_stall) {
            // Held, never answered: the caller's call stays pending.
            message.setDelayedReply(true);
            m_held.append(message);
            return 0;
        }
        // Incremented before use, so the first id is 1 and 0 is not the first id handed out.
        return ++m_lastId;
    }

    void CloseNotification(uint id) {
        // A uint can exceed the range of int, so it is widened to qint64: 4294967295 stays
        // positive in the JSON.
        write({{u"call"_s, u"CloseNotification"_s}, {u"id"_s, qint64(id)}});
    }

private:
    bool m_stall;
    bool m_plain;
    uint m_lastId = 0;
    QList<QDBusMessage> m_held;
};

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const qsizetype at = args.indexOf(u"--address"_s);
    // With --address as the last argument, at + 1 equals args.size() and there is no bus to read.
    if (at < 0 || at + 1 >= args.size()) {
        std::fprintf(stderr, "usage: notification_recorder --address BUS [--stall] [--plain]\n");
        return 2;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(args[at + 1], u"recorder"_s);
    if (!bus.isConnected()) {
        std::fprintf(stderr, "cannot connect: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    Recorder recorder(args.contains(u"--stall"_s), args.contains(u"--plain"_s));
    // The object is registered before the name, so a client that calls as soon as the name appears
    // finds it there.
    if (!bus.registerObject(u"/org/freedesktop/Notifications"_s, &recorder,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(u"org.freedesktop.Notifications"_s)) {
        std::fprintf(stderr, "cannot own the name: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    return QCoreApplication::exec();
}

#include "notification_recorder.moc"
