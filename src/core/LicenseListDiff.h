#pragma once

#include "core/DiscoveredLicense.h"

#include <QString>
#include <cstddef>
#include <vector>

namespace corvane {

// One step that turns the rows of the old live list into those of the new one. Steps apply in
// order, each to the rows as the steps before it left them.
struct LicenseListEdit {
    enum class Kind {
        Remove, // rows [row, row + count) go
        Insert, // the new list's rows [row, row + count) come, at row
        Move,   // the row at `row` moves up to `to`
    };
    Kind kind = Kind::Remove;
    int row = 0;
    int count = 1; // Remove, Insert
    int to = 0;    // Move

    friend bool operator==(const LicenseListEdit &, const LicenseListEdit &) = default;
};

// The difference between two live lists, computed once per result set: the names that came
// and went, which the recording of runs uses, and the row edits, which the list models use.
// A name listed twice (advertised in two domains) is one name but two rows.
struct LicenseListDiff {
    std::vector<QString> added;         // names not listed before, in the new list's order
    std::vector<QString> removed;       // names no longer listed, in the old list's order
    std::vector<LicenseListEdit> edits; // removes first, then inserts and moves, top down
    std::size_t rowsBefore = 0;
    std::size_t rowsAfter = 0;

    // Nothing changed, not even the order.
    bool empty() const { return edits.empty(); }
};

// Rows match by id, the n-th row of an id before with the n-th row of it after; the rows of
// one id are alike (see LicenseBrowser).
LicenseListDiff diffLicenseLists(const std::vector<DiscoveredLicense> &before,
                                 const std::vector<DiscoveredLicense> &after);

} // namespace corvane
