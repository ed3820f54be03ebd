/*
 * Drives the license list model through series of lists and checks that each difference is applied
 * as row changes, not as a reset. Short strings of names are turned into licenses, and a wrapper
 * holds the model together with a consistency tester and a count of resets. After each step the
 * rows, their texts and the persistent indexes taken before it are compared with the new list. A
 * difference has to start from the list the model shows; the last test hands over one that does
 * not and expects a single reset.
 */
#include "ui/current/LicenseListModel.h"

#include "core/LicenseListDiff.h"
#include "events_fixtures.h"
#include "platform/icu/DateFormat.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>

using namespace corvane;
using namespace corvane::tabs_test;

namespace {

const Instant kAfternoon = newYork(2025, 3, 2, 14, 5);

// Names separated by spaces; each name's serial is its first letter, and its first-seen time
// is the afternoon plus its length in minutes.
std::vector<DiscoveredLicense> listOf(const char *names) {
    // The name serves as both id and display name, so a name given twice yields two rows with the
    // same id. An empty string gives an empty list, because empty parts are skipped. For "m" the
    // serial is "m" and the first-seen time is 14:06.
    std::vector<DiscoveredLicense> list;
    for (const QString &name : u8(names).split(u' ', Qt::SkipEmptyParts))
        list.push_back({name, name, name.left(1), u8("ann"), u8("Studio"),
                        kAfternoon + 60.0 * static_cast<double>(name.size())});
    return list;
}

class ShownModel {
public:
    ShownModel()
        : model(std::make_shared<const DateFormat>(DateFormat::timeOfDay(newYorkEnglish())))
        , tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal) {
        // A layout change counts as a reset too, so a model that reordered its rows that way would
        // also fail the in-place test.
        QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [this] { ++resets; });
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, &model, [this] { ++resets; });
    }

    std::vector<QString> column(int role) const {
        std::vector<QString> out;
        for (int row = 0; row < model.rowCount(); ++row)
            out.push_back(model.index(row).data(role).toString());
        return out;
    }

    // Declared before the tester, which is built with its address and has to be destroyed first.
    LicenseListModel model;
    QAbstractItemModelTester tester;
    int resets = 0;
};

// Takes a plain function pointer, so the lambdas passed in cannot capture anything.
std::vector<QString> expected(const std::vector<DiscoveredLicense> &list,
                              QString (*field)(const DiscoveredLicense &)) {
    std::vector<QString> out;
    for (const auto &l : list)
        out.push_back(field(l));
    return out;
}

struct TransitionCase {
    const char *name;
    // Each later list is reached from the one before it. There must be at least one, since the
    // test reads the front without a check.
    std::vector<const char *> lists; // the first is shown at the start
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages.
void PrintTo(const TransitionCase &c, std::ostream *out) {
    *out << c.name;
}

class LicenseListModelTest : public ::testing::TestWithParam<TransitionCase> {};

TEST_P(LicenseListModelTest, RowsChangeInPlaceWithoutAReset) {
    const auto &lists = GetParam().lists;
    ShownModel shown;
    auto current = listOf(lists.front());
    shown.model.setLicenses(current);
    // Showing the first list may reset the model, so counting starts after it. The count is not
    // cleared again and must stay 0 through all the steps.
    shown.resets = 0;
    const DateFormat timeOfDay = DateFormat::timeOfDay(newYorkEnglish());

    for (std::size_t i = 1; i < lists.size(); ++i) {
        SCOPED_TRACE(lists[i]);
        const auto next = listOf(lists[i]);
        // Every row that stays keeps its index, which follows it to its new place.
        std::map<QString, QPersistentModelIndex> kept;
        // Taken before the change, as persistent indexes follow only the changes made after they
        // were created. With a repeated id, emplace keeps the first row's index, so going from "a
        // a b" to "a b" must leave the first "a" valid.
        for (int row = 0; row < shown.model.rowCount(); ++row) {
            const QModelIndex index = shown.model.index(row);
            kept.emplace(index.data(LicenseListModel::IdRole).toString(), index);
        }

        // The difference is computed from what the model shows now, which is why current moves on
        // only after it has been applied.
        shown.model.apply(next, diffLicenseLists(current, next));
        current = next;

        EXPECT_EQ(shown.resets, 0);
        EXPECT_EQ(shown.column(LicenseListModel::IdRole),
                  expected(current, [](const DiscoveredLicense &l) { return l.id; }));
        EXPECT_EQ(shown.column(Qt::DisplayRole),
                  expected(current, [](const DiscoveredLicense &l) { return l.displayName; }));
        EXPECT_EQ(shown.column(LicenseListModel::SerialLineRole),
                  expected(current, [](const DiscoveredLicense &l) {
                      return u8("Serial ") + l.serialNumber;
                  }));
        std::vector<QString> times;
        for (const auto &l : current)
            times.push_back(timeOfDay.format(l.firstSeen));
        EXPECT_EQ(shown.column(LicenseListModel::FirstSeenTimeRole), times);
        // From "b c d g h" to "a h", only the index of h stays valid, and it goes from row 4 to
        // row 1.
        for (const auto &entry : kept) {
            const QString &id = entry.first;
            const QPersistentModelIndex &index = entry.second;
            const bool stays = std::any_of(current.begin(), current.end(),
                                           [&](const DiscoveredLicense &l) { return l.id == id; });
            EXPECT_EQ(index.isValid(), stays) << id.toStdString();
            if (stays && index.isValid()) {
                EXPECT_EQ(index.data(LicenseListModel::IdRole).toString(), id);
            }
        }
    }
}

// The names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, LicenseListModelTest,
    ::testing::Values(
        TransitionCase{"CopiesArriveOneByOne", {"", "m", "c m", "c m x", "a c m x"}},
        TransitionCase{"CopiesLeaveOneByOne", {"a c m x", "a m x", "a m", "m", ""}},
        TransitionCase{"ComeAndGoTogether", {"a c e g", "b c d g h", "a h", "a b c d e f g h"}},
        TransitionCase{"EverythingAtOnce", {"", "a b c d", "", "e f"}},
        TransitionCase{"NamesEqualForTheComparisonChangePlaces", {"a B b c", "a b B c", "c B b"}},
        TransitionCase{"ANameInTwoDomains", {"a b", "a a b", "a b", "b b", "b"}},
        TransitionCase{"UnchangedListsChangeNothing", {"a b", "a b", "a b"}}),
    [](const auto &c) { return std::string(c.param.name); });

TEST(LicenseListModelCatchUp, AChangeFromAnotherListResetsToTheNewList) {
    ShownModel shown;
    shown.model.setLicenses(listOf("a b"));
    shown.resets = 0;
    // A change that starts from three rows, where the model shows two.
    const auto next = listOf("a c");
    // The row of x, number 2, does not exist in the model, so the change cannot be carried out row
    // by row and the whole new list is taken over.
    shown.model.apply(next, diffLicenseLists(listOf("a b x"), next));
    EXPECT_EQ(shown.resets, 1);
    EXPECT_EQ(shown.column(LicenseListModel::IdRole), (std::vector<QString>{u8("a"), u8("c")}));
}

} // namespace
