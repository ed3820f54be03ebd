/*
 * Walks an absolute, cleaned path from the root down and makes each folder that is missing, so a
 * parent exists before its child is tried. The first folder that cannot be made ends the walk;
 * those made before it stay.
 */
#include "core/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace corvane {

namespace {

bool isFolder(const QByteArray &path) {
    struct stat status {};
    return ::stat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

bool makePrivateFolder(const QString &path, QString *error) {
    const QString target = QDir::cleanPath(QDir(path).absolutePath());
    // Each prefix ending before a separator, then the folder itself: "/a", "/a/b", "/a/b/c".
    qsizetype end = 0;
    while (end < target.size()) {
        // Searching from end + 1 steps over the separator just handled. "/a/b" gives end 2 for
        // "/a", then no further separator, so end becomes 4 for "/a/b".
        end = target.indexOf(QLatin1Char('/'), end + 1);
        if (end < 0)
            end = target.size();
        const QString folder = target.left(end);
        const QByteArray native = QFile::encodeName(folder);
        if (isFolder(native))
            continue;
        // mode 0700 rather than QDir::mkpath's 0777 less the umask.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
            if (error)
                *error = QStringLiteral("cannot create the folder %1: %2")
                             .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        // EEXIST also comes back when a plain file has the name, so only a second look tells
        // whether the walk can go on.
        if (!isFolder(native)) {
            if (error)
                *error = QStringLiteral("%1 is not a folder").arg(folder);
            return false;
        }
    }
    return true;
}

} // namespace corvane
