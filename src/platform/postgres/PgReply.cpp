/*
 * Wraps a libpq result as a shared table of text values. Copies of the rows share the one result,
 * and both accessors read straight from its memory. Rows built from plain text pass through the
 * same constructor as a server's, so there is one reading path for both.
 */
#include "platform/postgres/PgReply.h"

#include <libpq-fe.h>
#include <string>

namespace corvane {

// Takes ownership of result: the last copy of these rows to go calls PQclear, so the caller must
// not.
PgRows::PgRows(pg_result *result)
    : m_result(result, &PQclear)
    , m_rows(PQntuples(result))
    , m_columns(PQnfields(result)) {}

PgRows PgRows::fromText(int columns, const std::vector<Row> &rows) {
    // libpq builds a result of its own, so the rows read exactly like a server's.
    PGresult *result = PQmakeEmptyPGresult(nullptr, PGRES_TUPLES_OK);
    // All names are in place before a pointer to one is taken, because a growing vector would move
    // the strings.
    std::vector<std::string> names;
    for (int column = 0; column < columns; ++column)
        names.push_back("column" + std::to_string(column));
    std::vector<PGresAttDesc> attributes(static_cast<std::size_t>(columns));
    for (std::size_t column = 0; column < attributes.size(); ++column) {
        attributes[column].name = names[column].data();
        attributes[column].typlen = -1;
        attributes[column].atttypmod = -1;
    }
    PQsetResultAttrs(result, columns, attributes.data());
    // PQsetvalue can add a row only directly after the last one, so rows are filled in ascending
    // order.
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        const auto &values = rows[static_cast<std::size_t>(row)];
        for (int column = 0; column < columns; ++column) {
            const auto &value = static_cast<std::size_t>(column) < values.size()
                                    ? values[static_cast<std::size_t>(column)]
                                    : std::nullopt;
            // A length of -1 is libpq's NULL; a value's bytes are copied into the result.
            QByteArray bytes = value.value_or(QByteArray());
            PQsetvalue(result, row, column, bytes.data(),
                       value ? static_cast<int>(bytes.size()) : -1);
        }
    }
    return PgRows(result);
}

bool PgRows::isNull(int row, int column) const {
    return PQgetisnull(m_result.get(), row, column) != 0;
}

// NULL and an empty string both come back with length 0; isNull tells them apart.
QByteArrayView PgRows::value(int row, int column) const {
    return QByteArrayView(PQgetvalue(m_result.get(), row, column),
                          PQgetlength(m_result.get(), row, column));
}

} // namespace corvane
