/*
 * Keeps ready-made row texts for the list view and brings them in step with the browser's list,
 * either by a full reset or by replaying the edits of a diff one after another. Each edit changes
 * m_rows between Qt's matching begin and end calls, so that attached views can keep their own
 * bookkeeping right.
 */
#include "ui/current/LicenseListModel.h"

#include "core/LicenseListDiff.h"
#include "platform/icu/DateFormat.h"

#include <algorithm>

namespace corvane {

LicenseListModel::LicenseListModel(std::shared_ptr<const DateFormat> timeOfDay, QObject *parent)
    : QAbstractListModel(parent)
    , m_timeOfDay(std::move(timeOfDay)) {}

// The time is formatted here, once, so data() only hands out stored strings.
LicenseListModel::Row LicenseListModel::rowOf(const DiscoveredLicense &license) const {
    return {license.id, license.displayName, QStringLiteral("Serial ") + license.serialNumber,
            m_timeOfDay->format(license.firstSeen)};
}

void LicenseListModel::setLicenses(const std::vector<DiscoveredLicense> &licenses) {
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(licenses.size());
    for (const DiscoveredLicense &license : licenses)
        m_rows.push_back(rowOf(license));
    endResetModel();
}

void LicenseListModel::apply(const std::vector<DiscoveredLicense> &licenses,
                             const LicenseListDiff &diff) {
    // The edits index into the rows held now, so a diff made for a list of another length would
    // address the wrong rows.
    if (diff.rowsBefore != m_rows.size() || diff.rowsAfter != licenses.size()) {
        setLicenses(licenses); // not the list this change starts from
        return;
    }
    for (const LicenseListEdit &edit : diff.edits) {
        // Looked up afresh for each edit, because an erase or insert invalidates iterators into
        // the vector.
        const auto at = m_rows.begin() + edit.row;
        switch (edit.kind) {
        case LicenseListEdit::Kind::Remove:
            beginRemoveRows({}, edit.row, edit.row + edit.count - 1);
            m_rows.erase(at, at + edit.count);
            endRemoveRows();
            break;
        case LicenseListEdit::Kind::Insert: {
            beginInsertRows({}, edit.row, edit.row + edit.count - 1);
            std::vector<Row> arriving;
            arriving.reserve(static_cast<std::size_t>(edit.count));
            // The new copies are read from the final list at the very rows they are inserted at,
            // so an insert's row must already be its place in that list.
            for (int k = 0; k < edit.count; ++k)
                arriving.push_back(rowOf(licenses[static_cast<std::size_t>(edit.row + k)]));
            m_rows.insert(at, std::make_move_iterator(arriving.begin()),
                          std::make_move_iterator(arriving.end()));
            endInsertRows();
            break;
        }
        case LicenseListEdit::Kind::Move:
            // Moves go towards the front: edit.to must be less than edit.row. Moving row 3 to 1
            // turns A B C D into A D B C, and the row keeps its texts.
            beginMoveRows({}, edit.row, edit.row, {}, edit.to);
            std::rotate(m_rows.begin() + edit.to, at, at + 1);
            endMoveRows();
            break;
        }
    }
}

int LicenseListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant LicenseListModel::data(const QModelIndex &index, int role) const {
    // An index from another model, or one past the last row, gives an empty value.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return row.displayName;
    case SerialLineRole:
        return row.serialLine;
    case FirstSeenTimeRole:
        return row.firstSeenTime;
    case IdRole:
        return row.id;
    default:
        return {};
    }
}

// Rows are shown, never selected.
Qt::ItemFlags LicenseListModel::flags(const QModelIndex &index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

} // namespace corvane
