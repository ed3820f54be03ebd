#pragma once

#include "core/ModelContainer.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QUuid>
#include <functional>
#include <ostream>
#include <set>
#include <sqlite3.h>
#include <sys/stat.h>

// The store's file and the two SQLite keeps beside it.
inline const char *const kStoreSuffixes[] = {"", "-wal", "-shm"};

// What lies on disk for one file: whether it exists, its bytes and its permission bits.
struct FileState {
    bool exists = false;
    QByteArray bytes;
    unsigned mode = 0;
    friend bool operator==(const FileState &, const FileState &) = default;
};

inline FileState fileState(const QString &path) {
    FileState state;
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return state;
    state.exists = true;
    state.mode = status.st_mode & 07777;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        state.bytes = file.readAll();
    return state;
}

inline void PrintTo(const FileState &state, std::ostream *out) {
    if (!state.exists)
        *out << "(missing)";
    else
        *out << state.bytes.size() << " bytes, mode " << std::oct << state.mode << std::dec;
}

// The store's file, -wal and -shm together.
struct StoreFilesState {
    FileState file, wal, shm;
    friend bool operator==(const StoreFilesState &, const StoreFilesState &) = default;
};

inline StoreFilesState storeFilesState(const QString &path) {
    return {fileState(path), fileState(path + QStringLiteral("-wal")),
            fileState(path + QStringLiteral("-shm"))};
}

inline void PrintTo(const StoreFilesState &state, std::ostream *out) {
    *out << "file ";
    PrintTo(state.file, out);
    *out << "; -wal ";
    PrintTo(state.wal, out);
    *out << "; -shm ";
    PrintTo(state.shm, out);
}

// Writes a store of this program with count closed events and closes it.
inline bool writeStore(const QString &path, int count) {
    QString error;
    auto store = corvane::ModelContainer::open(path, &error, {.flushToDisk = false});
    if (!store)
        return false;
    for (int i = 0; i < count; ++i)
        store->insert(std::make_shared<corvane::LicenseEvent>(
            QStringLiteral("S%1").arg(i % 17), QStringLiteral("machine-%1").arg(i % 5),
            QStringLiteral("user-%1").arg(i % 11), 1000.0 + i, 2000.0 + i));
    return store->save(&error);
}

inline bool execSql(const QString &path, const char *sql) {
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// The state a process leaves when it ends without closing the store: sql is run on a
// connection to `from`, and while that connection is still open its file, -wal and -shm are
// copied to `to` (the -shm only when keepShm). The changes live only in the copied -wal.
inline bool copyAsLeftByACrash(const QString &from, const char *sql, const QString &to,
                               bool keepShm) {
    sqlite3 *db = nullptr;
    bool ok =
        sqlite3_open(from.toUtf8().constData(), &db) == SQLITE_OK &&
        sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    for (const char *suffix : kStoreSuffixes) {
        if (!keepShm && QByteArray(suffix) == "-shm")
            continue;
        const QString s = QString::fromLatin1(suffix);
        QFile::remove(to + s);
        ok = ok && QFile::copy(from + s, to + s);
    }
    sqlite3_close(db);
    return ok;
}

// The pages a write-ahead log holds new versions of.
inline std::set<quint32> pagesInLog(const QString &walPath) {
    QFile file(walPath);
    std::set<quint32> pages;
    if (!file.open(QIODevice::ReadOnly))
        return pages;
    const QByteArray wal = file.readAll();
    if (wal.size() < 32)
        return pages;
    const auto be32 = [&](qsizetype at) {
        const auto *b = reinterpret_cast<const unsigned char *>(wal.constData() + at);
        return quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]);
    };
    const quint32 pageSize = be32(8);
    for (qsizetype frame = 32; frame + 24 + qsizetype(pageSize) <= wal.size();
         frame += 24 + qsizetype(pageSize))
        pages.insert(be32(frame));
    return pages;
}

// Overwrites one page in the middle of the file (one the log does not replace) with bytes
// that are no b-tree page; returns the page's number, or 0.
inline quint32 damageAMiddlePage(const QString &path, const std::set<quint32> &avoid = {}) {
    constexpr qint64 pageSize = 4096;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return 0;
    const auto pageCount = static_cast<quint32>(file.size() / pageSize);
    for (quint32 page = pageCount / 2 + 1; page < pageCount; ++page) {
        if (page <= 2 || avoid.count(page))
            continue;
        file.seek((page - 1) * pageSize);
        file.write(QByteArray(pageSize, '\xA5'));
        return page;
    }
    return 0;
}
