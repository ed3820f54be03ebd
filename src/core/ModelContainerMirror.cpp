// The store's side of the shared history: the journal of changes still to send, the cursor
// of what has been received, and merging what other monitors wrote.
#include "core/Database.h"
#include "core/ModelContainer.h"
#include "platform/Utf8Name.h"

#include <QSet>
#include <algorithm>
#include <sqlite3.h>

namespace corvane {

namespace {

// Kept beside the events only once a mirror is in use. A journal number grows with every
// saved change, so an acknowledgement removes an entry only if it did not change again.
constexpr const char *kCreateJournal = R"sql(
BEGIN IMMEDIATE;
CREATE TABLE IF NOT EXISTS MirrorOutbox (
    number INTEGER PRIMARY KEY,
    id BLOB NOT NULL UNIQUE
);
CREATE TABLE IF NOT EXISTS MirrorState (
    key TEXT PRIMARY KEY NOT NULL,
    value
);
COMMIT;
)sql";

constexpr const char *kNoteChange = "INSERT INTO MirrorOutbox (number, id) VALUES (?1, ?2) "
                                    "ON CONFLICT (id) DO UPDATE SET number = excluded.number";
constexpr const char *kWriteCursor =
    "INSERT OR REPLACE INTO MirrorState (key, value) VALUES ('mirrorKey', ?1), "
    "('lastChange', ?2), ('knownReset', ?3), ('pendingReset', ?4)";
constexpr const char *kOutgoing =
    "SELECT o.number, e.id, e.serialNumber, e.machine, e.user, e.start, e.stop "
    "FROM MirrorOutbox o JOIN LicenseEvent e ON e.id = o.id WHERE o.number > ?2 "
    "ORDER BY o.number LIMIT ?1";
constexpr const char *kAcknowledge = "DELETE FROM MirrorOutbox WHERE id = ?1 AND number = ?2";
constexpr const char *kInsertMerged =
    "INSERT OR IGNORE INTO LicenseEvent (id, serialNumber, machine, user, start, stop) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr const char *kMergeStop =
    "UPDATE LicenseEvent SET stop = ?1 WHERE id = ?2 AND (stop IS NULL OR stop < ?1)";

// Past this many events at once the live queries are told to read everything again rather
// than hear of each row.
constexpr std::size_t kRowByRowLimit = 256;

QString serialKey(const QString &serialNumber) {
    return serialNumber.normalized(QString::NormalizationForm_C);
}

template <typename Range> auto insertionPoint(Range &range, Instant start) {
    return std::upper_bound(range.begin(), range.end(), start,
                            [](Instant value, const EventPtr &e) { return value < e->start(); });
}

bool startsBefore(const EventPtr &a, const EventPtr &b) {
    return a->start() < b->start();
}

// Merges the sorted tail from `from` on into the sorted list before it; earlier elements
// stay first among equal starts. A history arrives mostly in start order, so the tail
// usually just follows and nothing moves.
void mergeTail(std::vector<EventPtr> &list, std::size_t from) {
    if (from == 0 || from >= list.size() || !startsBefore(list[from], list[from - 1]))
        return;
    std::inplace_merge(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(from), list.end(),
                       startsBefore);
}

template <typename Iterator>
void appendSorted(std::vector<EventPtr> &list, Iterator begin, Iterator end) {
    const auto from = list.size();
    list.insert(list.end(), begin, end);
    mergeTail(list, from);
}

std::optional<Instant> optionalReal(const Statement &statement, int column) {
    if (statement.isNull(column))
        return std::nullopt;
    return statement.realAt(column);
}

void bindOptional(Statement &statement, int index, std::optional<Instant> value) {
    if (value)
        statement.bind(index, *value);
    else
        statement.bindNull(index);
}

// Runs work inside one write transaction; on any failure rolls back and says why.
template <typename Work> bool inTransaction(Database &db, QString *error, Work &&work) {
    DatabaseError dbError;
    if (!db.exec("BEGIN IMMEDIATE", &dbError)) {
        if (error)
            *error = dbError.message;
        return false;
    }
    QString workError;
    if (!work(&workError) || !db.exec("COMMIT", &dbError)) {
        db.exec("ROLLBACK", nullptr);
        if (error)
            *error = workError.isEmpty() ? dbError.message : workError;
        return false;
    }
    return true;
}

} // namespace

