/*
 * Checks the texts and decisions behind the list of copies found on the network: status, count,
 * placeholder, copied text and printed table. They are free functions that take the licenses, and
 * where needed a date format, as arguments, so the tests call them without a window or a browser.
 * The placeholder decides whether the list is seen, while the count and the copied text go by the
 * licenses alone.
 */
#include "ui/current/CurrentViewModel.h"

#include "events_fixtures.h"
#include "platform/icu/DateFormat.h"

#include "ui/print/PrintStyle.h"
#include "ui/print/Printing.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::tabs_test;

namespace {

// Sunday 2 March 2025, 14:05 and 09:30 in New York.
const Instant kAfternoon = newYork(2025, 3, 2, 14, 5);
const Instant kMorning = newYork(2025, 3, 2, 9, 30);
// ICU 72 puts a narrow no-break space before the day period in en_US times.
const QString kAfternoonText = u8("Mar 2, 2025, 2:05\u202fPM");
// The no-break space is written as an escape because in the source it could not be told from an
// ordinary space, and the comparison is exact.
const QString kMorningText = u8("Mar 2, 2025, 9:30\u202fAM");

// The one name fills the first two fields, and two others have fixed values. A name such as "2 (c
// on d)" therefore need not agree with them, and the expected texts show the name as given.
DiscoveredLicense license(const char *name, const char *serial, Instant firstSeen) {
    return {u8(name), u8(name), u8(serial), u8("ann"), u8("Studio"), firstSeen};
}

// Holds the format with a pinned locale and zone, so expected times do not vary with the machine's
// settings.
class CurrentViewModelTest : public ::testing::Test {
protected:
    const DateFormat format = DateFormat::abbreviatedDateTime(newYorkEnglish());
};

TEST(CurrentStatus, SaysWhetherItIsBrowsing) {
    EXPECT_EQ(current::statusText(true), u8("Monitoring _corvane._tcp"));
    EXPECT_EQ(current::statusText(false), u8("Not monitoring"));
}

struct CountCase {
    std::size_t count;
    const char *countText;
    const char *printSubtitle;
};

class CurrentCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(CurrentCounts, UseTheSingularOnlyForOne) {
    EXPECT_EQ(current::countText(GetParam().count), u8(GetParam().countText));
    EXPECT_EQ(current::printSubtitle(GetParam().count), u8(GetParam().printSubtitle));
}

// Zero takes the plural like any number but one, and 1234 is written without a thousands
// separator.
INSTANTIATE_TEST_SUITE_P(Cases, CurrentCounts,
                         ::testing::Values(CountCase{0, "0 copies", "0 copies on the network"},
                                           CountCase{1, "1 copy", "1 copy on the network"},
                                           CountCase{2, "2 copies", "2 copies on the network"},
                                           CountCase{1234, "1234 copies",
                                                     "1234 copies on the network"}));

TEST(CurrentPlaceholder, NoCopiesAndNoErrorWaitsForAdvertisements) {
    const auto placeholder = current::placeholder({}, std::nullopt);
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->title, u8("No Corvane copies detected"));
    EXPECT_EQ(placeholder->symbolName, u8("magnifyingglass"));
    EXPECT_EQ(placeholder->description,
              u8("Waiting for advertisements on the local network. Make sure other copies are "
                 "running and have granted Local Network access."));
}

// An empty result stands for showing the list itself.
TEST(CurrentPlaceholder, CopiesWithoutErrorShowTheList) {
    EXPECT_EQ(current::placeholder({license("1 (a on b)", "1", kMorning)}, std::nullopt),
              std::nullopt);
}

TEST(CurrentPlaceholder, ABrowserErrorWinsEvenOverListedCopiesAndIsShownVerbatim) {
    // Text that a formatter or a rich-text renderer would change.
    const QString error = u8("Daemon <b>gone</b> %1 at 100%");
    const std::vector<DiscoveredLicense> two{license("1 (a on b)", "1", kMorning),
                                             license("2 (c on d)", "2", kAfternoon)};
    // The error is tried with no licenses and with two, as it must win over both the waiting text
    // and the list.
    for (const auto &licenses : {std::vector<DiscoveredLicense>{}, two}) {
        const auto placeholder = current::placeholder(licenses, error);
        ASSERT_TRUE(placeholder);
        EXPECT_EQ(placeholder->title, u8("Browser error"));
        EXPECT_EQ(placeholder->symbolName, u8("exclamationmark.triangle"));
        // The %1, the percent sign and the tags must all come through unchanged, which fails if
        // the error is used as a format string.
        EXPECT_EQ(placeholder->description, error);
    }
    // The list is hidden, but the count and the copy still include the copies.
    EXPECT_EQ(current::countText(two.size()), u8("2 copies"));
    EXPECT_EQ(current::copyText(two, DateFormat::abbreviatedDateTime(newYorkEnglish())),
              u8("Serial\tName\tFirst Seen\n1\t1 (a on b)\t") + kMorningText +
                  u8("\n2\t2 (c on d)\t") + kAfternoonText);
}

