#pragma once

#include <QString>

namespace corvane {

// What a look at the store's file, made before anything may write to it, found.
struct StoreInspection {
    enum class Verdict {
        Fresh,   // no file, an empty file or an SQLite file without tables: a new store
        Store,   // a sound event store of this schema version
        Refused, // anything else; error says why
    };
    Verdict verdict = Verdict::Refused;
    QString error;
};

// Reads the file at path (with its write-ahead log, if one was left behind) through a
// connection that can neither write, checkpoint nor create a file beside it, and checks that
// it is a sound event store of this schema version. The file, its -wal and its -shm stay
// byte for byte and mode for mode as they were, whatever the verdict.
StoreInspection inspectStore(const QString &path);

} // namespace corvane