bool ModelContainer::enableMirrorJournal(QString *error) {
    if (m_journalEnabled)
        return true;
    DatabaseError dbError;
    if (!m_db->exec(kCreateJournal, &dbError)) {
        m_db->exec("ROLLBACK", nullptr);
        if (error)
            *error = dbError.message;
        return false;
    }
    MirrorCursor cursor;
    {
        auto read = m_db->prepare("SELECT key, value FROM MirrorState", &dbError);
        if (!read) {
            if (error)
                *error = dbError.message;
            return false;
        }
        while (read->step() == SQLITE_ROW) {
            const auto key = read->textAt(0);
            if (key == "mirrorKey") {
                const auto value = read->textAt(1);
                cursor.mirrorKey = QByteArray(value.data(), static_cast<qsizetype>(value.size()));
            } else if (key == "lastChange") {
                cursor.lastChange = read->intAt(1);
            } else if (key == "knownReset") {
                cursor.knownReset = optionalReal(*read, 1);
            } else if (key == "pendingReset") {
                cursor.pendingReset = optionalReal(*read, 1);
            }
        }
    }
    auto last = m_db->prepare("SELECT coalesce(max(number), 0) FROM MirrorOutbox", &dbError);
    if (!last || last->step() != SQLITE_ROW) {
        if (error)
            *error = last ? m_db->lastError().message : dbError.message;
        return false;
    }
    m_nextJournalNumber = last->intAt(0) + 1;
    m_cursor = std::move(cursor);
    m_byId.reserve(static_cast<qsizetype>(m_events.size()));
    for (const auto &event : m_events)
        m_byId.insert(event->id(), event.get());
    m_journalEnabled = true;
    return true;
}

bool ModelContainer::writeJournal(const std::vector<EventPtr> &changed, QString *error) {
    if (changed.empty())
        return true;
    DatabaseError dbError;
    auto note = m_db->prepare(kNoteChange, &dbError);
    if (!note) {
        *error = dbError.message;
        return false;
    }
    for (const auto &event : changed) {
        note->reset();
        note->bind(1, static_cast<std::int64_t>(m_nextJournalNumber++));
        note->bind(2, event->id());
        if (note->step() != SQLITE_DONE) {
            *error = m_db->lastError().message;
            return false;
        }
    }
    return true;
}

bool ModelContainer::writeCursor(QString *error) {
    DatabaseError dbError;
    auto write = m_db->prepare(kWriteCursor, &dbError);
    if (!write) {
        *error = dbError.message;
        return false;
    }
    write->bind(1, QString::fromLatin1(m_cursor.mirrorKey));
    write->bind(2, static_cast<std::int64_t>(m_cursor.lastChange));
    bindOptional(*write, 3, m_cursor.knownReset);
    bindOptional(*write, 4, m_cursor.pendingReset);
    if (write->step() != SQLITE_DONE) {
        *error = m_db->lastError().message;
        return false;
    }
    return true;
}

// Moves the cursor on together with the work, in one transaction: both or neither.
bool ModelContainer::commitCursor(const MirrorCursor &next, QString *error,
                                  const std::function<bool(QString *)> &work) {
    const auto before = m_cursor;
    m_cursor = next;
    const bool ok = inTransaction(*m_db, error, [&](QString *workError) {
        return work(workError) && writeCursor(workError);
    });
    if (!ok)
        m_cursor = before;
    return ok;
}

