/*
 * Finds a connection service in libpq's service files and works out which of its hosts are names
 * that need a lookup. The user's file is searched before the system's, and the first file with the
 * section supplies the whole definition; two files are not merged. The host functions take that
 * definition and fall back to environment variables for keywords it leaves out.
 */
#include "platform/postgres/PgService.h"

#include <QFile>
#include <QHostAddress>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#ifndef CORVANE_PG_SYSCONFDIR
#define CORVANE_PG_SYSCONFDIR "/etc/postgresql-common"
#endif

namespace corvane {

namespace {

// An unset variable gives an empty array, so callers treat unset and empty alike.
QByteArray env(const PgServiceSearch &search, const char *name) {
    if (search.environment)
        return search.environment(name);
    return QByteArray(std::getenv(name));
}

QByteArray homeFolder(const PgServiceSearch &search) {
    if (auto home = env(search, "HOME"); !home.isEmpty())
        return home;
    if (const passwd *entry = ::getpwuid(::geteuid()))
        return QByteArray(entry->pw_dir);
    return {};
}

// The service's section of one file, read the way libpq reads it: "[name]" starts a
// section, "keyword=value" lines follow, '#' starts a comment line.
std::optional<PgServiceValues> readSection(const QString &path, const QByteArray &name) {
    // No value means the file can't be opened or lacks the section. An empty map means the section
    // is there but sets nothing, which still ends the search.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<PgServiceValues> found;
    bool inSection = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            // The next header ends the section, so a second section of the same name is ignored.
            if (inSection)
                break;
            inSection = line.endsWith(']') && line.mid(1, line.size() - 2) == name;
            if (inSection)
                found.emplace();
            continue;
        }
        if (!inSection)
            continue;
        const auto equals = line.indexOf('=');
        if (equals <= 0)
            continue;
        // The split is at the first '=', so "options=-c a=b" yields the value "-c a=b". When a
        // keyword is repeated, emplace keeps its first value.
        found->emplace(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return found;
}

QByteArray valueOf(const PgServiceValues &service, const PgServiceSearch &search,
                   const char *keyword, const char *variable) {
    // A keyword the service sets to nothing still counts as set and hides the variable.
    if (const auto it = service.find(keyword); it != service.end())
        return it->second;
    return env(search, variable);
}

bool isNumericAddress(const QByteArray &host) {
    return !QHostAddress(QString::fromLatin1(host)).isNull();
}

} // namespace

std::optional<PgServiceValues> findPgService(const QByteArray &name,
                                             const PgServiceSearch &search) {
    // When PGSERVICEFILE is set, the file in the home folder is not tried, even if the named file
    // lacks the service.
    QString userFile = QFile::decodeName(env(search, "PGSERVICEFILE"));
    if (userFile.isEmpty()) {
        const QByteArray home = homeFolder(search);
        if (!home.isEmpty())
            userFile = QFile::decodeName(home + "/.pg_service.conf");
    }
    if (!userFile.isEmpty())
        if (auto values = readSection(userFile, name))
            return values;

    QString folder = QFile::decodeName(env(search, "PGSYSCONFDIR"));
    if (folder.isEmpty())
        folder = search.systemFolder.isEmpty() ? QStringLiteral(CORVANE_PG_SYSCONFDIR)
                                               : search.systemFolder;
    return readSection(folder + QStringLiteral("/pg_service.conf"), name);
}

std::vector<QByteArray> hostList(const PgServiceValues &service, const PgServiceSearch &search) {
    std::vector<QByteArray> hosts;
    const QByteArray value = valueOf(service, search, "host", "PGHOST");
    if (value.isEmpty())
        return hosts;
    // Empty entries stay in the list to keep positions: "a,,b" gives three hosts.
    for (const auto &entry : value.split(','))
        hosts.push_back(entry.trimmed());
    return hosts;
}

std::vector<QByteArray> hostsToResolve(const PgServiceValues &service,
                                       const PgServiceSearch &search) {
    std::vector<QByteArray> names;
    if (!valueOf(service, search, "hostaddr", "PGHOSTADDR").isEmpty())
        return names;
    for (const auto &host : hostList(service, search)) {
        // An empty entry means libpq's default, '/' starts a socket folder and '@' an abstract
        // socket, so none of these is a name to look up.
        if (host.isEmpty() || host.startsWith('/') || host.startsWith('@') ||
            isNumericAddress(host))
            continue;
        names.push_back(host);
    }
    return names;
}

} // namespace corvane
