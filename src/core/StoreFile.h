#pragma once

#include "core/LicenseEvent.h"

#include <QString>
#include <memory>
#include <vector>

namespace corvane {

class Database;

// The store's file made ready for use: checked before anything may write to it, private to
// its owner, writable with its write-ahead log, and read in full.
struct StoreFile {
    std::unique_ptr<Database> db;
    std::vector<EventPtr> events; // in the order they were stored
};

struct StoreFileOptions {
    int busyTimeoutMs = 0;
    bool flushToDisk = true;
};

// On failure returns no connection and sets *error; a file that cannot be opened is left
// exactly as it was.
StoreFile openStoreFile(const QString &path, const StoreFileOptions &options, QString *error);

} // namespace corvane
