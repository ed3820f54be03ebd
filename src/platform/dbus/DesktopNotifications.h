#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <deque>
#include <iosfwd>

namespace corvane {

struct DesktopNotificationsOptions {
    // The bus to reach the notification service on; empty: the session bus.
    QString busAddress;
    // Shown by the notification service as the sender.
    QString appName;
    // The icon, and the desktop entry the notification belongs to.
    QString desktopEntry;
    // Notifications sent or waiting for the bus that have no answer yet; more are dropped (and
    // counted) rather than queued behind a service that does not answer.
    int maxPending = 8;
    // How long a call may go unanswered before it counts as failed.
    int callTimeoutMs = 10000;
    // Where failures are reported, one line each; standard output when null.
    std::ostream *log = nullptr;
};

// Desktop notifications through org.freedesktop.Notifications. Nothing here waits: the bus is
// connected on a thread of its own (connecting is a blocking round trip), and every call is
// asynchronous, its answer handled when it comes. A missing bus or service, an error or a
// service that does not answer is reported once (until a notification gets through again)
// and never held against a later notification: each one tries again, so a service that
// starts later is used.
class DesktopNotifications final : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifications(DesktopNotificationsOptions options, QObject *parent = nullptr);
    ~DesktopNotifications() override;
    Q_DISABLE_COPY_MOVE(DesktopNotifications)

    // The body is plain text; it is escaped for services that read the body as markup.
    void notify(const QString &summary, const QString &body);

    // Notifications without an answer yet (sent, or waiting for the bus or the service's
    // capabilities).
    int pending() const { return m_inFlight + static_cast<int>(m_waiting.size()); }
    // Notifications dropped because too many were pending.
    int dropped() const { return m_dropped; }

    // The body with & < > escaped, as servers with "body-markup" read it.
    static QString markupEscaped(const QString &plain);

Q_SIGNALS:
    // The service took a notification and gave it this id.
    void delivered(uint id);
    // A notification did not get through (dropped ones included).
    void failed(const QString &error);

private:
    struct Waiting {
        QString summary;
        QString body;
    };
    enum class State { Unconnected, Connecting, AskingCapabilities, Ready };

    void connectBus();
    void busConnected(const QString &name);
    void askCapabilities();
    void send(const Waiting &notification);
    void flushWaiting();
    void failWaiting(const QString &error);
    void fail(const QString &error);
    void report(const QString &line) const;

    DesktopNotificationsOptions m_options;
    State m_state = State::Unconnected;
    QString m_connectionName;
    bool m_bodyMarkup = false;
    std::deque<Waiting> m_waiting;
    int m_inFlight = 0;
    int m_dropped = 0;
    bool m_inOutage = false;
};

} // namespace corvane
