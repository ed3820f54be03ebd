/*
 * Keeps its own copy of the latest licenses and serves it to views as a flat list, with the serial
 * and time texts built on request.
 */
#include "ui/LicenseListModel.h"

#include "platform/DateFormat.h"

namespace corvane {

LicenseListModel::LicenseListModel(std::shared_ptr<const DateFormat> timeOfDay, QObject *parent)
    : QAbstractListModel(parent)
    , m_timeOfDay(std::move(timeOfDay)) {}

void LicenseListModel::setLicenses(const std::vector<DiscoveredLicense> &licenses) {
    // The browser republishes every result set, mostly unchanged.
    if (licenses == m_licenses)
        return;
    // The copy must change between these two calls, as the reset makes views drop their old
    // indexes and read the rows again. An equal list has already returned, so it disturbs no view.
    beginResetModel();
    m_licenses = licenses;
    endResetModel();
}

int LicenseListModel::rowCount(const QModelIndex &parent) const {
    // A valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_licenses.size());
}

QVariant LicenseListModel::data(const QModelIndex &index, int role) const {
    // Turns away invalid indexes, those of another model and rows past the end, so the lookup
    // below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const DiscoveredLicense &license = m_licenses[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return license.displayName;
    case SerialLineRole:
        return QStringLiteral("Serial ") + license.serialNumber;
    case FirstSeenTimeRole:
        return m_timeOfDay->format(license.firstSeen);
    case IdRole:
        return license.id;
    default:
        return {};
    }
}

// Rows are shown, never selected.
Qt::ItemFlags LicenseListModel::flags(const QModelIndex &index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

} // namespace corvane
