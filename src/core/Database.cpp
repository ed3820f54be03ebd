/*
 * Wraps one SQLite connection, its prepared statements and write transactions in objects that
 * release their handles when destroyed. A Database opened here prepares Statements; these are
 * bound, stepped and reset for reuse, while a Transaction brackets such work between BEGIN and
 * COMMIT. The connection also tracks how far the write-ahead log has been copied, updated by a
 * commit hook and by copyLog(). Statements must be destroyed before their Database, because
 * sqlite3_close refuses while one is unfinalized.
 */
#include "core/Database.h"

#include <QByteArray>
#include <sqlite3.h>

namespace corvane {

namespace {

// Copies the text at once, since SQLite's next call on the connection may overwrite it. Without a
// handle only the code's general text is available.
DatabaseError errorOf(sqlite3 *db, int code) {
    return {code,
            db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(code))};
}

} // namespace

std::unique_ptr<Database> Database::open(const QString &path, bool create, DatabaseError *error) {
    sqlite3 *db = nullptr;
    // NOMUTEX leaves out SQLite's own locking, so two threads must not use the connection at the
    // same time.
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) |
                      SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        if (error)
            *error = errorOf(db, rc);
        // A failed open usually still yields a handle, which has to be closed, but only after its
        // error text was read.
        sqlite3_close(db);
        return nullptr;
    }
    return std::unique_ptr<Database>(new Database(db));
}

std::unique_ptr<Database> Database::openReadOnly(const QByteArray &uri, DatabaseError *error) {
    sqlite3 *db = nullptr;
    const int flags =
        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    const int rc = sqlite3_open_v2(uri.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        if (error)
            *error = errorOf(db, rc);
        sqlite3_close(db);
        return nullptr;
    }
    auto connection = std::unique_ptr<Database>(new Database(db));
    connection->setCheckpointOnClose(false);
    return connection;
}

// SQLite's own rule: a commit that leaves this many pages in the log copies it into the file.
constexpr int kCopyLogAfterPages = 1000;

Database::Database(sqlite3 *db)
    : m_db(db) {
    // SQLite keeps one such hook per connection and its automatic checkpoint uses the same slot,
    // so this replaces it. The hook holds this object's address.
    sqlite3_wal_hook(m_db, &Database::afterCommit, this);
}

// Runs after each commit in write-ahead mode. With 300 pages copied, a log of 1200 leaves 900 and
// waits; at 1300 the remaining 1000 trigger a copy.
int Database::afterCommit(void *self, sqlite3 *db, const char *name, int logPages) {
    auto *database = static_cast<Database *>(self);
    // A log that starts again from its beginning holds nothing copied.
    if (logPages < database->m_logPages)
        database->m_copiedPages = 0;
    database->m_logPages = logPages;
    if (database->m_copyLogOnCommit && database->uncopiedLogPages() >= kCopyLogAfterPages) {
        int log = 0;
        int copied = 0;
        if (sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, &log, &copied) ==
            SQLITE_OK)
            database->m_copiedPages = copied;
    }
    // The commit already stands, so a failed copy isn't reported as its error; the count stays and
    // the next commit tries again.
    return SQLITE_OK;
}

// True doesn't mean the log is fully copied: readers can hold pages back, and uncopiedLogPages()
// then stays above zero.
bool Database::copyLog(DatabaseError *error) {
    int log = 0;
    int copied = 0;
    const int rc =
        sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &copied);
    if (rc != SQLITE_OK) {
        if (error)
            *error = errorOf(m_db, rc);
        return false;
    }
    m_logPages = log;
    m_copiedPages = copied;
    return true;
}

Database::~Database() {
    sqlite3_close(m_db);
}

bool Database::exec(const char *sql, DatabaseError *error) {
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK && error)
        *error = errorOf(m_db, rc);
    return rc == SQLITE_OK;
}

