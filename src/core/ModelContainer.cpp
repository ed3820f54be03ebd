#include "core/ModelContainer.h"

#include "core/Database.h"
#include "core/StoreInspection.h"
#include "core/StoreSchema.h"
#include "platform/Utf8Name.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

constexpr const char *kInsert = "INSERT INTO LicenseEvent (id, serialNumber, machine, user, "
                                "start, stop) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr const char *kUpdateStop = "UPDATE LicenseEvent SET stop = ?1 WHERE id = ?2";

QString describe(const DatabaseError &error) {
    return error.message;
}

// Serial numbers that are canonically equivalent (the same text in composed or decomposed
// form) are one serial number.
QString serialKey(const QString &serialNumber) {
    return serialNumber.normalized(QString::NormalizationForm_C);
}

bool startsBefore(const EventPtr &a, const EventPtr &b) {
    return a->start() < b->start();
}

// Where an event with this start goes: after every event that starts at or before it.
template <typename Range> auto insertionPoint(Range &range, Instant start) {
    return std::upper_bound(range.begin(), range.end(), start,
                            [](Instant value, const EventPtr &e) { return value < e->start(); });
}

// The store's file and folder are private to their owner. An existing file is left alone
// here: it is tightened only after it has been read successfully.
bool createPrivateFileIfMissing(const QString &path, QString *error) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (errno == EEXIST)
        return true;
    *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

