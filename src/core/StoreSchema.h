#pragma once

namespace corvane {

// The version recorded in every store this program writes; a store of another version is not
// opened.
inline constexpr const char *kSchemaVersion = "1.0.0";

// 0001-01-01T00:00:00Z, the default start of a record written without one.
inline constexpr const char *kCreateSchema = R"sql(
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

// How long opening the store waits for another process's lock on it (once, at start).
inline constexpr int kOpeningBusyTimeoutMs = 2000;

inline constexpr const char *kSelectAllEvents =
    "SELECT id, serialNumber, machine, user, start, stop FROM LicenseEvent ORDER BY pk";

} // namespace corvane
