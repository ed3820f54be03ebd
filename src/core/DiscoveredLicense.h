#pragma once

#include "platform/Clock.h"

#include <QString>

namespace corvane {

// One copy advertised now. Lists identify it by id, the whole instance name.
struct DiscoveredLicense {
    QString id;
    QString displayName;
    QString serialNumber;
    QString user;
    QString machine;
    Instant firstSeen = 0;

    friend bool operator==(const DiscoveredLicense &, const DiscoveredLicense &) = default;
};

} // namespace corvane
