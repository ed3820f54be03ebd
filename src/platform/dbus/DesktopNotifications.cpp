/*
 * Sends desktop notifications over D-Bus without blocking the caller. notify() puts each
 * notification in a queue, and a state machine decides what happens next: connect to the bus, ask
 * the service for its capabilities, then send the queue. While either step is under way, further
 * notifications only join the queue. A failure in either step empties the queue with errors and
 * goes back to Unconnected, so the next notify() starts another attempt.
 */
#include "platform/dbus/DesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QThread>
#include <QVariantMap>
#include <iostream>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

const QString kService = u"org.freedesktop.Notifications"_s;
const QString kPath = u"/org/freedesktop/Notifications"_s;
const QString kInterface = u"org.freedesktop.Notifications"_s;

} // namespace

DesktopNotifications::DesktopNotifications(DesktopNotificationsOptions options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options)) {}

DesktopNotifications::~DesktopNotifications() {
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
}

// One pass over the input, so the & that begins an inserted entity is not itself escaped again, as
// could happen with a chain of replacements.
QString DesktopNotifications::markupEscaped(const QString &plain) {
    QString escaped;
    escaped.reserve(plain.size());
    for (const QChar c : plain) {
        if (c == u'&')
            escaped += u"&amp;"_s;
        else if (c == u'<')
            escaped += u"&lt;"_s;
        else if (c == u'>')
            escaped += u"&gt;"_s;
        else
            escaped += c;
    }
    return escaped;
}

void DesktopNotifications::notify(const QString &summary, const QString &body) {
    // Sent and queued notifications count together. With the default limit of 8, a ninth is
    // dropped while eight have no answer.
    if (pending() >= m_options.maxPending) {
        ++m_dropped;
        fail(tr("%1 notifications are still waiting for an answer; later ones are dropped")
                 .arg(pending()));
        return;
    }
    // Queued before the state is looked at, so the Ready path too sends from the front of the
    // queue and the order of the calls is kept.
    m_waiting.push_back({summary, body});
    switch (m_state) {
    case State::Connecting:
    case State::AskingCapabilities:
        break; // sent once the service is known
    case State::Ready:
        // Ready is not reset when the bus goes away, so the connection itself is asked; if it is
        // gone, the fallthrough connects anew.
        if (QDBusConnection(m_connectionName).isConnected()) {
            flushWaiting();
            break;
        }
        [[fallthrough]];
    case State::Unconnected:
        // The bus stays while it is connected; the service is asked again, as it may have
        // changed (or come) since.
        if (!m_connectionName.isEmpty() && QDBusConnection(m_connectionName).isConnected()) {
            askCapabilities();
        } else {
            if (!m_connectionName.isEmpty())
                QDBusConnection::disconnectFromBus(m_connectionName);
            m_connectionName.clear();
            connectBus();
        }
        break;
    }
}

void DesktopNotifications::connectBus() {
    // Set before the thread starts, so that a notify() arriving meanwhile queues instead of
    // starting a second connection.
    m_state = State::Connecting;
    // A name of its own per attempt: a failed connection is never handed out again.
    static int attempts = 0;
    const QString name = u"corvane-notifications-%1"_s.arg(++attempts);
    const QString address = m_options.busAddress;
    // The thread gets copies of the name and address and never touches this object, which may be
    // destroyed while connecting still blocks.
    QThread *thread = QThread::create([name, address] {
        if (address.isEmpty())
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        else
            QDBusConnection::connectToBus(address, name);
    });
    // The thread ends on its own even when this object is gone by then.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // With this object as the context, the handler runs on its thread rather than the worker's,
    // and is dropped if the object is destroyed first.
    connect(thread, &QThread::finished, this, [this, name] { busConnected(name); });
    thread->start();
}

