#pragma once

#include "core/IdIndex.h"
#include "core/LicenseEvent.h"

#include <QHash>
#include <QString>
#include <QUuid>
#include <map>
#include <span>
#include <tuple>
#include <vector>

namespace corvane {

// Every index of the store over one set of events: all of them by start, per serial number,
// the open runs by serial number, user and machine, and (when asked for) by id. An event set
// changes in only three ways: an event enters, a run stops, events leave; each is written
// here once and keeps every index in step.
//
// Starts order everything: equal starts keep the order the events entered in.
class EventIndex final {
public:
    EventIndex() = default;
    // Events as stored, in any order.
    explicit EventIndex(std::vector<EventPtr> events);

    // --- reading ------------------------------------------------------------------------
    const std::vector<EventPtr> &byStart() const { return m_byStart; }
    bool empty() const { return m_byStart.empty(); }
    std::size_t size() const { return m_byStart.size(); }
    // Canonically equivalent serial numbers (composed or decomposed) are one serial number.
    std::span<const EventPtr> ofSerial(const QString &serialNumber) const;
    // In composed form, in plain code-unit order.
    std::vector<QString> serials() const;
    // The open run with exactly these values and the earliest start, or null.
    EventPtr findOpen(const QString &serialNumber, const QString &user,
                      const QString &machine) const;
    // Where the event is in byStart(), or -1 when it is not in this set.
    qsizetype indexOf(const LicenseEvent &event) const;
    // Where an event with this start would enter byStart(): after all that start at or before.
    qsizetype insertionIndex(Instant start) const;

    // The id index costs memory, so it is kept only once asked for (the shared history needs
    // it); from then on it follows every change.
    void indexIds();
    bool indexesIds() const { return m_idsIndexed; }
    // Only while ids are indexed; null when unknown.
    LicenseEvent *find(const QUuid &id) const { return m_byId.find(id); }

    // Whether `more` events enter without any index growing. Growing one (the id index is
    // hashed again as a whole) costs as much as taking in many events, so a caller that works
    // in short steps makes each growth a step of its own (makeRoomFor() until there is room).
    bool hasRoomFor(std::size_t more) const;
    void makeRoomFor(std::size_t more);

    // --- changing -----------------------------------------------------------------------
    // Returns the event's position in byStart().
    qsizetype insert(const EventPtr &event);
    // Many events at once, in any order: one merge of sorted runs instead of one move of
    // the tail per event.
    void insertMany(std::vector<EventPtr> events);
    // Gives the event its stop, open or not; returns its position in byStart() (-1 for an
    // event that is not in this set).
    qsizetype stop(LicenseEvent &event, Instant stop);
    // Takes the event's stop away: it is open again. Returns its position as stop() does.
    qsizetype reopen(const EventPtr &event);
    // Every event that started before `at` leaves; returns how many did.
    std::size_t eraseStartedBefore(Instant at);
    // These events leave (those of this set; a few, each found by its start).
    void erase(std::span<const EventPtr> events);
    void clear();

private:
    using OpenKey = std::tuple<QString, QString, QString>; // serial, user, machine

    static OpenKey openKeyOf(const LicenseEvent &event);
    void addToOpen(const EventPtr &event);
    void forgetOpen(const LicenseEvent &event);

    std::vector<EventPtr> m_byStart;
    std::map<QString, std::vector<EventPtr>> m_bySerial;
    std::map<OpenKey, std::vector<EventPtr>> m_open;
    IdIndex m_byId;
    bool m_idsIndexed = false;
};

} // namespace corvane
