#pragma once

#include "core/LicenseEvent.h"
#include "core/MirrorRecords.h"

#include <cstdint>
#include <span>
#include <vector>

namespace corvane {

class Database;
struct DatabaseError;

// The store's notes for the shared history, kept in its file beside the events: the journal
// of saved changes still to send (each with a number that grows with every change, so an
// acknowledgement removes an entry only if it did not change again), and the cursor of what
// has been received. Nothing of it exists in the file until it is enabled.
//
// The writes go into the caller's transaction, so they are made together with the changes
// they describe; the cursor in memory follows with setCursor() once that commits.
class MirrorJournal final {
public:
    explicit MirrorJournal(Database &db)
        : m_db(db) {}

    // Makes the tables (if new) and reads the cursor.
    bool enable(DatabaseError *error);
    bool isEnabled() const { return m_enabled; }
    // This store's monitor, as the shared history knows it (once enabled).
    const QUuid &monitorId() const { return m_monitorId; }
    // Whether a shared history is configured for this store (reached or not).
    bool isMirrored() const { return m_mirrored; }
    void setMirrored(bool mirrored) { m_mirrored = mirrored; }

    // The cursor as the file holds it, or will with its next write: its last change covers
    // only records that are all in the file.
    const MirrorCursor &cursor() const { return m_cursor; }
    // The same, with the last change received: those records are in memory, some perhaps not
    // in the file yet. The shared history goes on from here.
    MirrorCursor received() const;
    void receivedUpTo(std::int64_t lastChange);
    // The cursor moves on (after its write committed, or in memory only when nothing needs
    // writing).
    void setCursor(const MirrorCursor &cursor);
    // The shared history starts again from `cursor` (another history, or a reset): what was
    // received but not written is forgotten.
    void restartCursor(const MirrorCursor &cursor);

    // --- inside the caller's transaction --------------------------------------------------
    bool noteChanges(std::span<const EventPtr> changed, DatabaseError *error);
    bool writeCursor(const MirrorCursor &cursor, DatabaseError *error);
    // The acknowledgements kept in memory go to the file; acknowledgementsWritten() after
    // the commit.
    bool removeAcknowledged(DatabaseError *error);
    // A reset made here: nothing noted before it is sent.
    bool clearQueue(DatabaseError *error);
    // A reset made elsewhere removed events: their entries go too.
    bool dropRemovedEvents(DatabaseError *error);
    // Another history: every stored event is queued to be sent to it.
    bool queueEveryEvent(DatabaseError *error);

    // --- outside transactions -------------------------------------------------------------
    // The oldest noted changes not acknowledged yet, with their state now.
    std::vector<OutgoingChange> outgoing(std::size_t limit, DatabaseError *error);
    void acknowledge(std::span<const OutgoingChange> changes);
    bool hasUnwrittenAcknowledgements() const { return !m_acknowledgements.empty(); }
    void acknowledgementsWritten() { m_acknowledgements.clear(); }

private:
    bool readNextNumber(DatabaseError *error);

    Database &m_db;
    bool m_enabled = false;
    bool m_mirrored = false;
    MirrorCursor m_cursor;
    QUuid m_monitorId;
    std::int64_t m_receivedChange = 0;
    std::int64_t m_nextNumber = 1;
    // What the shared history has acknowledged is not sent again, even before the
    // acknowledgement reaches the file.
    std::int64_t m_acknowledgedUpTo = 0;
    std::vector<OutgoingChange> m_acknowledgements;
};

} // namespace corvane