// Whether SQLite could open the file for writing, and whether its log and -shm can be made
// (or, left behind, written) beside it.
bool checkWritable(Database &db, const QString &path, QString *error) {
    if (db.isReadOnly()) {
        *error = QStringLiteral("the store can only be read, so nothing could be saved");
        return false;
    }
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::access(folder.constData(), W_OK) != 0) {
        *error = QStringLiteral("the store's folder cannot be written (%1), so its "
                                "write-ahead log cannot be made")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    for (const char *suffix : {"-wal", "-shm"}) {
        const QByteArray file = QFile::encodeName(path) + suffix;
        if (::access(file.constData(), F_OK) == 0 && ::access(file.constData(), W_OK) != 0) {
            *error = QStringLiteral("the store's %1 cannot be written (%2)")
                         .arg(QString::fromLatin1(suffix + 1),
                              QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    return true;
}

// Saves append to a log instead of rewriting pages in place; SQLite answers with the mode it
// is in, which stays the old one when the switch was not possible.
bool switchToWriteAheadLog(Database &db, DatabaseError *error) {
    auto pragma = db.prepare("PRAGMA journal_mode = WAL", error);
    if (!pragma)
        return false;
    if (pragma->step() != SQLITE_ROW) {
        *error = db.lastError();
        return false;
    }
    if (pragma->textAt(0) != "wal") {
        *error = {SQLITE_READONLY,
                  QStringLiteral("the store cannot use a write-ahead log (journal mode %1)")
                      .arg(QString::fromUtf8(pragma->textAt(0)))};
        return false;
    }
    return true;
}

// Reads the whole table, sharing equal strings so a million records stay small.
class StringPool {
public:
    QString intern(std::string_view utf8) {
        const auto key = QByteArray::fromRawData(utf8.data(), static_cast<qsizetype>(utf8.size()));
        auto it = m_strings.constFind(key);
        if (it != m_strings.constEnd())
            return it.value();
        QString value = utf8Name(key); // a leading U+FEFF is part of the text
        m_strings.insert(QByteArray(utf8.data(), static_cast<qsizetype>(utf8.size())), value);
        return value;
    }

private:
    QHash<QByteArray, QString> m_strings;
};

} // namespace

std::unique_ptr<ModelContainer> ModelContainer::open(const QString &path, QString *error) {
    return open(path, error, Options{});
}

std::unique_ptr<ModelContainer> ModelContainer::open(const QString &path, QString *error,
                                                     const Options &options) {
    QString ignored;
    QString &message = error ? *error : ignored;

    // Nothing may write to the file, its log or its -shm until it has been read and found
    // sound: a store that is refused stays exactly as it was found.
    const StoreInspection inspection = inspectStore(path);
    if (inspection.verdict == StoreInspection::Verdict::Refused) {
        message = inspection.error;
        return nullptr;
    }
    if (!createPrivateFileIfMissing(path, &message))
        return nullptr;

    DatabaseError dbError;
    auto db = Database::open(path, false, &dbError);
    if (!db) {
        message = describe(dbError);
        return nullptr;
    }
    // Until the store is open, closing the connection leaves a log as it was.
    db->setCheckpointOnClose(false);
    // Opening happens once, before any window exists: a reader that holds the file for a
    // moment (a backup, the sqlite3 shell) is waited for rather than taken for a broken store.
    db->setBusyTimeout(kOpeningBusyTimeoutMs);
    // A store that can only be read would fail every save: it is refused like one that cannot
    // be opened.
    if (!checkWritable(*db, path, &message))
        return nullptr;

    const QByteArray native = QFile::encodeName(path);
    for (const char *suffix : {"", "-wal", "-shm"})
        ::chmod((native + suffix).constData(), 0600);
    if (!switchToWriteAheadLog(*db, &dbError) ||
        !db->exec(options.flushToDisk ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = OFF",
                  &dbError) ||
        (inspection.verdict == StoreInspection::Verdict::Fresh &&
         !db->exec(kCreateSchema, &dbError))) {
        db->exec("ROLLBACK", nullptr);
        message = describe(dbError);
        return nullptr;
    }

    std::vector<EventPtr> events;
    {
        auto select = db->prepare(kSelectAllEvents, &dbError);
        if (!select) {
            message = describe(dbError);
            return nullptr;
        }
        StringPool pool;
        int rc;
        while ((rc = select->step()) == SQLITE_ROW) {
            auto event = std::make_shared<LicenseEvent>(
                select->uuidAt(0), pool.intern(select->textAt(1)), pool.intern(select->textAt(2)),
                pool.intern(select->textAt(3)), select->realAt(4),
                select->isNull(5) ? std::nullopt : std::optional<Instant>(select->realAt(5)));
            events.push_back(std::move(event));
        }
        if (rc != SQLITE_DONE) {
            message = describe(db->lastError());
            return nullptr;
        }
    }
    // Rows are stored in the order they were recorded, which is nearly always start order.
    if (!std::is_sorted(events.begin(), events.end(), startsBefore))
        std::stable_sort(events.begin(), events.end(), startsBefore);

    db->setCheckpointOnClose(true);
    db->setBusyTimeout(options.busyTimeoutMs);
    return std::unique_ptr<ModelContainer>(new ModelContainer(std::move(db), std::move(events)));
}

ModelContainer::ModelContainer(std::unique_ptr<Database> db, std::vector<EventPtr> events)
    : m_db(std::move(db))
    , m_events(std::move(events)) {
    // Records read from the file share their strings, so each distinct serial is put in
    // canonical form once.
    QHash<const QChar *, std::vector<EventPtr> *> listOfSerial;
    for (const auto &event : m_events) {
        auto *&list = listOfSerial[event->serialNumber().constData()];
        if (!list)
            list = &m_bySerial[serialKey(event->serialNumber())];
        list->push_back(event);
        if (event->isOpen())
            m_open[{event->serialNumber(), event->user(), event->machine()}].push_back(event);
    }
}

ModelContainer::~ModelContainer() = default;

void ModelContainer::insert(const EventPtr &event) {
    const auto at = insertionPoint(m_events, event->start());
    const auto index = static_cast<qsizetype>(at - m_events.begin());
    m_events.insert(at, event);
    auto &ofSerial = m_bySerial[serialKey(event->serialNumber())];
    ofSerial.insert(insertionPoint(ofSerial, event->start()), event);
    if (event->isOpen()) {
        auto &open = m_open[{event->serialNumber(), event->user(), event->machine()}];
        open.insert(insertionPoint(open, event->start()), event);
    }
    if (m_journalEnabled)
        m_byId.insert(event->id(), event.get());
    m_pendingInserts.push_back(event);
    Q_EMIT eventInserted(event, index);
}

void ModelContainer::setStop(const EventPtr &event, Instant stop) {
    // With a shared history the later stop wins wherever the stops were written; a stop that
    // another monitor made later stays.
    if (m_journalEnabled && !event->isOpen() && *event->stop() >= stop)
        return;
    if (event->isOpen()) {
        const auto key = OpenKey{event->serialNumber(), event->user(), event->machine()};
        if (auto it = m_open.find(key); it != m_open.end()) {
            std::erase(it->second, event);
            if (it->second.empty())
                m_open.erase(it);
        }
    }
    event->m_stop = stop;
    if (m_pendingStopSet.insert(event.get()).second)
        m_pendingStops.push_back(event);
    const qsizetype index = indexOf(*event);
    if (index >= 0)
        Q_EMIT eventChanged(event, index);
}

bool ModelContainer::hasChanges() const {
    return m_pendingDeleteAll || !m_pendingInserts.empty() || !m_pendingStops.empty();
}

bool ModelContainer::save(QString *error) {
    if (!hasChanges())
        return true;

    DatabaseError dbError;
    const auto fail = [&] {
        m_db->exec("ROLLBACK", nullptr);
        if (error)
            *error = describe(dbError);
        return false;
    };
    if (!m_db->exec("BEGIN IMMEDIATE", &dbError)) {
        if (error)
            *error = describe(dbError);
        return false;
    }
    if (m_pendingDeleteAll && !m_db->exec("DELETE FROM LicenseEvent", &dbError))
        return fail();

    if (!m_pendingInserts.empty()) {
        auto insert = m_db->prepare(kInsert, &dbError);
        if (!insert)
            return fail();
        for (const auto &event : m_pendingInserts) {
            insert->reset();
            insert->bind(1, event->id());
            insert->bind(2, event->serialNumber());
            insert->bind(3, event->machine());
            insert->bind(4, event->user());
            insert->bind(5, event->start());
            if (const auto stop = event->stop())
                insert->bind(6, *stop);
            else
                insert->bindNull(6);
            if (insert->step() != SQLITE_DONE) {
                dbError = m_db->lastError();
                return fail();
            }
        }
    }
    if (!m_pendingStops.empty()) {
        auto update = m_db->prepare(kUpdateStop, &dbError);
        if (!update)
            return fail();
        for (const auto &event : m_pendingStops) {
            update->reset();
            update->bind(1, *event->stop());
            update->bind(2, event->id());
            if (update->step() != SQLITE_DONE) {
                dbError = m_db->lastError();
                return fail();
            }
        }
    }
    std::optional<MirrorCursor> cursorBefore;
    if (m_journalEnabled) {
        // The reset and the changes after it are noted for the shared history in this same
        // transaction, so a crash cannot lose them.
        QString journalError;
        std::vector<EventPtr> changed = m_pendingInserts;
        changed.insert(changed.end(), m_pendingStops.begin(), m_pendingStops.end());
        cursorBefore = m_cursor;
        if (m_pendingDeleteAll) {
            m_cursor.pendingReset = m_pendingResetAt;
            m_cursor.knownReset =
                std::max(m_cursor.knownReset.value_or(*m_pendingResetAt), *m_pendingResetAt);
            m_cursor.lastChange = 0;
        }
        if (!removeAcknowledged(&journalError) ||
            (m_pendingDeleteAll && !m_db->exec("DELETE FROM MirrorOutbox", &dbError)) ||
            !writeJournal(changed, &journalError) || !writeCursor(&journalError)) {
            m_cursor = *cursorBefore;
            if (dbError.message.isEmpty())
                dbError.message = journalError;
            return fail();
        }
    }
    if (!m_db->exec("COMMIT", &dbError)) {
        if (cursorBefore)
            m_cursor = *cursorBefore;
        return fail();
    }

    m_pendingDeleteAll = false;
    m_pendingResetAt.reset();
    m_pendingInserts.clear();
    m_pendingStops.clear();
    m_pendingStopSet.clear();
    m_pendingAcknowledgements.clear();
    Q_EMIT changesSaved();
    return true;
}

bool ModelContainer::deleteAll(QString *, std::optional<Instant> at) {
    m_pendingResetAt = at.value_or(systemNow());
    m_byId.clear();
    m_events.clear();
    m_bySerial.clear();
    m_open.clear();
    m_pendingInserts.clear();
    m_pendingStops.clear();
    m_pendingStopSet.clear();
    m_pendingDeleteAll = true;
    Q_EMIT eventsReset();
    return true;
}

EventPtr ModelContainer::findOpenEvent(const QString &serialNumber, const QString &user,
                                       const QString &machine) const {
    const auto it = m_open.find(OpenKey{serialNumber, user, machine});
    if (it == m_open.end() || it->second.empty())
        return nullptr;
    return it->second.front();
}

std::span<const EventPtr> ModelContainer::eventsOfSerial(const QString &serialNumber) const {
    const auto it = m_bySerial.find(serialKey(serialNumber));
    if (it == m_bySerial.end())
        return {};
    return it->second;
}

std::vector<QString> ModelContainer::serialNumbers() const {
    std::vector<QString> serials;
    serials.reserve(m_bySerial.size());
    for (const auto &[serial, events] : m_bySerial)
        serials.push_back(serial);
    return serials;
}

qsizetype ModelContainer::indexOf(const LicenseEvent &event) const {
    auto [first, last] = std::equal_range(
        m_events.begin(), m_events.end(), event.start(), [](const auto &a, const auto &b) {
            const auto startOf = [](const auto &x) {
                if constexpr (std::is_same_v<std::decay_t<decltype(x)>, EventPtr>)
                    return x->start();
                else
                    return x;
            };
            return startOf(a) < startOf(b);
        });
    for (auto it = first; it != last; ++it)
        if (it->get() == &event)
            return it - m_events.begin();
    return -1;
}

} // namespace corvane
