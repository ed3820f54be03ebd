#pragma once

#include "core/DiscoveredLicense.h"

#include <QAbstractListModel>
#include <memory>
#include <vector>

namespace corvane {

class DateFormat;

// The Current tab's list: one row per copy advertised now, in the browser's order. A list
// is a few hundred copies at most, so a changed list simply replaces the rows.
class LicenseListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        // Qt::DisplayRole is the display name.
        SerialLineRole = Qt::UserRole + 1, // "Serial " and the serial number
        FirstSeenTimeRole,                 // the time of day it was first seen
        IdRole,                            // the instance name, the row's identity
    };

    LicenseListModel(std::shared_ptr<const DateFormat> timeOfDay, QObject *parent = nullptr);

    void setLicenses(const std::vector<DiscoveredLicense> &licenses);
    const std::vector<DiscoveredLicense> &licenses() const { return m_licenses; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    std::shared_ptr<const DateFormat> m_timeOfDay;
    std::vector<DiscoveredLicense> m_licenses;
};

} // namespace corvane