// The header has no line feed after it, so a copy of nothing is still one complete line.
TEST_F(CurrentViewModelTest, CopyOfNoCopiesIsTheHeaderLineAlone) {
    EXPECT_EQ(current::copyText({}, format), u8("Serial\tName\tFirst Seen"));
}

TEST_F(CurrentViewModelTest, CopyHasOneLinePerCopyInTheListsOrderAndNoFinalLineFeed) {
    EXPECT_EQ(current::copyText({license("123 (ann on Studio)", "123", kAfternoon)}, format),
              u8("Serial\tName\tFirst Seen\n123\t123 (ann on Studio)\t") + kAfternoonText);
    // Sorting the serials as text would put 10 before 9, and sorting by time would put the morning
    // first. The result keeps the order given.
    EXPECT_EQ(current::copyText(
                  {license("9 (b on c)", "9", kAfternoon), license("10 (a on b)", "10", kMorning)},
                  format),
              u8("Serial\tName\tFirst Seen\n9\t9 (b on c)\t") + kAfternoonText +
                  u8("\n10\t10 (a on b)\t") + kMorningText);
}

// The tab inside the name is neither quoted nor replaced, so that line splits into four fields
// instead of three. The quotation mark in the serial is not doubled either.
TEST_F(CurrentViewModelTest, CopyWritesFieldsAsTheyAreWithoutEscaping) {
    const QString text = current::copyText({license("7 (x\ton y)", "7\"", kMorning)}, format);
    EXPECT_EQ(text, u8("Serial\tName\tFirst Seen\n7\"\t7 (x\ton y)\t") + kMorningText);
    // One header line and one record; a final line feed would add an empty third part.
    EXPECT_EQ(text.split(u'\n').size(), 2);
}

TEST_F(CurrentViewModelTest, PrintTableHasTheHeaderTheColumnsAndOneRowPerCopy) {
    const Instant generated = newYork(2025, 3, 3, 8, 0);
    const PrintTable table = current::printTable(
        {license("123 (ann on Studio)", "123", kAfternoon), license("5 (b on c)", "5", kMorning)},
        generated, format);

    EXPECT_EQ(table.header.title, u8("Current Corvane Copies"));
    EXPECT_EQ(table.header.subtitle, u8("2 copies on the network"));
    EXPECT_EQ(table.header.generated, generated);
    EXPECT_EQ(table.fontSize, 11);

    // Stops the test here on a wrong count, since the loop below indexes three columns.
    ASSERT_EQ(table.columns.size(), 3u);
    const struct {
        const char *title;
        qreal width;
        bool singleLine;
    } expected[] = {{"Serial", 65, false}, {"Name", 287, true}, {"First Seen", 140, false}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(table.columns[i].title, u8(expected[i].title)) << i;
        EXPECT_EQ(table.columns[i].width, expected[i].width) << i;
        EXPECT_EQ(table.columns[i].singleLine, expected[i].singleLine) << i;
    }
    // The widths add up to 65 + 287 + 140 = 492, which has to fit the printable width less the
    // padding on both sides. Widening a column must keep to this.
    EXPECT_LE(columnsWidth(table), kPrintableWidth - 2 * print_style::kPadding);

    ASSERT_EQ(table.rowCount, 2);
    // The rows come from a callable that is asked by index, so it must be set before the calls
    // below.
    ASSERT_TRUE(table.row);
    const std::vector<PrintCell> first = table.row(0);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].text, u8("123"));
    EXPECT_EQ(first[1].text, u8("123 (ann on Studio)"));
    EXPECT_EQ(first[2].text, kAfternoonText);
    EXPECT_EQ(table.row(1)[0].text, u8("5"));
    // With two rows, index 2 is one past the end and yields an empty row instead of failing.
    EXPECT_TRUE(table.row(2).empty());
}

// The columns are described even when there is nothing to print, so the table keeps its headings.
TEST_F(CurrentViewModelTest, PrintTableOfNoCopiesHasTheSubtitleAndNoRows) {
    const PrintTable table = current::printTable({}, 0, format);
    EXPECT_EQ(table.header.subtitle, u8("0 copies on the network"));
    EXPECT_EQ(table.rowCount, 0);
    EXPECT_EQ(table.columns.size(), 3u);
}

// The subtitle follows the number of licenses, so the singular has to reach the printed header
// too.
TEST_F(CurrentViewModelTest, PrintTableOfOneCopySaysOneCopy) {
    const PrintTable table = current::printTable({license("1 (a on b)", "1", kMorning)}, 0, format);
    EXPECT_EQ(table.header.subtitle, u8("1 copy on the network"));
    EXPECT_EQ(table.rowCount, 1);
}

} // namespace
