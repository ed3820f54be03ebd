#pragma once

#include <QString>

namespace corvane {

// Creates the folder and each missing folder above it with mode 0700, whatever the umask,
// so no folder made on the way to the store is readable by others. Folders that already
// exist are left as they are. On failure sets *error (when given) and returns false.
bool makePrivateFolder(const QString &path, QString *error = nullptr);

} // namespace corvane
