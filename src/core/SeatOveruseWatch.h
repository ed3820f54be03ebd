#pragma once

#include "core/LicenseEvent.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <vector>

namespace corvane {

class ModelContainer;

// A serial number that went over its seats: more copies running than the team owns.
struct SeatOveruse {
    QString serialNumber; // composed form
    int running = 0;
    int seats = 0;
    // Who started the run that started last of those still open.
    QString user;
    QString machine;

    friend bool operator==(const SeatOveruse &, const SeatOveruse &) = default;
};

// Says once each time a serial number goes over its seats. The open runs of the store are the
// copies running now (with a shared history, the team's), counted per serial number as the
// store changes; a recount follows only the changes that say "read everything again".
//
// The count is compared with the seats once the store's change is complete (on the next turn
// of the event loop), not in the middle of it: a shared history's batch may add a run before it
// removes the duplicate of that run, and a copy that leaves while another comes at the same
// instant does not bring the count down in between. A serial that goes back to its seats or
// under is armed again; one whose seats are cleared has none to go over.
class SeatOveruseWatch final : public QObject {
    Q_OBJECT
public:
    explicit SeatOveruseWatch(ModelContainer &store, QObject *parent = nullptr);
    ~SeatOveruseWatch() override;
    Q_DISABLE_COPY_MOVE(SeatOveruseWatch)

    // The open runs of the serial number counted so far.
    int running(const QString &serialNumber) const;
    // Compares what changed now instead of on the next turn of the event loop.
    void settle();

Q_SIGNALS:
    // The serial number went over its seats: from at most its seats to more (or its seats were
    // set, or lowered, under the copies running, or it was over when first counted).
    void overSeats(const corvane::SeatOveruse &overuse);

private:
    struct Serial {
        std::vector<EventPtr> open; // ascending by start; equal starts as they came
        bool over = false;
    };

    void added(const EventPtr &event);
    void changed(const EventPtr &event);
    void recountLater();
    void touch(const QString &key);
    void recount();

    ModelContainer &m_store;
    QHash<QString, Serial> m_serials;
    QSet<QString> m_touched;
    bool m_recountDue = true;
    bool m_settleQueued = false;
};

} // namespace corvane
