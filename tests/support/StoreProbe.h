#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QString>
#include <chrono>
#include <functional>
#include <sqlite3.h>
#include <string>

// What tests of the store need beside it: the rows its file holds, read by a connection of
// their own, and an event loop run until the store has done something.
namespace corvane::test {

// The rows of LicenseEvent in the file at `path` that match `where`; -1 if it can't be read.
inline int countRows(const QString &path, const char *where = "1") {
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const std::string sql = std::string("SELECT count(*) FROM LicenseEvent WHERE ") + where;
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
    const int count = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return count;
}

// Runs the event loop until `done`; the bound only keeps a broken build from hanging.
inline bool runLoopUntil(const std::function<bool()> &done,
                         std::chrono::milliseconds bound = std::chrono::seconds(60),
                         QEventLoop::ProcessEventsFlags flags = QEventLoop::WaitForMoreEvents) {
    const QDeadlineTimer deadline(bound);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(flags, 20);
    return done();
}

} // namespace corvane::test
