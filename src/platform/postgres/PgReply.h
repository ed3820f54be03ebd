#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

struct pg_result;

namespace corvane {

// The rows of one finished query, copied out of libpq's result. Values are libpq's text
// form; a NULL is an empty optional.
class PgRows final {
public:
    // One row's values in text form, NULL as an empty optional.
    using Row = std::vector<std::optional<QByteArray>>;

    PgRows() = default;
    explicit PgRows(pg_result *result);
    // Rows as a server would send them, for stand-ins of a connection (tests).
    static PgRows fromText(int columns, const std::vector<Row> &rows);

    int rowCount() const { return m_rows; }
    int columnCount() const { return m_columns; }
    bool isNull(int row, int column) const;
    // The value's bytes (UTF-8 text); valid while the rows live.
    QByteArrayView value(int row, int column) const;

private:
    std::shared_ptr<pg_result> m_result;
    int m_rows = 0;
    int m_columns = 0;
};

// The outcome of one statement: rows, or the server's error with its SQLSTATE.
struct PgReply {
    bool ok = false;
    PgRows rows;
    QString error;    // first line of libpq's message; never holds a password
    QByteArray state; // SQLSTATE, e.g. "42P01"; empty when the connection failed

    static PgReply success(PgRows rows = {}) { return {true, std::move(rows), {}, {}}; }
    static PgReply failure(QString error, QByteArray state = {}) {
        return {false, {}, std::move(error), std::move(state)};
    }
};

} // namespace corvane
