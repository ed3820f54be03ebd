#include "core/StoreFile.h"

#include "core/Database.h"
#include "core/StoreInspection.h"
#include "core/StoreSchema.h"
#include "platform/Utf8Name.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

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

StoreFile openStoreFile(const QString &path, const StoreFileOptions &options, QString *error) {
    QString &message = *error;

    // Nothing may write to the file, its log or its -shm until it has been read and found
    // sound: a store that is refused stays exactly as it was found.
    const StoreInspection inspection = inspectStore(path);
    if (inspection.verdict == StoreInspection::Verdict::Refused) {
        message = inspection.error;
        return {};
    }
    if (!createPrivateFileIfMissing(path, &message))
        return {};

    DatabaseError dbError;
    auto db = Database::open(path, false, &dbError);
    if (!db) {
        message = dbError.message;
        return {};
    }
    // Until the store is open, closing the connection leaves a log as it was.
    db->setCheckpointOnClose(false);
    // Opening happens once, before any window exists: a reader that holds the file for a
    // moment (a backup, the sqlite3 shell) is waited for rather than taken for a broken store.
    db->setBusyTimeout(kOpeningBusyTimeoutMs);
    // A store that can only be read would fail every save: it is refused like one that cannot
    // be opened.
    if (!checkWritable(*db, path, &message))
        return {};

    const QByteArray native = QFile::encodeName(path);
    for (const char *suffix : {"", "-wal", "-shm"})
        ::chmod((native + suffix).constData(), 0600);
    if (!switchToWriteAheadLog(*db, &dbError) ||
        !db->exec(options.flushToDisk ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = OFF",
                  &dbError) ||
        (inspection.verdict == StoreInspection::Verdict::Fresh &&
         !db->exec(kCreateSchema, &dbError))) {
        db->exec("ROLLBACK", nullptr);
        message = dbError.message;
        return {};
    }

    StoreFile file;
    {
        auto select = db->prepare(kSelectAllEvents, &dbError);
        if (!select) {
            message = dbError.message;
            return {};
        }
        StringPool pool;
        int rc;
        while ((rc = select->step()) == SQLITE_ROW) {
            auto event = std::make_shared<LicenseEvent>(
                select->uuidAt(0), pool.intern(select->textAt(1)), pool.intern(select->textAt(2)),
                pool.intern(select->textAt(3)), select->realAt(4),
                select->isNull(5) ? std::nullopt : std::optional<Instant>(select->realAt(5)));
            file.events.push_back(std::move(event));
        }
        if (rc != SQLITE_DONE) {
            message = db->lastError().message;
            return {};
        }
    }
    db->setCheckpointOnClose(true);
    db->setBusyTimeout(options.busyTimeoutMs);
    file.db = std::move(db);
    return file;
}

} // namespace corvane
