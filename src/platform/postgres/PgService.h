#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace corvane {

// Where libpq looks for connection services, with the environment passed in so tests can
// pin it: PGSERVICEFILE or ~/.pg_service.conf first, then PGSYSCONFDIR's (or the system's)
// pg_service.conf.
struct PgServiceSearch {
    std::function<QByteArray(const char *)> environment; // getenv when null
    QString systemFolder;                                // the system default when empty
};

// The keywords a service sets, as libpq reads them from the first file that defines it.
using PgServiceValues = std::map<QByteArray, QByteArray>;

// The service's definition, or nothing when no service file defines it. Reads local files
// only; never connects.
std::optional<PgServiceValues> findPgService(const QByteArray &name,
                                             const PgServiceSearch &search = {});

// The host names libpq would have to look up itself (blocking) when connecting with these
// values: the entries of `host` (or PGHOST) that are neither a socket folder nor a numeric
// address, unless `hostaddr` (or PGHOSTADDR) is given. Empty when nothing needs a lookup.
std::vector<QByteArray> hostsToResolve(const PgServiceValues &service,
                                       const PgServiceSearch &search = {});

// The `host` list the addresses in hostaddr must line up with.
std::vector<QByteArray> hostList(const PgServiceValues &service,
                                 const PgServiceSearch &search = {});

} // namespace corvane