// Only the first statement in sql is compiled; text after it is ignored.
std::unique_ptr<Statement> Database::prepare(const char *sql, DatabaseError *error) {
    sqlite3_stmt *statement = nullptr;
    const int rc =
        sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (rc != SQLITE_OK) {
        if (error)
            *error = errorOf(m_db, rc);
        sqlite3_finalize(statement);
        return nullptr;
    }
    return std::make_unique<Statement>(statement);
}

void Database::setBusyTimeout(int milliseconds) {
    sqlite3_busy_timeout(m_db, milliseconds);
}

void Database::setCheckpointOnClose(bool checkpoint) {
    // The SQLite option switches the checkpoint off, hence the inverted value.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, checkpoint ? 0 : 1, nullptr);
}

bool Database::isReadOnly() const {
    return sqlite3_db_readonly(m_db, "main") == 1;
}

DatabaseError Database::lastError() const {
    return errorOf(m_db, sqlite3_extended_errcode(m_db));
}

Statement::~Statement() {
    sqlite3_finalize(m_statement);
}

void Statement::reset() {
    sqlite3_reset(m_statement);
    // A reset alone keeps the old bindings; cleared parameters read as NULL.
    sqlite3_clear_bindings(m_statement);
}

void Statement::bind(int index, double value) {
    sqlite3_bind_double(m_statement, index, value);
}

void Statement::bind(int index, std::int64_t value) {
    sqlite3_bind_int64(m_statement, index, value);
}

void Statement::bind(int index, const QString &value) {
    const QByteArray utf8 = value.toUtf8();
    // The buffer dies on return, so SQLite must take its own copy.
    sqlite3_bind_text(m_statement, index, utf8.constData(), static_cast<int>(utf8.size()),
                      SQLITE_TRANSIENT);
}

void Statement::bind(int index, const QUuid &value) {
    const QByteArray bytes = value.toRfc4122();
    sqlite3_bind_blob(m_statement, index, bytes.constData(), static_cast<int>(bytes.size()),
                      SQLITE_TRANSIENT);
}

void Statement::bindNull(int index) {
    sqlite3_bind_null(m_statement, index);
}

int Statement::step() {
    return sqlite3_step(m_statement);
}

// Only SQLITE_DONE is success, so a statement that yields a row returns false. Bindings are
// cleared on failure too.
bool Statement::run(DatabaseError *error) {
    const int rc = sqlite3_step(m_statement);
    if (rc != SQLITE_DONE && error)
        *error = errorOf(sqlite3_db_handle(m_statement), rc);
    reset();
    return rc == SQLITE_DONE;
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

double Statement::realAt(int column) const {
    return sqlite3_column_double(m_statement, column);
}

std::int64_t Statement::intAt(int column) const {
    return sqlite3_column_int64(m_statement, column);
}

std::string_view Statement::textAt(int column) const {
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    // Asked after the text call, so the size counts UTF-8 bytes.
    const int size = sqlite3_column_bytes(m_statement, column);
    return text ? std::string_view(text, static_cast<size_t>(size)) : std::string_view();
}

QUuid Statement::uuidAt(int column) const {
    const auto *bytes = static_cast<const char *>(sqlite3_column_blob(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    // NULL or a blob of another length gives a null QUuid.
    if (!bytes || size != 16)
        return {};
    return QUuid::fromRfc4122(QByteArrayView(bytes, size));
}

// IMMEDIATE takes the write lock now, so a competing writer shows up here and not midway through
// the work.
Transaction::Transaction(Database &db, DatabaseError *error)
    : m_db(db)
    , m_open(db.exec("BEGIN IMMEDIATE", error)) {}

Transaction::~Transaction() {
    if (m_open)
        m_db.exec("ROLLBACK", nullptr);
}

bool Transaction::commit(DatabaseError *error) {
    // A failed COMMIT leaves m_open set, so the destructor still rolls back.
    if (!m_open || !m_db.exec("COMMIT", error))
        return false;
    m_open = false;
    return true;
}

} // namespace corvane
