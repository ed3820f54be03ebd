#include "core/ModelContainer.h"

#include "core/Database.h"

#include <QByteArray>
#include <QFile>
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

constexpr const char *kSchemaVersion = "1.0.0";

// 0001-01-01T00:00:00Z, the default start of a record written without one.
constexpr const char *kCreateSchema = R"sql(
BEGIN IMMEDIATE;
CREATE TABLE Metadata (
    key TEXT PRIMARY KEY NOT NULL,
    value TEXT NOT NULL
);
INSERT INTO Metadata (key, value) VALUES ('schemaVersion', '1.0.0');
CREATE TABLE LicenseEvent (
    pk INTEGER PRIMARY KEY,
    id BLOB NOT NULL UNIQUE,
    serialNumber TEXT NOT NULL DEFAULT '',
    machine TEXT NOT NULL DEFAULT '',
    user TEXT NOT NULL DEFAULT '',
    start REAL NOT NULL DEFAULT -62135596800.0,
    stop REAL
);
COMMIT;
)sql";

constexpr const char *kSelectAll =
    "SELECT id, serialNumber, machine, user, start, stop FROM LicenseEvent ORDER BY pk";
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

// Reads the whole table, sharing equal strings so a million records stay small.
class StringPool {
public:
    QString intern(std::string_view utf8) {
        const auto key = QByteArray::fromRawData(utf8.data(), static_cast<qsizetype>(utf8.size()));
        auto it = m_strings.constFind(key);
        if (it != m_strings.constEnd())
            return it.value();
        QString value = QString::fromUtf8(key);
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
    if (!createPrivateFileIfMissing(path, &message))
        return nullptr;

    DatabaseError dbError;
    auto db = Database::open(path, false, &dbError);
    if (!db) {
        message = describe(dbError);
        return nullptr;
    }
    db->setBusyTimeout(options.busyTimeoutMs);

    // Read before writing anything: a file that is not a store of ours stays untouched.
    bool hasEvents = false;
    bool hasMetadata = false;
    int tableCount = 0;
    {
        auto tables = db->prepare("SELECT name FROM sqlite_master WHERE type = 'table'", &dbError);
        if (!tables) {
            message = describe(dbError);
            return nullptr;
        }
        int rc;
        while ((rc = tables->step()) == SQLITE_ROW) {
            const auto name = tables->textAt(0);
            ++tableCount;
            hasEvents = hasEvents || name == "LicenseEvent";
            hasMetadata = hasMetadata || name == "Metadata";
        }
        if (rc != SQLITE_DONE) {
            message = describe(db->lastError());
            return nullptr;
        }
    }
    if (hasEvents && hasMetadata) {
        auto version =
            db->prepare("SELECT value FROM Metadata WHERE key = 'schemaVersion'", &dbError);
        if (!version) {
            message = describe(dbError);
            return nullptr;
        }
        const int rc = version->step();
        if (rc != SQLITE_ROW || version->textAt(0) != kSchemaVersion) {
            message = rc == SQLITE_ROW || rc == SQLITE_DONE
                          ? QStringLiteral("unsupported store schema version")
                          : describe(db->lastError());
            return nullptr;
        }
    } else if (tableCount > 0) {
        message = QStringLiteral("the file is not a CorvaneLicenseMonitor event store");
        return nullptr;
    }

    ::chmod(QFile::encodeName(path).constData(), 0600);
    if (!db->exec("PRAGMA journal_mode = WAL", &dbError) ||
        !db->exec(options.flushToDisk ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = OFF",
                  &dbError) ||
        (tableCount == 0 && !db->exec(kCreateSchema, &dbError))) {
        db->exec("ROLLBACK", nullptr);
        message = describe(dbError);
        return nullptr;
    }

    std::vector<EventPtr> events;
    {
        auto select = db->prepare(kSelectAll, &dbError);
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
    m_pendingInserts.push_back(event);
    Q_EMIT eventInserted(event, index);
}

void ModelContainer::setStop(const EventPtr &event, Instant stop) {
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
    if (!m_db->exec("COMMIT", &dbError))
        return fail();

    m_pendingDeleteAll = false;
    m_pendingInserts.clear();
    m_pendingStops.clear();
    m_pendingStopSet.clear();
    return true;
}

bool ModelContainer::deleteAll(QString *) {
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