bool ModelContainer::attachMirror(const QByteArray &mirrorKey, QString *error) {
    MirrorCursor cursor;
    cursor.mirrorKey = mirrorKey;
    // A reset made before the first contact was meant for this history; one made for another
    // history is not.
    if (m_cursor.mirrorKey.isEmpty())
        cursor.pendingReset = m_cursor.pendingReset;
    const bool ok = commitCursor(cursor, error, [&](QString *workError) {
        DatabaseError dbError;
        // Journal numbers only grow, so nothing queued now counts as acknowledged already.
        auto queue = m_db->prepare("INSERT OR IGNORE INTO MirrorOutbox (number, id) "
                                   "SELECT ?1 + pk, id FROM LicenseEvent ORDER BY pk",
                                   &dbError);
        if (!queue) {
            *workError = dbError.message;
            return false;
        }
        queue->bind(1, static_cast<std::int64_t>(m_nextJournalNumber));
        if (queue->step() != SQLITE_DONE) {
            *workError = m_db->lastError().message;
            return false;
        }
        return true;
    });
    if (!ok)
        return false;
    DatabaseError dbError;
    if (auto last = m_db->prepare("SELECT coalesce(max(number), 0) FROM MirrorOutbox", &dbError);
        last && last->step() == SQLITE_ROW)
        m_nextJournalNumber = std::max(m_nextJournalNumber, last->intAt(0) + 1);
    return true;
}

