#pragma once

#include "core/LicenseEvent.h"
#include "core/MirrorRecords.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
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
    // Removes every event (pending inserts too); the next save makes it durable. `at` is the
    // instant of the reset (now when not given): the shared history removes what started
    // before it.
    bool deleteAll(QString *error = nullptr, std::optional<Instant> at = std::nullopt);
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

    // --- the shared history -----------------------------------------------------------
    // From now on every save also notes, in the same transaction, which events the shared
    // history has still to receive, so a crash loses none. Without a mirror it is never
    // called and nothing of it is written.
    bool enableMirrorJournal(QString *error = nullptr);
    bool isMirrorJournalEnabled() const { return m_journalEnabled; }
    // Whether a shared history is configured for this store (reached or not).
    bool isMirrored() const { return m_mirrored; }
    void setMirrored(bool mirrored) { m_mirrored = mirrored; }
    MirrorCursor mirrorCursor() const { return m_cursor; }
    // Follows another shared history (another database or account): nothing of it is known
    // yet, and every event here is queued to be sent.
    bool attachMirror(const QByteArray &mirrorKey, QString *error = nullptr);
    // The oldest saved changes not yet received by the shared history, with their state now.
    std::vector<OutgoingChange> outgoingChanges(std::size_t limit, QString *error = nullptr);
    // The shared history has these changes; those that changed again since stay queued.
    // Noted in memory at once (they are not read again) and in the file with the next save or
    // writeAcknowledgements().
    void acknowledgeChanges(std::span<const OutgoingChange> changes);
    bool writeAcknowledgements(QString *error = nullptr);
    bool acknowledgeReset(Instant at, QString *error = nullptr);
    // Merges events of the shared history: unknown ones are added, a later stop replaces an
    // earlier one; nothing else of a known event changes. Written to the file in one
    // transaction together with lastChange; then the live queries hear of it.
    bool mergeMirrorEvents(std::span<const MirrorEvent> events, std::int64_t lastChange,
                           QString *error = nullptr);
    // A reset made on another monitor: every event that started before `at` goes.
    bool applyMirrorReset(Instant at, QString *error = nullptr);
    bool contains(const LicenseEvent &event) const { return indexOf(event) >= 0; }

Q_SIGNALS:
    // A save wrote changes to the file.
    void changesSaved();
    // An event entered events() at index.
    void eventInserted(const corvane::EventPtr &event, qsizetype index);
    // The stop of the event at index in events() changed.
    void eventChanged(const corvane::EventPtr &event, qsizetype index);
    // events() was emptied, or many events changed at once: read it again.
    void eventsReset();

private:
    ModelContainer(std::unique_ptr<Database> db, std::vector<EventPtr> events);
    qsizetype indexOf(const LicenseEvent &event) const;

    using OpenKey = std::tuple<QString, QString, QString>; // serial, user, machine

    std::unique_ptr<Database> m_db;
    std::vector<EventPtr> m_events;
    std::map<QString, std::vector<EventPtr>> m_bySerial;
    std::map<OpenKey, std::vector<EventPtr>> m_open; // each list ascending by start
    bool writeJournal(const std::vector<EventPtr> &changed, QString *error);
    bool writeCursor(QString *error);
    bool removeAcknowledged(QString *error);
    bool commitCursor(const MirrorCursor &next, QString *error,
                      const std::function<bool(QString *)> &work);
    void addMerged(std::vector<EventPtr> events);
    void applyStop(const EventPtr &event, Instant stop);
    void forgetOpen(const EventPtr &event);

    bool m_journalEnabled = false;
    bool m_mirrored = false;
    MirrorCursor m_cursor;
    std::int64_t m_nextJournalNumber = 1;
    std::int64_t m_acknowledgedUpTo = 0;
    std::vector<OutgoingChange> m_pendingAcknowledgements;
    std::optional<Instant> m_pendingResetAt;
    QHash<QUuid, LicenseEvent *> m_byId; // kept only while the journal is on
    std::vector<EventPtr> m_pendingInserts;
    std::vector<EventPtr> m_pendingStops;
    std::unordered_set<const LicenseEvent *> m_pendingStopSet;
    bool m_pendingDeleteAll = false;
};

} // namespace corvane
