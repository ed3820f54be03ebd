/*
 * Turns each crossing that the seat watch signals into text and puts it out twice, as a flushed
 * line on a stream and as a desktop notification. The text functions share two helpers, one for
 * the counts and one for who started the last run, and work from the SeatOveruse alone.
 */
#include "core/SeatAnnouncer.h"

#include <iostream>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

// One line stays one line whatever a name carries.
QString oneLine(const QString &text) {
    QString line = text;
    for (QChar &c : line)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = u' ';
    return line;
}

// The pattern holds %1 for the copies and %2 for the seats. With 6 running and 5 seats, "%1 copies
// running, %2" gives "6 copies running, 5 seats"; with one seat it ends in "1 seat".
QString copiesAndSeats(const SeatOveruse &o, const char *pattern) {
    // More running than at least one seat: always "copies".
    return QObject::tr(pattern).arg(o.running).arg(
        o.seats == 1 ? QObject::tr("1 seat") : QObject::tr("%1 seats").arg(o.seats));
}

// "by alice on pc-7", leaving out what the instance name did not carry.
QString startedBy(const SeatOveruse &o) {
    // Both names go in with one arg() call, so a user name that itself contains "%2" is not filled
    // with the machine.
    if (!o.user.isEmpty() && !o.machine.isEmpty())
        return QObject::tr("the last started by %1 on %2").arg(o.user, o.machine);
    if (!o.user.isEmpty())
        return QObject::tr("the last started by %1").arg(o.user);
    if (!o.machine.isEmpty())
        return QObject::tr("the last started on %1").arg(o.machine);
    return {};
}

} // namespace

QString seatOveruseLine(const SeatOveruse &o) {
    QString line = u"[Seats] "_s + QObject::tr("Serial %1: ").arg(o.serialNumber) +
                   copiesAndSeats(o, "%1 copies running, %2");
    if (const QString who = startedBy(o); !who.isEmpty())
        line += u"; "_s + who;
    // Cleaning the finished line covers the serial number, the user and the machine together.
    return oneLine(line);
}

QString seatOveruseSummary(const SeatOveruse &o) {
    return QObject::tr("Serial %1 is over its seats").arg(o.serialNumber);
}

QString seatOveruseBody(const SeatOveruse &o) {
    QString body = copiesAndSeats(o, "%1 copies running of %2.");
    if (QString who = startedBy(o); !who.isEmpty()) {
        // In the body this part is a sentence of its own, while in the line it follows a
        // semicolon. The check above ensures there is a first letter.
        who[0] = who[0].toUpper();
        body += u' ' + who + u'.';
    }
    return body;
}

SeatAnnouncer::SeatAnnouncer(ModelContainer &store, SeatAnnouncerOptions options, QObject *parent)
    : QObject(parent)
    , m_out(options.out ? options.out : &std::cout)
    , m_watch(store)
    , m_notifications(std::move(options.notifications)) {
    // The watch queues its first count for the event loop, so connecting after its construction
    // misses no crossing.
    connect(&m_watch, &SeatOveruseWatch::overSeats, this, &SeatAnnouncer::announce);
}

SeatAnnouncer::~SeatAnnouncer() = default;

void SeatAnnouncer::announce(const SeatOveruse &overuse) {
    *m_out << seatOveruseLine(overuse).toStdString() << '\n' << std::flush;
    m_notifications.notify(seatOveruseSummary(overuse), seatOveruseBody(overuse));
}

} // namespace corvane