std::vector<OutgoingChange> ModelContainer::outgoingChanges(std::size_t limit, QString *error) {
    std::vector<OutgoingChange> changes;
    DatabaseError dbError;
    auto read = m_db->prepare(kOutgoing, &dbError);
    if (!read) {
        if (error)
            *error = dbError.message;
        return changes;
    }
    read->bind(1, static_cast<std::int64_t>(limit));
    // What the shared history has acknowledged is not sent again, even before the
    // acknowledgement reaches the file.
    read->bind(2, static_cast<std::int64_t>(m_acknowledgedUpTo));
    int rc;
    while ((rc = read->step()) == SQLITE_ROW) {
        OutgoingChange change;
        change.journalNumber = read->intAt(0);
        const auto text = [&](int column) {
            const auto utf8 = read->textAt(column);
            return utf8Name(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
        };
        change.event = {read->uuidAt(1), text(2),         text(3),
                        text(4),         read->realAt(5), optionalReal(*read, 6)};
        changes.push_back(std::move(change));
    }
    if (rc != SQLITE_DONE && error)
        *error = m_db->lastError().message;
    return changes;
}

// Acknowledgements are kept in memory and written with the next save, or by
// writeAcknowledgements(): losing them in a crash only sends those changes once more, which
// changes nothing on the server, and it spares a disk flush per exchange.
void ModelContainer::acknowledgeChanges(std::span<const OutgoingChange> changes) {
    for (const auto &change : changes) {
        m_pendingAcknowledgements.push_back(change);
        m_acknowledgedUpTo = std::max(m_acknowledgedUpTo, change.journalNumber);
    }
}

bool ModelContainer::writeAcknowledgements(QString *error) {
    if (m_pendingAcknowledgements.empty())
        return true;
    const bool ok = inTransaction(
        *m_db, error, [&](QString *workError) { return removeAcknowledged(workError); });
    if (ok)
        m_pendingAcknowledgements.clear();
    return ok;
}

bool ModelContainer::removeAcknowledged(QString *error) {
    if (m_pendingAcknowledgements.empty())
        return true;
    DatabaseError dbError;
    auto remove = m_db->prepare(kAcknowledge, &dbError);
    if (!remove) {
        *error = dbError.message;
        return false;
    }
    for (const auto &change : m_pendingAcknowledgements) {
        remove->reset();
        remove->bind(1, change.event.id);
        remove->bind(2, static_cast<std::int64_t>(change.journalNumber));
        if (remove->step() != SQLITE_DONE) {
            *error = m_db->lastError().message;
            return false;
        }
    }
    return true;
}

bool ModelContainer::acknowledgeReset(Instant at, QString *error) {
    if (m_cursor.pendingReset != at)
        return true;
    auto cursor = m_cursor;
    cursor.pendingReset.reset();
    return commitCursor(cursor, error, [](QString *) { return true; });
}

bool ModelContainer::mergeMirrorEvents(std::span<const MirrorEvent> events, std::int64_t lastChange,
                                       QString *error) {
    // Most batches only bring back this monitor's own changes: nothing to write then, and the
    // cursor moves on in memory, saved with the next write (reading a few rows again after a
    // crash changes nothing).
    const bool changesSomething = std::any_of(events.begin(), events.end(), [&](const auto &e) {
        if (const LicenseEvent *local = m_byId.value(e.id))
            return e.stop && (local->isOpen() || *local->stop() < *e.stop);
        return !e.id.isNull() && !(m_cursor.knownReset && e.start < *m_cursor.knownReset);
    });
    if (!changesSomething) {
        m_cursor.lastChange = std::max(m_cursor.lastChange, lastChange);
        return true;
    }
    std::vector<EventPtr> added;
    std::vector<std::pair<EventPtr, Instant>> stopped;
    QSet<QUuid> seen;
    auto cursor = m_cursor;
    cursor.lastChange = std::max(cursor.lastChange, lastChange);
    // A long history's random ids touch every page of the id index in each batch: with the
    // small default cache every insert would read its page again from the file.
    const bool large = events.size() > kRowByRowLimit;
    std::int64_t cacheSize = 0;
    if (large) {
        if (auto read = m_db->prepare("PRAGMA cache_size", nullptr);
            read && read->step() == SQLITE_ROW)
            cacheSize = read->intAt(0);
        m_db->exec("PRAGMA cache_size = -262144", nullptr);
    }
    const bool ok = commitCursor(cursor, error, [&](QString *workError) {
        DatabaseError dbError;
        auto insert = m_db->prepare(kInsertMerged, &dbError);
        auto update = m_db->prepare(kMergeStop, &dbError);
        if (!insert || !update) {
            *workError = dbError.message;
            return false;
        }
        for (const auto &remote : events) {
            if (remote.id.isNull() || seen.contains(remote.id))
                continue;
            seen.insert(remote.id);
            if (LicenseEvent *local = m_byId.value(remote.id)) {
                if (!remote.stop || (!local->isOpen() && *local->stop() >= *remote.stop))
                    continue;
                update->reset();
                update->bind(1, *remote.stop);
                update->bind(2, remote.id);
                if (update->step() != SQLITE_DONE) {
                    *workError = m_db->lastError().message;
                    return false;
                }
                stopped.emplace_back(m_events[static_cast<std::size_t>(indexOf(*local))],
                                     *remote.stop);
                continue;
            }
            // Whatever started before the last reset was removed everywhere.
            if (m_cursor.knownReset && remote.start < *m_cursor.knownReset)
                continue;
            insert->reset();
            insert->bind(1, remote.id);
            insert->bind(2, remote.serialNumber);
            insert->bind(3, remote.machine);
            insert->bind(4, remote.user);
            insert->bind(5, remote.start);
            bindOptional(*insert, 6, remote.stop);
            if (insert->step() != SQLITE_DONE) {
                *workError = m_db->lastError().message;
                return false;
            }
            if (sqlite3_changes(m_db->handle()) > 0)
                added.push_back(std::make_shared<LicenseEvent>(remote.id, remote.serialNumber,
                                                               remote.machine, remote.user,
                                                               remote.start, remote.stop));
        }
        return true;
    });
    // The pages go again after the batch; a sync of many batches reads them once per batch.
    if (large && cacheSize != 0)
        m_db->exec(QByteArray("PRAGMA cache_size = " + QByteArray::number(cacheSize)).constData(),
                   nullptr);
    if (!ok)
        return false;
    for (const auto &[event, stop] : stopped)
        applyStop(event, stop);
    addMerged(std::move(added));
    return true;
}

void ModelContainer::forgetOpen(const EventPtr &event) {
    if (!event->isOpen())
        return;
    const auto key = OpenKey{event->serialNumber(), event->user(), event->machine()};
    if (auto it = m_open.find(key); it != m_open.end()) {
        std::erase(it->second, event);
        if (it->second.empty())
            m_open.erase(it);
    }
}

// A stop that another monitor wrote: it is in the file already, so nothing is pending.
void ModelContainer::applyStop(const EventPtr &event, Instant stop) {
    forgetOpen(event);
    event->m_stop = stop;
    const qsizetype index = indexOf(*event);
    if (index >= 0)
        Q_EMIT eventChanged(event, index);
}

void ModelContainer::addMerged(std::vector<EventPtr> events) {
    if (events.empty())
        return;
    const bool rowByRow = events.size() <= kRowByRowLimit;
    if (!rowByRow) {
        // Many at once (the first contact with a long history): one merge of sorted runs.
        std::stable_sort(events.begin(), events.end(), startsBefore);
        appendSorted(m_events, events.begin(), events.end());
    }
    // The length of each touched serial's list before: the new tail is merged into it.
    QHash<QString, std::size_t> touchedSerials;
    for (const auto &event : events) {
        m_byId.insert(event->id(), event.get());
        const QString serial = serialKey(event->serialNumber());
        auto &ofSerial = m_bySerial[serial];
        if (rowByRow) {
            ofSerial.insert(insertionPoint(ofSerial, event->start()), event);
        } else {
            if (!touchedSerials.contains(serial))
                touchedSerials.insert(serial, ofSerial.size());
            ofSerial.push_back(event);
        }
        if (event->isOpen()) {
            auto &open = m_open[{event->serialNumber(), event->user(), event->machine()}];
            open.insert(insertionPoint(open, event->start()), event);
        }
        if (rowByRow) {
            const auto at = insertionPoint(m_events, event->start());
            const auto index = static_cast<qsizetype>(at - m_events.begin());
            m_events.insert(at, event);
            Q_EMIT eventInserted(event, index);
        }
    }
    if (!rowByRow) {
        for (auto it = touchedSerials.cbegin(); it != touchedSerials.cend(); ++it)
            mergeTail(m_bySerial[it.key()], it.value());
        Q_EMIT eventsReset();
    }
}

bool ModelContainer::applyMirrorReset(Instant at, QString *error) {
    if (m_cursor.knownReset && *m_cursor.knownReset >= at)
        return true;
    auto cursor = m_cursor;
    cursor.knownReset = at;
    cursor.lastChange = 0;
    const bool ok = commitCursor(cursor, error, [&](QString *workError) {
        DatabaseError dbError;
        auto remove = m_db->prepare("DELETE FROM LicenseEvent WHERE start < ?1", &dbError);
        if (!remove) {
            *workError = dbError.message;
            return false;
        }
        remove->bind(1, at);
        if (remove->step() != SQLITE_DONE ||
            !m_db->exec("DELETE FROM MirrorOutbox WHERE id NOT IN (SELECT id FROM LicenseEvent)",
                        &dbError)) {
            *workError = dbError.message.isEmpty() ? m_db->lastError().message : dbError.message;
            return false;
        }
        return true;
    });
    if (!ok)
        return false;

    const auto gone = [at](const EventPtr &event) { return event->start() < at; };
    // Events are sorted by start: the ones that go are a prefix of every list.
    const auto keepFrom = std::partition_point(m_events.begin(), m_events.end(), gone);
    for (auto it = m_events.begin(); it != keepFrom; ++it)
        m_byId.remove((*it)->id());
    m_events.erase(m_events.begin(), keepFrom);
    for (auto it = m_bySerial.begin(); it != m_bySerial.end();) {
        auto &list = it->second;
        list.erase(list.begin(), std::partition_point(list.begin(), list.end(), gone));
        it = list.empty() ? m_bySerial.erase(it) : std::next(it);
    }
    for (auto it = m_open.begin(); it != m_open.end();) {
        auto &list = it->second;
        list.erase(list.begin(), std::partition_point(list.begin(), list.end(), gone));
        it = list.empty() ? m_open.erase(it) : std::next(it);
    }
    std::erase_if(m_pendingInserts, gone);
    std::erase_if(m_pendingStops, [&](const EventPtr &event) {
        if (!gone(event))
            return false;
        m_pendingStopSet.erase(event.get());
        return true;
    });
    Q_EMIT eventsReset();
    return true;
}

} // namespace corvane
