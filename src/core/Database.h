#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace corvane {

// A SQLite error: the result code and SQLite's own text.
struct DatabaseError {
    int code = 0;
    QString message;

    // The text for the store's callers, who take an optional QString.
    void reportTo(QString *error) const {
        if (error)
            *error = message;
    }
};

class Statement;

// One open SQLite connection. Every statement is prepared; nothing is spliced into SQL.
class Database final {
public:
    // Opens an existing file (or creates it when create is set), read-write.
    static std::unique_ptr<Database> open(const QString &path, bool create, DatabaseError *error);
    // Opens an SQLite URI ("file:…?…") read-only. The connection never checkpoints a log,
    // also when it is closed.
    static std::unique_ptr<Database> openReadOnly(const QByteArray &uri, DatabaseError *error);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Runs SQL without parameters (schema, pragmas, transaction control).
    bool exec(const char *sql, DatabaseError *error);
    std::unique_ptr<Statement> prepare(const char *sql, DatabaseError *error);
    void setBusyTimeout(int milliseconds);
    // Whether closing the connection copies the write-ahead log into the file (on by default).
    void setCheckpointOnClose(bool checkpoint);
    // Whether SQLite could only open the file for reading.
    bool isReadOnly() const;
    DatabaseError lastError() const;
    sqlite3 *handle() const { return m_db; }

    // The write-ahead log: a commit copies it into the file once it is long (SQLite's own
    // rule), unless switched off; then the caller copies it when that suits it, as a step of
    // its own, with copyLog().
    void setCopyLogOnCommit(bool copy) { m_copyLogOnCommit = copy; }
    // Pages of the log not copied into the file yet.
    int uncopiedLogPages() const { return m_logPages - m_copiedPages; }
    // Copies what it can of the log into the file now, without waiting for any lock.
    bool copyLog(DatabaseError *error);

private:
    explicit Database(sqlite3 *db);
    static int afterCommit(void *self, sqlite3 *db, const char *name, int logPages);

    sqlite3 *m_db;
    bool m_copyLogOnCommit = true;
    int m_logPages = 0;
    int m_copiedPages = 0;
};

// A prepared statement, finalized when destroyed.
class Statement final {
public:
    explicit Statement(sqlite3_stmt *statement)
        : m_statement(statement) {}
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    void reset();
    void bind(int index, double value);
    void bind(int index, std::int64_t value);
    void bind(int index, const QString &value);
    void bind(int index, const QUuid &value);
    void bindNull(int index);

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    // Runs a statement that gives no rows, from its first binding to its end, and resets it
    // for the next use. Every write of the store goes through here: on failure *error holds
    // SQLite's own text.
    bool run(DatabaseError *error);

    bool isNull(int column) const;
    double realAt(int column) const;
    std::int64_t intAt(int column) const;
    std::string_view textAt(int column) const; // UTF-8, valid until the next step
    QUuid uuidAt(int column) const;

private:
    sqlite3_stmt *m_statement;
};

// One write transaction, begun when made and rolled back when it ends without commit(): a
// failure anywhere in between leaves the file as it was.
class Transaction final {
public:
    // On failure isOpen() is false and *error says why.
    Transaction(Database &db, DatabaseError *error);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    bool isOpen() const { return m_open; }
    bool commit(DatabaseError *error);

private:
    Database &m_db;
    bool m_open = false;
};

// Runs work(DatabaseError *) inside one transaction; both or nothing.
template <typename Work> bool inTransaction(Database &db, DatabaseError *error, Work &&work) {
    Transaction transaction(db, error);
    return transaction.isOpen() && work(error) && transaction.commit(error);
}

} // namespace corvane
