#include "core/StoreInspection.h"

#include "core/Database.h"
#include "core/StoreSchema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <optional>
#include <sqlite3.h>

namespace corvane {

namespace {

StoreInspection refused(QString error) {
    return {StoreInspection::Verdict::Refused, std::move(error)};
}

// A URI for SQLite: every byte of the path that could end it or start a parameter is escaped.
QByteArray fileUri(const QString &path, const char *parameters) {
    return "file:" + QUrl::toPercentEncoding(path, "/") + '?' + parameters;
}

// Copies the file and its log into a private folder, so that reading the log there (which
// makes a -shm beside it) leaves the originals alone.
bool copyWithLog(const QString &path, const QTemporaryDir &into, QString *copy, QString *error) {
    *copy = into.filePath(QStringLiteral("store"));
    if (!into.isValid() || !QFile::copy(path, *copy) ||
        !QFile::copy(path + QStringLiteral("-wal"), *copy + QStringLiteral("-wal"))) {
        *error = QStringLiteral("cannot copy the store and its write-ahead log to check them");
        return false;
    }
    return true;
}

StoreInspection checkContents(Database &db) {
    DatabaseError dbError;
    bool hasEvents = false;
    bool hasMetadata = false;
    int tableCount = 0;
    {
        auto tables = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table'", &dbError);
        if (!tables)
            return refused(dbError.message);
        int rc;
        while ((rc = tables->step()) == SQLITE_ROW) {
            const auto name = tables->textAt(0);
            ++tableCount;
            hasEvents = hasEvents || name == "LicenseEvent";
            hasMetadata = hasMetadata || name == "Metadata";
        }
        if (rc != SQLITE_DONE)
            return refused(db.lastError().message);
    }
    if (tableCount == 0)
        return {StoreInspection::Verdict::Fresh, {}};
    if (!hasEvents || !hasMetadata)
        return refused(QStringLiteral("the file is not a CorvaneLicenseMonitor event store"));

    auto version = db.prepare("SELECT value FROM Metadata WHERE key = 'schemaVersion'", &dbError);
    if (!version)
        return refused(dbError.message);
    const int rc = version->step();
    if (rc == SQLITE_DONE)
        return refused(QStringLiteral("the store records no schema version"));
    if (rc != SQLITE_ROW)
        return refused(db.lastError().message);
    if (version->textAt(0) != kSchemaVersion)
        return refused(
            QStringLiteral("unsupported store schema version %1 (this program reads %2)")
                .arg(QString::fromUtf8(version->textAt(0)), QString::fromLatin1(kSchemaVersion)));
    version.reset();

    // Every column the store is read by.
    if (!db.prepare(kSelectAllEvents, &dbError))
        return refused(dbError.message);

    // Every page and every b-tree of the file (and log), without the cost of comparing the
    // index with the table row by row.
    auto check = db.prepare("PRAGMA quick_check", &dbError);
    if (!check)
        return refused(dbError.message);
    QString problems;
    int row;
    while ((row = check->step()) == SQLITE_ROW) {
        const auto line = QString::fromUtf8(check->textAt(0));
        if (line != QLatin1String("ok") && problems.isEmpty())
            problems = line;
    }
    if (row != SQLITE_DONE)
        return refused(db.lastError().message);
    if (!problems.isEmpty())
        return refused(QStringLiteral("the store is damaged: %1").arg(problems));
    return {StoreInspection::Verdict::Store, {}};
}

} // namespace

StoreInspection inspectStore(const QString &path) {
    const QFileInfo file(path);
    const QFileInfo log(path + QStringLiteral("-wal"));
    const QFileInfo shm(path + QStringLiteral("-shm"));
    const QFileInfo journal(path + QStringLiteral("-journal"));
    const qint64 logSize = log.exists() ? log.size() : 0;

    // SQLite deletes the log of an empty file, and rolls back a journal it finds: both would
    // change what lies beside the store before anyone has looked at it.
    if (!file.exists() || file.size() == 0) {
        if (logSize > 0)
            return refused(QStringLiteral("a write-ahead log lies beside an empty store"));
        return {StoreInspection::Verdict::Fresh, {}};
    }
    if (journal.exists() && journal.size() > 0)
        return refused(QStringLiteral("an unfinished rollback journal lies beside the store"));

    // Without a log, the file alone is the store: immutable reads it with no lock, no log and
    // no -shm. With a log and its -shm, a read-only connection that only reads the -shm. With a
    // log but no -shm, SQLite would make one, so a copy is read instead.
    std::optional<QTemporaryDir> copyFolder; // outlives the connection that reads the copy
    QByteArray uri;
    if (logSize == 0) {
        uri = fileUri(path, "immutable=1");
    } else if (shm.exists()) {
        uri = fileUri(path, "mode=ro&readonly_shm=1");
    } else {
        QString copy;
        QString error;
        copyFolder.emplace(QDir::temp().filePath(QStringLiteral("corvane-store-check-XXXXXX")));
        if (!copyWithLog(path, *copyFolder, &copy, &error))
            return refused(error);
        uri = fileUri(copy, "mode=ro");
    }

    DatabaseError dbError;
    auto db = Database::openReadOnly(uri, &dbError);
    if (!db)
        return refused(dbError.message);
    db->setBusyTimeout(kOpeningBusyTimeoutMs);
    return checkContents(*db);
}

} // namespace corvane
