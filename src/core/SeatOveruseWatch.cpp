/*
 * Keeps, per serial number, a sorted list of the open runs and signals when a list grows beyond
 * the serial's seats. Store signals update the lists at once or mark them for a full recount, and
 * note the serials touched. One queued settle() then does the due recount, compares each touched
 * serial with its seats and emits the crossings.
 */
#include "core/SeatOveruseWatch.h"

#include "core/ModelContainer.h"

#include <algorithm>

namespace corvane {

namespace {

// The store takes canonically equivalent serial numbers as one; so does the count.
QString serialKey(const QString &serialNumber) {
    return serialNumber.normalized(QString::NormalizationForm_C);
}

// Where this very event stands among runs sorted by start, or the end.
std::vector<EventPtr>::iterator positionIn(std::vector<EventPtr> &runs, const LicenseEvent &event) {
    // Several runs may share a start, so the binary search only finds the first of them and the
    // loop then looks for the same object. It relies on start() being what it was when the run was
    // inserted.
    auto it = std::lower_bound(runs.begin(), runs.end(), event.start(),
                               [](const EventPtr &e, Instant value) { return e->start() < value; });
    for (; it != runs.end() && (*it)->start() == event.start(); ++it)
        if (it->get() == &event)
            return it;
    return runs.end();
}

} // namespace

SeatOveruseWatch::SeatOveruseWatch(ModelContainer &store, QObject *parent)
    : QObject(parent)
    , m_store(store) {
    connect(&store, &ModelContainer::eventInserted, this,
            [this](const EventPtr &event, qsizetype) { added(event); });
    connect(&store, &ModelContainer::eventsInserted, this,
            [this](qsizetype index, qsizetype count) {
                const auto &events = m_store.events();
                for (qsizetype i = index; i < index + count; ++i)
                    added(events[static_cast<std::size_t>(i)]);
            });
    connect(&store, &ModelContainer::eventChanged, this,
            [this](const EventPtr &event, qsizetype) { changed(event); });
    // These three changes are not followed run by run; the lists are rebuilt from the store.
    connect(&store, &ModelContainer::emptied, this, &SeatOveruseWatch::recountLater);
    connect(&store, &ModelContainer::replaced, this, &SeatOveruseWatch::recountLater);
    connect(&store, &ModelContainer::runsMerged, this, &SeatOveruseWatch::recountLater);
    connect(&store, &ModelContainer::seatsChanged, this,
            [this](const QString &serialNumber) { touch(serialKey(serialNumber)); });
    // What is running already is counted once whoever listens is connected.
    recountLater();
}

SeatOveruseWatch::~SeatOveruseWatch() = default;

int SeatOveruseWatch::running(const QString &serialNumber) const {
    const auto it = m_serials.constFind(serialKey(serialNumber));
    return it == m_serials.constEnd() ? 0 : static_cast<int>(it->open.size());
}

void SeatOveruseWatch::added(const EventPtr &event) {
    // A due recount reads every open run from the store, so adding this one now would be wasted.
    if (m_recountDue || !event->isOpen())
        return;
    const QString key = serialKey(event->serialNumber());
    auto &runs = m_serials[key].open;
    // upper_bound places a run after those with an equal start, so the back of the list is the run
    // that started last and, among equals, came last.
    runs.insert(
        std::upper_bound(runs.begin(), runs.end(), event->start(),
                         [](Instant value, const EventPtr &e) { return value < e->start(); }),
        event);
    touch(key);
}

// A run stopped, stopped again later, or was given back open.
void SeatOveruseWatch::changed(const EventPtr &event) {
    if (m_recountDue)
        return;
    const QString key = serialKey(event->serialNumber());
    const auto serial = m_serials.find(key);
    // Whether the run is listed already decides what to do: a run stopped a second time is not
    // removed twice, and one given back open is not added twice.
    const bool counted =
        serial != m_serials.end() && positionIn(serial->open, *event) != serial->open.end();
    if (event->isOpen() && !counted) {
        added(event);
    } else if (!event->isOpen() && counted) {
        serial->open.erase(positionIn(serial->open, *event));
        touch(key);
    }
}

void SeatOveruseWatch::recountLater() {
    m_recountDue = true;
    touch({});
}

void SeatOveruseWatch::touch(const QString &key) {
    // recountLater() passes a null key: no single serial is meant, only a settle is wanted.
    if (!key.isNull())
        m_touched.insert(key);
    // However many changes come in one turn, a single settle is queued for them.
    if (m_settleQueued)
        return;
    m_settleQueued = true;
    QMetaObject::invokeMethod(this, &SeatOveruseWatch::settle, Qt::QueuedConnection);
}

void SeatOveruseWatch::recount() {
    m_recountDue = false;
    // Only the runs are cleared. The over flag stays, so a serial announced before is not
    // announced again by a recount, and touching every known key also compares serials that have
    // no open run left.
    for (auto it = m_serials.begin(); it != m_serials.end(); ++it) {
        it->open.clear();
        m_touched.insert(it.key());
    }
    // events() is ascending by start, equal starts as stored: each serial's runs come sorted.
    for (const EventPtr &event : m_store.events()) {
        if (!event->isOpen())
            continue;
        const QString key = serialKey(event->serialNumber());
        m_serials[key].open.push_back(event);
        m_touched.insert(key);
    }
}

void SeatOveruseWatch::settle() {
    // Reset first, so a change made by a listener during the signals below queues a new settle.
    m_settleQueued = false;
    if (m_recountDue)
        recount();
    QList<QString> keys = m_touched.values();
    m_touched.clear();
    // The set has no fixed order; sorting makes crossings found together come out by serial
    // number.
    std::sort(keys.begin(), keys.end());
    std::vector<SeatOveruse> crossings;
    for (const QString &key : keys) {
        const auto serial = m_serials.find(key);
        if (serial == m_serials.end())
            continue; // seats of a serial with nothing running
        const auto seats = m_store.seats(key);
        const int running = static_cast<int>(serial->open.size());
        const bool over = seats && running > *seats;
        // Only the step from not over to over counts. With 5 seats, going from 5 to 6 copies is a
        // crossing, 7 is not, and after a settle at 5 the next 6 is one again.
        if (over && !serial->over) {
            const LicenseEvent &last = *serial->open.back();
            crossings.push_back({key, running, *seats, last.user(), last.machine()});
        }
        serial->over = over;
        // A serial with nothing running and not over is armed: nothing of it need be kept.
        if (!over && serial->open.empty())
            m_serials.erase(serial);
    }
    // Emitted after the loop because a listener may call settle() or change the store, which could
    // alter m_serials while an iterator into it is in use.
    for (const auto &crossing : crossings)
        Q_EMIT overSeats(crossing);
}

} // namespace corvane
