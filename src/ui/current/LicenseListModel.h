#pragma once

#include "core/DiscoveredLicense.h"

#include <QAbstractListModel>
#include <QString>
#include <memory>
#include <vector>

namespace corvane {

class DateFormat;
struct LicenseListDiff;

// The Current tab's list: one row per copy advertised now, in the browser's order. Rows come,
// go and move in place as the browser's list changes; only a model that starts (or one that
// lost step with the browser) takes the whole list at once.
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

    // The whole list at once.
    void setLicenses(const std::vector<DiscoveredLicense> &licenses);
    // The browser's list changed from the rows shown to `licenses`, as `diff` says.
    void apply(const std::vector<DiscoveredLicense> &licenses, const LicenseListDiff &diff);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    // What a row shows, its texts made once when it arrives.
    struct Row {
        QString id;
        QString displayName;
        QString serialLine;
        QString firstSeenTime;
    };
    Row rowOf(const DiscoveredLicense &license) const;

    std::shared_ptr<const DateFormat> m_timeOfDay;
    std::vector<Row> m_rows;
};

} // namespace corvane
