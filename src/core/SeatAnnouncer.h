#pragma once

#include "core/SeatOveruseWatch.h"
#include "platform/dbus/DesktopNotifications.h"

#include <QObject>
#include <QString>
#include <iosfwd>

namespace corvane {

class ModelContainer;

// The texts of one announcement. Serial numbers, users and machines come from instance names
// heard on the network: they are plain text, and stay so (the notification escapes them where
// the service reads markup; the line on standard output loses only control characters).
QString seatOveruseLine(const SeatOveruse &overuse);    // "[Seats] Serial ABC-1: 6 copies …"
QString seatOveruseSummary(const SeatOveruse &overuse); // "Serial ABC-1 is over its seats"
QString seatOveruseBody(const SeatOveruse &overuse);    // "6 copies running of 5 seats. …"

struct SeatAnnouncerOptions {
    // Where the lines go; standard output when null.
    std::ostream *out = nullptr;
    DesktopNotificationsOptions notifications;
};

// Announces each time a serial number goes over its seats: one line on standard output and a
// desktop notification.
class SeatAnnouncer final : public QObject {
    Q_OBJECT
public:
    SeatAnnouncer(ModelContainer &store, SeatAnnouncerOptions options, QObject *parent = nullptr);
    ~SeatAnnouncer() override;
    Q_DISABLE_COPY_MOVE(SeatAnnouncer)

    SeatOveruseWatch &watch() { return m_watch; }
    DesktopNotifications &notifications() { return m_notifications; }

private:
    void announce(const SeatOveruse &overuse);

    std::ostream *m_out;
    SeatOveruseWatch m_watch;
    DesktopNotifications m_notifications;
};

} // namespace corvane
