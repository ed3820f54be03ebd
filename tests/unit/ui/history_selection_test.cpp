// The History tab's selection: which serial it opens on, how it follows the store, how the
// Year, Month and Week menus keep or move their choice, and the sort order.
#include "history_fixtures.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::history_test;

namespace {

using Selection = HistoryFixture;

TEST_F(Selection, OpensOnTheFirstSerialInCodePointOrder) {
    session("B-200", "lab1", "ann", newYork(2025, 4, 1, 9), 30);
    session("A-100", "lab1", "ann", newYork(2025, 4, 2, 9), 30);
    EXPECT_FALSE(model.selectedSerial());

    model.selectInitialSerial();

    EXPECT_EQ(model.selectedSerial(), u8("A-100"));
    const HistoryScreen screen = model.screen();
    EXPECT_EQ(screen.serials, (std::vector<QString>{u8("A-100"), u8("B-200")}));
    EXPECT_EQ(screen.primaryRange, PrimaryRange::allTime);
    EXPECT_FALSE(screen.placeholder);
    ASSERT_EQ(screen.rows.size(), 1u);
}

struct SerialOrderCase {
    std::vector<const char *> recorded;
    std::vector<const char *> listed;
};

class SerialOrder : public ::testing::TestWithParam<SerialOrderCase> {};

TEST_P(SerialOrder, IsByCodePointNotByLocaleOrNumber) {
    std::vector<QString> serials;
    for (const char *serial : GetParam().recorded)
        serials.push_back(u8(serial));
    history::sortByCodePoint(serials);
    std::vector<QString> expected;
    for (const char *serial : GetParam().listed)
        expected.push_back(u8(serial));
    EXPECT_EQ(serials, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SerialOrder,
                         ::testing::Values(
                             // Case-sensitive: every capital before every small letter.
                             SerialOrderCase{{"a-1", "B-2", "A-3"}, {"A-3", "B-2", "a-1"}},
                             // Digits compare one by one, not by their numeric value.
                             SerialOrderCase{{"9", "10", "100"}, {"10", "100", "9"}},
                             // A character beyond U+FFFF (two UTF-16 units starting at U+D83D)
                             // comes after U+FF21, although its first unit is smaller.
                             SerialOrderCase{{"\U0001F600", "\uFF21", "Z"},
                                             {"Z", "\uFF21", "\U0001F600"}}));

TEST_F(Selection, WhenShownAgainKeepsTheChosenSerialWhileItIsRecorded) {
    session("A-100", "lab1", "ann", newYork(2025, 4, 1, 9), 30);
    session("B-200", "lab1", "ann", newYork(2025, 4, 2, 9), 30);
    model.selectInitialSerial();
    model.setSelectedSerial(u8("B-200"));

    model.selectInitialSerial();
    EXPECT_EQ(model.selectedSerial(), u8("B-200"));
}

TEST_F(Selection, ShowsTheSelectPlaceholderOnlyUntilASerialIsSettled) {
    session("A-100", "lab1", "ann", newYork(2025, 4, 1, 9), 30);
    // Before the tab has come on screen nothing is selected, and changes of the store do not
    // select either.
    EXPECT_FALSE(model.eventsChanged());
    EXPECT_EQ(model.screen().placeholder, history::selectSerialPlaceholder());
    EXPECT_FALSE(model.screen().serials.empty());

    model.selectInitialSerial();
    EXPECT_FALSE(model.screen().placeholder);
}

TEST_F(Selection, AFirstEventWhileShownSelectsItsSerial) {
    model.selectInitialSerial();
    EXPECT_FALSE(model.selectedSerial());
    EXPECT_EQ(model.screen().placeholder, history::noHistoryPlaceholder());

    record("A-100", "lab1", "ann", now - 10 * kMinute);
    EXPECT_TRUE(model.eventsChanged());

    EXPECT_EQ(model.selectedSerial(), u8("A-100"));
    const HistoryScreen screen = model.screen();
    EXPECT_EQ(screen.serials, std::vector<QString>{u8("A-100")});
    EXPECT_FALSE(screen.placeholder);
    EXPECT_EQ(screen.rows.size(), 1u);
}

TEST_F(Selection, ANewSerialKeepsTheSelection) {
    session("B-200", "lab1", "ann", newYork(2025, 4, 1, 9), 30);
    model.selectInitialSerial();
    record("A-100", "lab1", "ann", now);
    // A-100 now comes first in the list, but the tab stays on B-200.
    EXPECT_TRUE(model.eventsChanged());
    EXPECT_EQ(model.selectedSerial(), u8("B-200"));
    // Another event of a known serial does not change the list.
    record("A-100", "lab2", "bob", now);
    EXPECT_FALSE(model.eventsChanged());
}

TEST_F(Selection, AResetWhileASerialIsSelectedShowsTheEmptyStoreState) {
    session("A-100", "lab1", "ann", newYork(2025, 4, 1, 9), 30);
    model.selectInitialSerial();
    model.setPrimaryRange(PrimaryRange::specificMonth);
    ASSERT_TRUE(model.specificMonth());

    ASSERT_TRUE(store->deleteAll());
    EXPECT_TRUE(model.eventsChanged());

    EXPECT_FALSE(model.selectedSerial());
    // The serial went away, so the specific month was revalidated against no events.
    EXPECT_FALSE(model.specificMonth());
    const HistoryScreen screen = model.screen();
    EXPECT_TRUE(screen.serials.empty());
    EXPECT_EQ(screen.placeholder, history::noHistoryPlaceholder());
    EXPECT_EQ(model.printTitle(), u8("License History"));

    // Recorded again: the tab picks the serial up as on a first event.
    record("C-300", "lab1", "ann", now);
    EXPECT_TRUE(model.eventsChanged());
    EXPECT_EQ(model.selectedSerial(), u8("C-300"));
}

TEST_F(Selection, ChoosingYearTakesTheLatestAndLaterKeepsTheChoice) {
    session("A-100", "lab1", "ann", newYork(2024, 6, 1, 9), 30);
    session("A-100", "lab1", "ann", newYork(2025, 2, 1, 9), 30);
    model.selectInitialSerial();

    model.setPrimaryRange(PrimaryRange::specificYear);
    EXPECT_EQ(model.specificYear(), 2025);
    EXPECT_EQ(model.rangeLabel(), u8("Year 2025"));

    HistoryScreen screen = model.screen();
    ASSERT_TRUE(screen.specificMenu);
    EXPECT_EQ(screen.specificMenu->title, u8("Year"));
    EXPECT_EQ(screen.specificMenu->items, (std::vector<QString>{u8("2025"), u8("2024")}));
    EXPECT_EQ(screen.specificMenu->current, 0);

    model.chooseSpecific(*screen.specificMenu, 1);
    EXPECT_EQ(model.specificYear(), 2024);
    model.setPrimaryRange(PrimaryRange::allTime);
    EXPECT_FALSE(model.screen().specificMenu);
    model.setPrimaryRange(PrimaryRange::specificYear);
    EXPECT_EQ(model.specificYear(), 2024);
    EXPECT_EQ(model.screen().specificMenu->current, 1);
}

TEST_F(Selection, TheWeekMenuListsWeeksWithSessionsByTheirLabels) {
    session("A-100", "lab1", "ann", newYork(2025, 4, 1, 9), 30);  // week of Mar 30
    session("A-100", "lab1", "ann", newYork(2025, 3, 4, 9), 30);  // week of Mar 2
    session("A-100", "lab1", "ann", newYork(2025, 3, 30, 0), 30); // week of Mar 30
    model.selectInitialSerial();
    model.setPrimaryRange(PrimaryRange::specificWeek);

    const HistoryScreen screen = model.screen();
    ASSERT_TRUE(screen.specificMenu);
    EXPECT_EQ(screen.specificMenu->title, u8("Week"));
    EXPECT_EQ(screen.specificMenu->items,
              (std::vector<QString>{u8("Mar 30 \u2013 Apr 5, 2025"), u8("Mar 2\u20138, 2025")}));
    EXPECT_EQ(model.specificWeek(), newYork(2025, 3, 30));
    EXPECT_EQ(model.rangeLabel(), u8("Week of Mar 30 \u2013 Apr 5, 2025"));
}

// A serial change while a specific kind is chosen: the choice stays when the new serial also
// offers it, and otherwise moves to the new serial's latest period.
struct SerialChangeCase {
    const char *name;
    PrimaryRange range;
    const char *nextSerial;
    Instant chosenBefore; // a period start that A-100 offers
    Instant expected;     // the choice once nextSerial is selected
};

class SpecificChoiceOnSerialChange : public HistoryFixture,
                                     public ::testing::WithParamInterface<SerialChangeCase> {};

TEST_P(SpecificChoiceOnSerialChange, KeepsWhatIsOfferedAndOtherwiseTakesTheLatest) {
    const SerialChangeCase &c = GetParam();
    session("A-100", "lab1", "ann", newYork(2025, 2, 4, 9), 30); // February, week of Feb 2
    session("A-100", "lab1", "ann", newYork(2025, 3, 4, 9), 30); // March, week of Mar 2
    session("B-200", "lab1", "ann", newYork(2025, 2, 5, 9), 30); // February, week of Feb 2
    session("B-200", "lab1", "ann", newYork(2025, 4, 8, 9), 30); // April, week of Apr 6
    session("C-300", "lab1", "ann", newYork(2025, 1, 7, 9), 30); // January, week of Jan 5
    model.selectInitialSerial();
    ASSERT_EQ(model.selectedSerial(), u8("A-100"));
    model.setPrimaryRange(c.range);
    // A-100's latest period first, then the one the case chooses.
    const auto chosen = [&] {
        return c.range == PrimaryRange::specificMonth ? model.specificMonth()
                                                      : model.specificWeek();
    };
    EXPECT_EQ(chosen(),
              c.range == PrimaryRange::specificMonth ? newYork(2025, 3, 1) : newYork(2025, 3, 2));
    if (c.range == PrimaryRange::specificMonth)
        model.setSpecificMonth(c.chosenBefore);
    else
        model.setSpecificWeek(c.chosenBefore);

    model.setSelectedSerial(u8(c.nextSerial));
    EXPECT_EQ(chosen(), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpecificChoiceOnSerialChange,
    ::testing::Values(SerialChangeCase{"month offered by both", PrimaryRange::specificMonth,
                                       "B-200", newYork(2025, 2, 1), newYork(2025, 2, 1)},
                      SerialChangeCase{"month not offered", PrimaryRange::specificMonth, "B-200",
                                       newYork(2025, 3, 1), newYork(2025, 4, 1)},
                      SerialChangeCase{"week offered by both", PrimaryRange::specificWeek, "B-200",
                                       newYork(2025, 2, 2), newYork(2025, 2, 2)},
                      SerialChangeCase{"week not offered", PrimaryRange::specificWeek, "B-200",
                                       newYork(2025, 3, 2), newYork(2025, 4, 6)},
                      SerialChangeCase{"older serial", PrimaryRange::specificWeek, "C-300",
                                       newYork(2025, 2, 2), newYork(2025, 1, 5)}));

TEST_F(Selection, MonthWithoutASerialStaysUnchosenAndCoversAllTime) {
    model.selectInitialSerial();
    model.setPrimaryRange(PrimaryRange::specificMonth);
    EXPECT_FALSE(model.specificMonth());
    EXPECT_EQ(model.rangeLabel(), u8("Month"));
    const HistoryScreen screen = model.screen();
    ASSERT_TRUE(screen.specificMenu);
    EXPECT_TRUE(screen.specificMenu->items.empty());
    EXPECT_EQ(screen.specificMenu->current, -1);
}

TEST_F(Selection, ThisWeekWithSessionsOnlyLastMonthShowsTheEmptyRange) {
    session("A-100", "lab1", "ann", newYork(2025, 3, 10, 9), 30);
    model.selectInitialSerial();
    model.setPrimaryRange(PrimaryRange::thisWeek);

    const HistoryScreen screen = model.screen();
    EXPECT_EQ(screen.placeholder, history::noSessionsInRangePlaceholder());
    // The menus stay.
    EXPECT_EQ(screen.serials, std::vector<QString>{u8("A-100")});
    EXPECT_EQ(screen.selectedSerial, u8("A-100"));
    EXPECT_TRUE(model.eventsInRange().empty());
}

// --- sort order -----------------------------------------------------------------------------

struct HeaderClicksCase {
    std::vector<HistoryColumn> clicks;
    UsageSortOrder order;
};

class HeaderClicks : public HistoryFixture,
                     public ::testing::WithParamInterface<HeaderClicksCase> {};

TEST_P(HeaderClicks, PutTheClickedColumnFirstOrReverseIt) {
    for (const HistoryColumn column : GetParam().clicks)
        model.sortByColumn(column);
    EXPECT_EQ(model.sortOrder(), GetParam().order);
}

using enum HistoryColumn;
constexpr auto fwd = SortDirection::forward;
constexpr auto rev = SortDirection::reverse;

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderClicks,
    ::testing::Values(
        HeaderClicksCase{{}, {{UsageRowField::totalSeconds, rev}}},
        HeaderClicksCase{{totalTime}, {{UsageRowField::totalSeconds, fwd}}},
        HeaderClicksCase{{user}, {{UsageRowField::user, fwd}, {UsageRowField::totalSeconds, rev}}},
        HeaderClicksCase{{user, user},
                         {{UsageRowField::user, rev}, {UsageRowField::totalSeconds, rev}}},
        HeaderClicksCase{{user, sessions},
                         {{UsageRowField::sessions, fwd},
                          {UsageRowField::user, fwd},
                          {UsageRowField::totalSeconds, rev}}},
        // A column already in the list moves to the front, forward, and is not repeated.
        HeaderClicksCase{{user, totalTime},
                         {{UsageRowField::totalSeconds, fwd}, {UsageRowField::user, fwd}}}));

TEST_F(Selection, RowsFollowTheSortOrderWhichSurvivesSerialAndPeriodChanges) {
    session("A-100", "x", "PC10", newYork(2025, 4, 1, 9), 90);
    session("A-100", "x", "pc2", newYork(2025, 4, 2, 9), 30);
    session("A-100", "x", "Mia", newYork(2025, 4, 3, 9), 60);
    session("B-200", "x", "pc2", newYork(2025, 4, 3, 9), 5);
    session("B-200", "x", "PC10", newYork(2025, 4, 3, 10), 50);
    model.selectInitialSerial();

    const auto users = [&] {
        QStringList names;
        for (const UsageRow &row : model.usageRows())
            names.append(row.user);
        return names;
    };
    // At first the largest total first.
    EXPECT_EQ(users(), QStringList({u8("PC10"), u8("Mia"), u8("pc2")}));
    EXPECT_EQ(model.screen().sortColumn, HistoryColumn::totalTime);
    EXPECT_EQ(model.screen().sortDirection, SortDirection::reverse);

    // By user: names like file names, numbers by value, case-insensitive.
    model.sortByColumn(HistoryColumn::user);
    EXPECT_EQ(users(), QStringList({u8("Mia"), u8("pc2"), u8("PC10")}));
    model.sortByColumn(HistoryColumn::user);
    EXPECT_EQ(users(), QStringList({u8("PC10"), u8("pc2"), u8("Mia")}));
    EXPECT_EQ(model.screen().sortColumn, HistoryColumn::user);
    EXPECT_EQ(model.screen().sortDirection, SortDirection::reverse);

    const UsageSortOrder chosen = model.sortOrder();
    model.setSelectedSerial(u8("B-200"));
    model.setPrimaryRange(PrimaryRange::thisMonth);
    EXPECT_EQ(model.sortOrder(), chosen);
    EXPECT_EQ(users(), QStringList({u8("PC10"), u8("pc2")}));
}

} // namespace
