#pragma once

#include "platform/Clock.h"

#include <QString>
#include <QUuid>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

namespace corvane {

class EventIndex;

// One observed run of one copy: from the instant its advertisement was first seen to the
// instant it was last seen. Identity is the record's UUID, never its field values; the store
// holds one shared instance per record, so a change made through it is seen everywhere.
// Only the store writes `stop`, so that every write is observed and saved.
class LicenseEvent final {
public:
    LicenseEvent(QString serialNumber, QString machine, QString user, Instant start,
                 std::optional<Instant> stop = std::nullopt)
        : LicenseEvent(QUuid::createUuid(), std::move(serialNumber), std::move(machine),
                       std::move(user), start, stop) {}

    // A record that already has its identity (read from a file).
    LicenseEvent(QUuid id, QString serialNumber, QString machine, QString user, Instant start,
                 std::optional<Instant> stop)
        : m_id(id)
        , m_serialNumber(std::move(serialNumber))
        , m_machine(std::move(machine))
        , m_user(std::move(user))
        , m_start(start)
        , m_stop(stop.value_or(kOpen)) {}

    const QUuid &id() const { return m_id; }
    const QString &serialNumber() const { return m_serialNumber; }
    const QString &machine() const { return m_machine; }
    const QString &user() const { return m_user; }
    Instant start() const { return m_start; }
    std::optional<Instant> stop() const {
        return std::isnan(m_stop) ? std::nullopt : std::optional<Instant>(m_stop);
    }
    bool isOpen() const { return std::isnan(m_stop); }

private:
    friend class EventIndex;
    static constexpr double kOpen = std::numeric_limits<double>::quiet_NaN();

    // Kept compact: a store holds millions of these in memory.
    QUuid m_id;
    QString m_serialNumber;
    QString m_machine;
    QString m_user;
    Instant m_start;
    double m_stop; // NaN while the run is open
};

using EventPtr = std::shared_ptr<LicenseEvent>;

} // namespace corvane
