#include "core/EventIndex.h"

#include <algorithm>

namespace corvane {

namespace {

QString serialKey(const QString &serialNumber) {
    return serialNumber.normalized(QString::NormalizationForm_C);
}

bool startsBefore(const EventPtr &a, const EventPtr &b) {
    return a->start() < b->start();
}

// Where an event with this start goes: after every event that starts at or before it.
auto insertionPoint(std::vector<EventPtr> &list, Instant start) {
    return std::upper_bound(list.begin(), list.end(), start,
                            [](Instant value, const EventPtr &e) { return value < e->start(); });
}

// Where this very event stands in a list sorted by start, or the list's end.
template <typename List> auto positionIn(List &list, const LicenseEvent &event) {
    auto it = std::lower_bound(list.begin(), list.end(), event.start(),
                               [](const EventPtr &e, Instant value) { return e->start() < value; });
    for (; it != list.end() && (*it)->start() == event.start(); ++it)
        if (it->get() == &event)
            return it;
    return list.end();
}

void insertSorted(std::vector<EventPtr> &list, const EventPtr &event) {
    list.insert(insertionPoint(list, event->start()), event);
}

// Merges the sorted tail from `from` on into the sorted list before it; earlier elements
// stay first among equal starts. Events mostly arrive in start order, so the tail usually
// just follows and nothing moves.
void mergeTail(std::vector<EventPtr> &list, std::size_t from) {
    if (from == 0 || from >= list.size() || !startsBefore(list[from], list[from - 1]))
        return;
    std::inplace_merge(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(from), list.end(),
                       startsBefore);
}

// Events read or received together share their strings, so each distinct serial is put in
// canonical form once.
class SerialLists {
public:
    explicit SerialLists(std::map<QString, std::vector<EventPtr>> &bySerial)
        : m_bySerial(bySerial) {}

