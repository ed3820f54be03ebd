#pragma once

#include "core/LicenseEvent.h"

#include <QObject>
#include <QString>
#include <map>
#include <memory>
#include <span>
#include <tuple>
#include <unordered_set>
#include <vector>

struct sqlite3;

namespace corvane {

class Database;

// The event store: one SQLite file, every record held in memory as one shared object
// (the identity map), and the main context's pending changes, written by save() in one
// transaction. Everything runs on the main thread.
class ModelContainer final : public QObject {
    Q_OBJECT
public:
    struct Options {
        // How long a save waits for another connection's write lock before it fails. The
        // store is used on the main thread, so it never waits: a locked file fails the save
        // at once and the changes stay pending for the next one.
        int busyTimeoutMs = 0;
        // Whether a save waits for the disk to confirm (fsync) before it returns. Only
        // benchmarks that measure the work apart from the disk switch it off.
        bool flushToDisk = true;
    };

    // Opens or creates the store at path. On failure returns null and sets *error; a file
    // that cannot be opened is left exactly as it was.
    static std::unique_ptr<ModelContainer> open(const QString &path, QString *error);
    static std::unique_ptr<ModelContainer> open(const QString &path, QString *error,
                                                const Options &options);
    ~ModelContainer() override;
    Q_DISABLE_COPY_MOVE(ModelContainer)

    // --- the main context ---------------------------------------------------------------
    // The event belongs to the store from now on; finds see it at once, save makes it durable.
    void insert(const EventPtr &event);
    // Closes (or closes again, later) an event of this store.
    void setStop(const EventPtr &event, Instant stop);
    // Writes every pending change in one transaction. On failure the changes stay pending,
    // *error says why, and a later save writes them.
    bool save(QString *error = nullptr);
    // Removes every event (pending inserts too); the next save makes it durable.
    bool deleteAll(QString *error = nullptr);
    bool hasChanges() const;

    // The open event with exactly these values (case-sensitive) and the earliest start, or
    // null. Sees pending inserts. O(log n) in the number of open events.
    EventPtr findOpenEvent(const QString &serialNumber, const QString &user,
                           const QString &machine) const;

    // --- reading --------------------------------------------------------------------------
    // Every event, ascending by start; events with equal starts keep the order they were
    // stored in.
    const std::vector<EventPtr> &events() const { return m_events; }
    // The events of one serial number (canonically equivalent text, case-sensitive),
    // ascending by start.
    std::span<const EventPtr> eventsOfSerial(const QString &serialNumber) const;
    // Every serial number that has events (in composed form), in plain code-unit order.
    std::vector<QString> serialNumbers() const;

Q_SIGNALS:
    // An event entered events() at index.
    void eventInserted(const corvane::EventPtr &event, qsizetype index);
    // The stop of the event at index in events() changed.
    void eventChanged(const corvane::EventPtr &event, qsizetype index);
    // events() was emptied.
    void eventsReset();

private:
    ModelContainer(std::unique_ptr<Database> db, std::vector<EventPtr> events);
    qsizetype indexOf(const LicenseEvent &event) const;

    using OpenKey = std::tuple<QString, QString, QString>; // serial, user, machine

    std::unique_ptr<Database> m_db;
    std::vector<EventPtr> m_events;
    std::map<QString, std::vector<EventPtr>> m_bySerial;
    std::map<OpenKey, std::vector<EventPtr>> m_open; // each list ascending by start
    std::vector<EventPtr> m_pendingInserts;
    std::vector<EventPtr> m_pendingStops;
    std::unordered_set<const LicenseEvent *> m_pendingStopSet;
    bool m_pendingDeleteAll = false;
};

} // namespace corvane