void DesktopNotifications::busConnected(const QString &name) {
    // Looks up the connection that the worker registered under this name.
    const QDBusConnection bus(name);
    if (!bus.isConnected()) {
        const QString error =
            bus.lastError().isValid() ? bus.lastError().message() : tr("no session bus");
        QDBusConnection::disconnectFromBus(name);
        // Set before the failures are signalled: a slot that calls notify() in response then
        // starts a new attempt instead of queueing for one that has ended.
        m_state = State::Unconnected;
        failWaiting(tr("cannot connect to the bus: %1").arg(error));
        return;
    }
    m_connectionName = name;
    askCapabilities();
}

void DesktopNotifications::askCapabilities() {
    m_state = State::AskingCapabilities;
    const auto message =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, u"GetCapabilities"_s);
    // The watcher is a child of this object, so an answer that comes after destruction finds no
    // handler to run.
    auto *watcher = new QDBusPendingCallWatcher(
        QDBusConnection(m_connectionName).asyncCall(message, m_options.callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *call) {
                call->deleteLater();
                const QDBusPendingReply<QStringList> reply = *call;
                if (reply.isError()) {
                    // A timeout ends here too. The bus connection is kept, so the next notify()
                    // only repeats this question if the bus is still connected.
                    m_state = State::Unconnected;
                    failWaiting(reply.error().message());
                    return;
                }
                // Must be known before the flush, since send() decides by it whether to escape the
                // body.
                m_bodyMarkup = reply.value().contains(u"body-markup"_s);
                m_state = State::Ready;
                flushWaiting();
            });
}

void DesktopNotifications::flushWaiting() {
    while (!m_waiting.empty()) {
        // Taken off the queue before sending: send() counts it as in flight, so pending() ends up
        // unchanged.
        const Waiting next = std::move(m_waiting.front());
        m_waiting.pop_front();
        send(next);
    }
}

void DesktopNotifications::send(const Waiting &notification) {
    auto message = QDBusMessage::createMethodCall(kService, kPath, kInterface, u"Notify"_s);
    QVariantMap hints;
    if (!m_options.desktopEntry.isEmpty())
        hints.insert(u"desktop-entry"_s, m_options.desktopEntry);
    // The D-Bus signature fixes the order and types of these arguments, hence the explicit uint
    // and int. The 0 replaces no earlier notification, and -1 leaves the display time to the
    // service.
    message << m_options.appName << uint(0) << m_options.desktopEntry << notification.summary
            << (m_bodyMarkup ? markupEscaped(notification.body) : notification.body)
            << QStringList() << hints << int(-1);
    // Given back when the call finishes, by answer, error or timeout, so a silent service holds a
    // place for callTimeoutMs at most.
    ++m_inFlight;
    auto *watcher = new QDBusPendingCallWatcher(
        QDBusConnection(m_connectionName).asyncCall(message, m_options.callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *call) {
                call->deleteLater();
                --m_inFlight;
                const QDBusPendingReply<uint> reply = *call;
                // Only Ready is reset. When several calls fail one after another, a later failure
                // must not undo a connection or capability request begun in between.
                if (reply.isError()) {
                    // Whatever answers next time is asked what it reads first.
                    if (m_state == State::Ready)
                        m_state = State::Unconnected;
                    fail(reply.error().message());
                    return;
                }
                m_inOutage = false;
                Q_EMIT delivered(reply.value());
            });
}

void DesktopNotifications::failWaiting(const QString &error) {
    // The count is taken and the queue cleared before any signal goes out, so a notification added
    // by a slot of failed() is not wiped with the old ones.
    const auto count = m_waiting.size();
    m_waiting.clear();
    for (std::size_t i = 0; i < count; ++i)
        fail(error);
}

// Five failures in a row write one line to the log but emit failed() five times.
void DesktopNotifications::fail(const QString &error) {
    if (!m_inOutage) {
        m_inOutage = true;
        report(tr("desktop notifications are not shown: %1").arg(error));
    }
    Q_EMIT failed(error);
}

void DesktopNotifications::report(const QString &line) const {
    std::ostream &out = m_options.log ? *m_options.log : std::cout;
    out << "[Notifications] " << line.toStdString() << '\n' << std::flush;
}

} // namespace corvane