    std::vector<EventPtr> &of(const QString &serialNumber) {
        auto *&list = m_byText[serialNumber.constData()];
        if (!list)
            list = &m_bySerial[serialKey(serialNumber)];
        return *list;
    }

private:
    std::map<QString, std::vector<EventPtr>> &m_bySerial;
    QHash<const QChar *, std::vector<EventPtr> *> m_byText;
};

} // namespace

EventIndex::EventIndex(std::vector<EventPtr> events)
    : m_byStart(std::move(events)) {
    // Rows are stored in the order they were recorded, which is nearly always start order.
    if (!std::is_sorted(m_byStart.begin(), m_byStart.end(), startsBefore))
        std::stable_sort(m_byStart.begin(), m_byStart.end(), startsBefore);
    SerialLists serials(m_bySerial);
    for (const auto &event : m_byStart) {
        serials.of(event->serialNumber()).push_back(event);
        if (event->isOpen())
            m_open[openKeyOf(*event)].push_back(event);
    }
}

std::span<const EventPtr> EventIndex::ofSerial(const QString &serialNumber) const {
    const auto it = m_bySerial.find(serialKey(serialNumber));
    if (it == m_bySerial.end())
        return {};
    return it->second;
}

std::vector<QString> EventIndex::serials() const {
    std::vector<QString> serials;
    serials.reserve(m_bySerial.size());
    for (const auto &[serial, events] : m_bySerial)
        serials.push_back(serial);
    return serials;
}

EventPtr EventIndex::findOpen(const QString &serialNumber, const QString &user,
                              const QString &machine) const {
    const auto it = m_open.find(OpenKey{serialNumber, user, machine});
    if (it == m_open.end() || it->second.empty())
        return nullptr;
    return it->second.front();
}

qsizetype EventIndex::indexOf(const LicenseEvent &event) const {
    const auto it = positionIn(m_byStart, event);
    return it == m_byStart.end() ? -1 : it - m_byStart.begin();
}

qsizetype EventIndex::insertionIndex(Instant start) const {
    return std::upper_bound(m_byStart.begin(), m_byStart.end(), start,
                            [](Instant value, const EventPtr &e) { return value < e->start(); }) -
           m_byStart.begin();
}

void EventIndex::indexIds() {
    if (m_idsIndexed)
        return;
    m_byId.reserve(m_byStart.size());
    for (const auto &event : m_byStart)
        m_byId.insert(event->id(), event.get());
    m_idsIndexed = true;
}

bool EventIndex::hasRoomFor(std::size_t more) const {
    const std::size_t wanted = m_byStart.size() + more;
    return m_byStart.capacity() >= wanted && (!m_idsIndexed || m_byId.hasRoomFor(more));
}

// One index (or one shard of the id index) at a time, so that each growth is a step of its
// own.
void EventIndex::makeRoomFor(std::size_t more) {
    const std::size_t wanted = m_byStart.size() + more;
    if (m_byStart.capacity() < wanted)
        m_byStart.reserve(std::max(wanted, 2 * m_byStart.capacity()));
    else if (m_idsIndexed)
        m_byId.growOneShardFor(more);
}

qsizetype EventIndex::insert(const EventPtr &event) {
    const auto at = insertionPoint(m_byStart, event->start());
    const auto index = static_cast<qsizetype>(at - m_byStart.begin());
    m_byStart.insert(at, event);
    insertSorted(m_bySerial[serialKey(event->serialNumber())], event);
    if (event->isOpen())
        addToOpen(event);
    if (m_idsIndexed)
        m_byId.insert(event->id(), event.get());
    return index;
}

void EventIndex::insertMany(std::vector<EventPtr> events) {
    if (events.empty())
        return;
    std::stable_sort(events.begin(), events.end(), startsBefore);
    const std::size_t from = m_byStart.size();
    m_byStart.insert(m_byStart.end(), events.begin(), events.end());
    mergeTail(m_byStart, from);

    // The new events are sorted, so a serial's list can only fall out of order at its first
    // new event: from there on its tail is merged in.
    SerialLists serials(m_bySerial);
    std::vector<std::pair<std::vector<EventPtr> *, std::size_t>> unordered;
    for (const auto &event : events) {
        auto &list = serials.of(event->serialNumber());
        if (!list.empty() && event->start() < list.back()->start())
            unordered.emplace_back(&list, list.size());
        list.push_back(event);
        if (event->isOpen())
            addToOpen(event);
        if (m_idsIndexed)
            m_byId.insert(event->id(), event.get());
    }
    for (const auto &[list, size] : unordered)
        mergeTail(*list, size);
}

qsizetype EventIndex::stop(LicenseEvent &event, Instant stop) {
    forgetOpen(event);
    // Merged stops too: a monitor whose clock stepped back may have written one before its start.
    event.m_stop = std::max(stop, event.start());
    return indexOf(event);
}

qsizetype EventIndex::reopen(const EventPtr &event) {
    const qsizetype index = indexOf(*event);
    if (index < 0 || event->isOpen())
        return index;
    event->m_stop = LicenseEvent::kOpen;
    addToOpen(event);
    return index;
}

std::size_t EventIndex::eraseStartedBefore(Instant at) {
    const auto gone = [at](const EventPtr &event) { return event->start() < at; };
    // Every list is sorted by start: the events that go are a prefix of each.
    const auto keepFrom = std::partition_point(m_byStart.begin(), m_byStart.end(), gone);
    const auto count = static_cast<std::size_t>(keepFrom - m_byStart.begin());
    if (count == 0)
        return 0;
    if (m_idsIndexed)
        for (auto it = m_byStart.begin(); it != keepFrom; ++it)
            m_byId.remove((*it)->id());
    m_byStart.erase(m_byStart.begin(), keepFrom);
    const auto erasePrefixes = [&](auto &lists) {
        for (auto it = lists.begin(); it != lists.end();) {
            auto &list = it->second;
            list.erase(list.begin(), std::partition_point(list.begin(), list.end(), gone));
            it = list.empty() ? lists.erase(it) : std::next(it);
        }
    };
    erasePrefixes(m_bySerial);
    erasePrefixes(m_open);
    return count;
}

void EventIndex::erase(std::span<const EventPtr> events) {
    for (const auto &event : events) {
        const auto at = positionIn(m_byStart, *event);
        if (at == m_byStart.end())
            continue;
        m_byStart.erase(at);
        forgetOpen(*event);
        if (auto it = m_bySerial.find(serialKey(event->serialNumber())); it != m_bySerial.end()) {
            if (const auto in = positionIn(it->second, *event); in != it->second.end())
                it->second.erase(in);
            if (it->second.empty())
                m_bySerial.erase(it);
        }
        if (m_idsIndexed)
            m_byId.remove(event->id());
    }
}

void EventIndex::clear() {
    m_byStart.clear();
    m_bySerial.clear();
    m_open.clear();
    m_byId.clear();
}

EventIndex::OpenKey EventIndex::openKeyOf(const LicenseEvent &event) {
    return {event.serialNumber(), event.user(), event.machine()};
}

void EventIndex::addToOpen(const EventPtr &event) {
    insertSorted(m_open[openKeyOf(*event)], event);
}

void EventIndex::forgetOpen(const LicenseEvent &event) {
    if (!event.isOpen())
        return;
    if (auto it = m_open.find(openKeyOf(event)); it != m_open.end()) {
        std::erase_if(it->second, [&](const EventPtr &e) { return e.get() == &event; });
        if (it->second.empty())
            m_open.erase(it);
    }
}

} // namespace corvane
