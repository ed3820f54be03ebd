#pragma once

namespace corvane {

// The schema of the shared history, the same SQL an administrator runs with psql. Running
// it twice changes nothing.
const char *mirrorSchemaSql();

// The schema version this monitor reads and writes.
constexpr int kMirrorSchemaVersion = 6;

} // namespace corvane
