#include "core/LicenseListDiff.h"

#include <QHash>
#include <algorithm>

namespace corvane {

namespace {
// The rows of one id in the new list.
struct RowsOfId {
    int first = -1; // its first row; -1 for an id of the old list alone
    int next = -1;  // the first row not matched yet; -1 when all are
};
} // namespace

LicenseListDiff diffLicenseLists(const std::vector<DiscoveredLicense> &before,
                                 const std::vector<DiscoveredLicense> &after) {
    LicenseListDiff diff;
    diff.rowsBefore = before.size();
    diff.rowsAfter = after.size();
    const int n = static_cast<int>(before.size());
    const int m = static_cast<int>(after.size());

    // Each id of the new list, and for each row the next row of the same id.
    QHash<QString, RowsOfId> ids;
    ids.reserve(m);
    std::vector<int> nextOfId(static_cast<std::size_t>(m), -1);
    for (int j = m - 1; j >= 0; --j) {
        RowsOfId &rows = ids[after[static_cast<std::size_t>(j)].id];
        nextOfId[static_cast<std::size_t>(j)] = rows.first;
        rows.first = rows.next = j;
    }

    // The row each old row becomes; -1 where it goes.
    std::vector<int> target(static_cast<std::size_t>(n), -1);
    std::vector<bool> matched(static_cast<std::size_t>(m), false);
    for (int i = 0; i < n; ++i) {
        const QString &id = before[static_cast<std::size_t>(i)].id;
        const auto it = ids.find(id);
        if (it == ids.end()) {
            diff.removed.push_back(id);
            ids.insert(id, RowsOfId{}); // named once, however many rows it had
            continue;
        }
        if (it->next < 0)
            continue; // more rows of this id before than now
        target[static_cast<std::size_t>(i)] = it->next;
        matched[static_cast<std::size_t>(it->next)] = true;
        it->next = nextOfId[static_cast<std::size_t>(it->next)];
    }
    // An id of the old list has its first row matched, so a first row unmatched is a new name.
    for (int j = 0; j < m; ++j) {
        const QString &id = after[static_cast<std::size_t>(j)].id;
        if (!matched[static_cast<std::size_t>(j)] && ids.value(id).first == j)
            diff.added.push_back(id);
    }

    // Removals bottom up, so that the row numbers of those above still hold.
    for (int i = n - 1; i >= 0;) {
        if (target[static_cast<std::size_t>(i)] >= 0) {
            --i;
            continue;
        }
        const int last = i;
        while (i >= 0 && target[static_cast<std::size_t>(i)] < 0)
            --i;
        diff.edits.push_back({LicenseListEdit::Kind::Remove, i + 1, last - i, 0});
    }

    // Then top down: rows [0, j) are final; the rest are the kept rows, by their new row.
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(m));
    for (const int t : target)
        if (t >= 0)
            rows.push_back(t);
    for (int j = 0; j < m;) {
        if (!matched[static_cast<std::size_t>(j)]) {
            int count = 1;
            while (j + count < m && !matched[static_cast<std::size_t>(j + count)])
                ++count;
            diff.edits.push_back({LicenseListEdit::Kind::Insert, j, count, 0});
            const auto at = rows.insert(rows.begin() + j, static_cast<std::size_t>(count), 0);
            for (int k = 0; k < count; ++k)
                at[k] = j + k;
            j += count;
            continue;
        }
        if (rows[static_cast<std::size_t>(j)] != j) {
            // Only names the comparison finds equal change places, so this is rare.
            const auto from = std::find(rows.begin() + j + 1, rows.end(), j);
            diff.edits.push_back(
                {LicenseListEdit::Kind::Move, static_cast<int>(from - rows.begin()), 1, j});
            std::rotate(rows.begin() + j, from, from + 1);
        }
        ++j;
    }
    return diff;
}

} // namespace corvane
