/*
 * Checks how two license listings are compared: which names came and went, and which row edits
 * turn the old rows into the new ones. Table cases spell their lists as space-separated names,
 * which listOf turns into rows. The parameterised test compares the result of diffLicenseLists
 * with the exact edits expected, then replays those edits through applied to see that they really
 * lead to the new order. A separate test gives two rows of one name different first-seen instants,
 * to pin down which old row becomes which new one.
 */
#include "core/LicenseListDiff.h"

#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>

using namespace corvane;
using Kind = LicenseListEdit::Kind;
using Names = std::vector<QString>;

namespace corvane {
// GoogleTest finds this overload through the namespace of its argument, so it has to stay in
// corvane; a failed comparison then shows readable edits instead of raw bytes.
void PrintTo(const LicenseListEdit &e, std::ostream *out) {
    switch (e.kind) {
    case Kind::Remove:
        *out << "Remove(" << e.row << ", " << e.count << ')';
        break;
    case Kind::Insert:
        *out << "Insert(" << e.row << ", " << e.count << ')';
        break;
    case Kind::Move:
        *out << "Move(" << e.row << " to " << e.to << ')';
        break;
    }
}
} // namespace corvane

namespace {

// A list of names, in this order. The first-seen instant tells rows of one name apart only
// when a test wants it to.
std::vector<DiscoveredLicense> listOf(const char *names) {
    std::vector<DiscoveredLicense> list;
    // Skipping empty parts makes "" an empty list rather than one row with an empty name, which
    // cases such as BothEmpty and AllLeave need.
    for (const QString &name : QString::fromUtf8(names).split(u' ', Qt::SkipEmptyParts))
        list.push_back({name, name, {}, {}, {}, 0});
    return list;
}

Names namesOf(const char *names) {
    Names out;
    for (const auto &l : listOf(names))
        out.push_back(l.id);
    return out;
}

LicenseListEdit remove(int row, int count = 1) {
    return {Kind::Remove, row, count, 0};
}
LicenseListEdit insert(int row, int count = 1) {
    return {Kind::Insert, row, count, 0};
}
// Takes the row at its current place to a place further up; a move carries a single row, hence the
// fixed count of 1.
LicenseListEdit move(int row, int to) {
    return {Kind::Move, row, 1, to};
}

// What a list model does with the edits: the old rows become the new ones.
Names applied(std::vector<DiscoveredLicense> rows, const std::vector<DiscoveredLicense> &after,
              const LicenseListDiff &diff) {
    // Edits run in sequence, so a row number refers to the list as the edits before it left it,
    // not to the original list.
    for (const auto &e : diff.edits) {
        const auto at = rows.begin() + e.row;
        switch (e.kind) {
        case Kind::Remove:
            EXPECT_LE(e.row + e.count, static_cast<int>(rows.size()));
            rows.erase(at, at + e.count);
            break;
        case Kind::Insert:
            EXPECT_LE(e.row, static_cast<int>(rows.size()));
            // The new rows are read from the same index at which they are inserted, so an insert's
            // row must also be its place in the final list.
            rows.insert(at, after.begin() + e.row, after.begin() + e.row + e.count);
            break;
        case Kind::Move:
            EXPECT_LT(e.to, e.row);
            // Brings one row up to its target and shifts those between down by one: x y z with
            // move(2, 0) becomes z x y, and move(2, 1) then gives z y x.
            std::rotate(rows.begin() + e.to, at, at + 1);
            break;
        }
    }
    Names out;
    for (const auto &l : rows)
        out.push_back(l.id);
    return out;
}

struct DiffCase {
    const char *name;
    const char *before;
    const char *after;
    const char *added;
    const char *removed;
    // Compared element by element, so a case fixes the order of the edits as well as their effect.
    std::vector<LicenseListEdit> edits;
};

void PrintTo(const DiffCase &c, std::ostream *out) {
    *out << c.name;
}

class LicenseListDiffTest : public ::testing::TestWithParam<DiffCase> {};

TEST_P(LicenseListDiffTest, NamesWhatCameAndWentAndEditsTheRowsInPlace) {
    const auto &c = GetParam();
    const auto before = listOf(c.before);
    const auto after = listOf(c.after);
    const LicenseListDiff diff = diffLicenseLists(before, after);
    EXPECT_EQ(diff.added, namesOf(c.added));
    EXPECT_EQ(diff.removed, namesOf(c.removed));
    EXPECT_EQ(diff.edits, c.edits);
    EXPECT_EQ(diff.rowsBefore, before.size());
    EXPECT_EQ(diff.rowsAfter, after.size());
    // Replaying catches an expected edit list that is itself wrong, which the comparison of edits
    // above would accept.
    EXPECT_EQ(applied(before, after, diff), namesOf(c.after));
}

// Removals come first and from the bottom up, so that they don't shift the rows still to be
// removed: from a b c d e f, remove(4, 2) leaves a b c d and remove(1, 2) leaves a d. In
// SomeComeSomeGo, a c e shrinks to c, then insert(0) gives b c and insert(2) gives b c d. The name
// of a case becomes part of its test's name, so it must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, LicenseListDiffTest,
    ::testing::Values(
        DiffCase{"NothingChanged", "a b c", "a b c", "", "", {}},
        DiffCase{"BothEmpty", "", "", "", "", {}},
        DiffCase{"FirstListing", "", "a b c", "a b c", "", {insert(0, 3)}},
        DiffCase{"OneArrivesInTheMiddle", "a c", "a b c", "b", "", {insert(1)}},
        DiffCase{"OneArrivesAtTheEnd", "a b", "a b c", "c", "", {insert(2)}},
        DiffCase{"OneLeaves", "a b c", "a c", "", "b", {remove(1)}},
        DiffCase{"AllLeave", "a b c", "", "", "a b c", {remove(0, 3)}},
        DiffCase{
            "RunsLeaveBottomUp", "a b c d e f", "a d", "", "b c e f", {remove(4, 2), remove(1, 2)}},
        DiffCase{"SomeComeSomeGo",
                 "a c e",
                 "b c d",
                 "b d",
                 "a e",
                 {remove(2), remove(0), insert(0), insert(2)}},
        DiffCase{"EqualNamesChangePlaces", "a B b c", "a b B c", "", "", {move(2, 1)}},
        DiffCase{"ReversedOrder", "x y z", "z y x", "", "", {move(2, 0), move(2, 1)}},
        DiffCase{"MovedAndNew", "B b", "n b B", "n", "", {insert(0), move(2, 1)}},
        // A name advertised in two domains is two rows but one name.
        DiffCase{"ASecondRowOfAListedName", "a b", "a a b", "", "", {insert(1)}},
        DiffCase{"OneOfTwoRowsOfANameGoes", "a a b", "a b", "", "", {remove(1)}},
        DiffCase{"BothRowsOfANameGo", "a a b", "b", "", "a", {remove(0, 2)}},
        DiffCase{"ANameArrivesInTwoRows", "b", "a a b", "a", "", {insert(0, 2)}}),
    [](const auto &c) { return std::string(c.param.name); });

TEST(LicenseListDiffTest, TheRowsOfANameKeepTheirOrder) {
    // The n-th row of a name before is its n-th row after: the two rows of "a" stay apart.
    auto before = listOf("a b a");
    before[0].firstSeen = 1;
    before[2].firstSeen = 2;
    auto after = listOf("a a b");
    after[0].firstSeen = 1;
    after[1].firstSeen = 2;
    const auto diff = diffLicenseLists(before, after);
    EXPECT_TRUE(diff.added.empty());
    EXPECT_TRUE(diff.removed.empty());
    // The old rows 0 and 2 become the new rows 0 and 1, so one move past "b" is enough. Pairing
    // them the other way round would need the last row at the very top.
    EXPECT_EQ(diff.edits, (std::vector<LicenseListEdit>{move(2, 1)}));
}

} // namespace
