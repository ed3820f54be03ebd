/*
 * Settles where the store's file lives and opens it there, folder first, so a caller gets a
 * container or no return at all.
 */
#include "core/MakeModelContainer.h"

#include "core/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace corvane {

QString defaultStorePath() {
    // Qt builds this path from the organization and application names, so a call before they are
    // set can yield another folder.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(folder).filePath(QStringLiteral("LicenseEvents.sqlite"));
}

std::unique_ptr<ModelContainer> makeModelContainer() {
    const QString path = defaultStorePath();
    const QString folder = QFileInfo(path).absolutePath();
    QString error;
    std::unique_ptr<ModelContainer> container;
    if (makePrivateFolder(folder, &error)) {
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        container = ModelContainer::open(path, &error);
    }
    // Null covers both failures, folder or store, since either leaves its reason in `error`.
    if (!container) {
        std::fprintf(stderr, "Could not initialize the SwiftData container: %s\n",
                     error.toLocal8Bit().constData());
        std::exit(1);
    }
    return container;
}

} // namespace corvane
