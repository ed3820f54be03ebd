/*
 * Checks what the event log hands to the clipboard and the printer: timestamps, the count in the
 * subtitle, the empty-log placeholder, the tab-separated copy and the print table. The fixture
 * tests record events in a store, read them back through newestFirst() and pass that list, with a
 * format pinned to New York, to events::copyText or events::printTable. Copied text is complete
 * when the call returns, while a print table makes a row's cells only when row() is called. The
 * last two tests therefore change the store between building a table and reading it.
 */
#include "ui/events/EventsViewModel.h"

#include "core/EventQuery.h"
#include "events_fixtures.h"

#include "ui/print/PrintStyle.h"
#include "ui/print/Printing.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::tabs_test;

namespace {

// Sunday 2 March 2025 in New York: 14:05 to 16:40, and 09:30.
const Instant kAfternoon = newYork(2025, 3, 2, 14, 5);
const Instant kLater = newYork(2025, 3, 2, 16, 40);
const Instant kMorning = newYork(2025, 3, 2, 9, 30);

class EventsViewModelTest : public StoreFixture {
protected:
    // The query lives only for this call, so the snapshot carries its own event pointers. A list
    // taken here does not pick up events recorded afterwards.
    std::vector<EventPtr> newestFirst() const {
        const EventQuery query(*store, EventQuery::Order::Descending);
        return events::snapshot(query);
    }

    // Pinned to one locale and zone, so the expected strings do not depend on the settings of the
    // machine that runs the tests.
    const DateFormat format = eventTimestampFormat(newYorkEnglish());
};

TEST(EventTimestampFormat, HasTwoDigitMonthDayHourAndMinuteInTheLocalesOrderAndClock) {
    // The character before PM is U+202F, a narrow no-break space from the locale data; an ordinary
    // space in the expected text would not match.
    EXPECT_EQ(eventTimestampFormat(newYorkEnglish()).format(kAfternoon),
              u8("03/02, 02:05\u202fPM"));
    const CalendarContext british(icu::Locale("en_GB"), QStringLiteral("America/New_York"));
    EXPECT_EQ(eventTimestampFormat(british).format(kAfternoon), u8("02/03, 14:05"));
}

TEST(EventTimestampFormat, IsBuiltOnceForTheProcess) {
    // Addresses are compared, not formatted output, because two separate but equal formats would
    // print the same text.
    const DateFormat *first = &eventTimestampFormat();
    EXPECT_EQ(&eventTimestampFormat(), first);
    EXPECT_TRUE(first->isValid());
    // A view in the current locale and zone shares it; one that pins another gets its own.
    EXPECT_EQ(eventTimestampFormatFor(CalendarContext()).get(), first);
    const CalendarContext tokyo(icu::Locale("en_GB"), QStringLiteral("Asia/Tokyo"));
    // Held in a variable so that the format is still alive when it is used below. 14:05 in New
    // York is 19:05 UTC, which is 04:05 on 3 March in Tokyo.
    const auto own = eventTimestampFormatFor(tokyo);
    EXPECT_NE(own.get(), first);
    EXPECT_EQ(own->format(kAfternoon), u8("03/03, 04:05"));
}

struct SubtitleCase {
    qsizetype count;
    const char *text;
};

class EventsPrintSubtitle : public ::testing::TestWithParam<SubtitleCase> {};

TEST_P(EventsPrintSubtitle, UsesTheSingularOnlyForOne) {
    EXPECT_EQ(events::printSubtitle(GetParam().count), u8(GetParam().text));
}

// Zero takes the plural, and the large count shows that no thousands separator is inserted.
INSTANTIATE_TEST_SUITE_P(Cases, EventsPrintSubtitle,
                         ::testing::Values(SubtitleCase{0, "0 events"}, SubtitleCase{1, "1 event"},
                                           SubtitleCase{2, "2 events"},
                                           SubtitleCase{100000, "100000 events"}));

TEST(EventsPlaceholder, HasTheEmptyLogTexts) {
    const Placeholder placeholder = events::emptyPlaceholder();
    EXPECT_EQ(placeholder.title, u8("No events recorded yet"));
    EXPECT_EQ(placeholder.symbolName, u8("list.bullet.clipboard"));
    EXPECT_EQ(placeholder.description,
              u8("Corvane copies appearing on or leaving the network will be logged here."));
}

TEST_F(EventsViewModelTest, CopyOfAnEmptyStoreIsTheHeaderLineAlone) {
    // Line feeds stand between lines and not after them, so the header alone has none.
    EXPECT_EQ(events::copyText(newestFirst(), format), u8("Serial#\tMachine\tUser\tStart\tStop"));
}

TEST_F(EventsViewModelTest, CopyOfOneClosedEvent) {
    record("123", "Studio", "ann", kAfternoon, kLater);
    EXPECT_EQ(events::copyText(newestFirst(), format),
              u8("Serial#\tMachine\tUser\tStart\tStop\n123\tStudio\tann\t03/02, 02:05\u202fPM\t"
                 "03/02, 04:40\u202fPM"));
}

TEST_F(EventsViewModelTest, AnOpenEventsLineEndsWithATab) {
    record("123", "Studio", "ann", kAfternoon);
    const QString text = events::copyText(newestFirst(), format);
    EXPECT_EQ(text,
              u8("Serial#\tMachine\tUser\tStart\tStop\n123\tStudio\tann\t03/02, 02:05\u202fPM\t"));
    // The stop field is empty but its separator stays, so an open event's line still has four tabs
    // and five fields.
    EXPECT_TRUE(text.endsWith(u'\t'));
}

TEST_F(EventsViewModelTest, CopyIsNewestFirstAndWritesFieldsAsStored) {
    // The same serial on two machines gives two lines; a tab inside a name stays a tab.
    record("7", "Lab\t2", "bob", kMorning, kAfternoon);
    // Recorded second but started later (14:05 against 09:30), so it must come out first. It is
    // also open, which puts its closing tab directly before the line feed.
    record("7", "<b>Studio</b>", "ann", kAfternoon);
    EXPECT_EQ(events::copyText(newestFirst(), format),
              u8("Serial#\tMachine\tUser\tStart\tStop\n"
                 "7\t<b>Studio</b>\tann\t03/02, 02:05\u202fPM\t\n"
                 "7\tLab\t2\tbob\t03/02, 09:30\u202fAM\t03/02, 02:05\u202fPM"));
}

TEST_F(EventsViewModelTest, PrintTableHasTheHeaderAndTheColumns) {
    record("123", "Studio", "ann", kAfternoon);
    const Instant generated = newYork(2025, 3, 3, 8, 0);
    // The table takes shared ownership of the format because it still needs it when rows are asked
    // for later.
    const auto shared = std::make_shared<const DateFormat>(format);
    const PrintTable table = events::printTable(newestFirst(), generated, shared);

    EXPECT_EQ(table.header.title, u8("License Events"));
    EXPECT_EQ(table.header.subtitle, u8("1 event"));
    EXPECT_EQ(table.header.generated, generated);
    EXPECT_EQ(table.fontSize, 10);
    EXPECT_EQ(table.rowCount, 1);

    const struct {
        const char *title;
        qreal width;
        bool singleLine;
        bool monospacedDigits;
    } expected[] = {{"Serial#", 60, false, false},
                    {"Machine", 118, true, false},
                    {"User", 88, true, false},
                    {"Start", 105, false, true},
                    {"Stop", 105, false, true}};
    // Stops the test here on a wrong count, as the loop below would otherwise index past the end.
    ASSERT_EQ(table.columns.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(table.columns[i].title, u8(expected[i].title)) << i;
        EXPECT_EQ(table.columns[i].width, expected[i].width) << i;
        EXPECT_EQ(table.columns[i].singleLine, expected[i].singleLine) << i;
        EXPECT_EQ(table.columns[i].monospacedDigits, expected[i].monospacedDigits) << i;
    }
    // The columns and their spacing fill the page's width inside the padding, no more.
    EXPECT_EQ(table.columnSpacing, 8);
    // The widths add up to 60 + 118 + 88 + 105 + 105 = 476, and four gaps of 8 bring that to 508.
    // Widening one column means narrowing another by as much.
    EXPECT_EQ(columnsWidth(table), kPrintableWidth - 2 * print_style::kPadding);
}

TEST_F(EventsViewModelTest, PrintTableOfAnEmptyStoreHasNoRows) {
    const PrintTable table =
        events::printTable(newestFirst(), 0, std::make_shared<const DateFormat>(format));
    EXPECT_EQ(table.header.subtitle, u8("0 events"));
    EXPECT_EQ(table.rowCount, 0);
    // The columns do not depend on the events, so an empty log still has its five headings.
    EXPECT_EQ(table.columns.size(), 5u);
}

TEST_F(EventsViewModelTest, PrintedRowsAreNewestFirstWithADashForAnOpenStop) {
    record("9", "Lab", "bob", kMorning, kAfternoon);
    record("10", "Studio", "ann", kLater);
    const PrintTable table =
        events::printTable(newestFirst(), 0, std::make_shared<const DateFormat>(format));
    ASSERT_EQ(table.rowCount, 2);
    EXPECT_EQ(table.header.subtitle, u8("2 events"));

    const std::vector<PrintCell> open = table.row(0);
    ASSERT_EQ(open.size(), 5u);
    EXPECT_EQ(open[0].text, u8("10"));
    EXPECT_EQ(open[1].text, u8("Studio"));
    EXPECT_EQ(open[2].text, u8("ann"));
    EXPECT_EQ(open[3].text, u8("03/02, 04:40\u202fPM"));
    EXPECT_FALSE(open[3].secondary);
    // Print differs from copy here: an open stop is an em dash marked secondary, where the copied
    // line leaves the field empty.
    EXPECT_EQ(open[4].text, u8("\u2014"));
    EXPECT_TRUE(open[4].secondary);

    const std::vector<PrintCell> closed = table.row(1);
    ASSERT_EQ(closed.size(), 5u);
    EXPECT_EQ(closed[0].text, u8("9"));
    EXPECT_EQ(closed[4].text, u8("03/02, 02:05\u202fPM"));
    EXPECT_FALSE(closed[4].secondary);
    // With two rows, index 2 is the first one past the end; it gives an empty row instead of
    // reading beyond the list.
    EXPECT_TRUE(table.row(2).empty());
}

TEST_F(EventsViewModelTest, PrintedRowsAreFormattedWhenAskedForNotWhenTheTableIsBuilt) {
    const EventPtr event = record("10", "Studio", "ann", kAfternoon);
    const PrintTable table =
        events::printTable(newestFirst(), 0, std::make_shared<const DateFormat>(format));
    // The table was built while the event was open. Showing 04:40 PM instead of the dash proves
    // that it keeps the event itself and reads the stop on each request.
    store->setStop(event, kLater);
    EXPECT_EQ(table.row(0)[4].text, u8("03/02, 04:40\u202fPM"));
}

TEST_F(EventsViewModelTest, PrintedRowsAreTheEventsAsTheyWereWhenPrintingBegan) {
    record("10", "Studio", "ann", kAfternoon);
    const PrintTable table =
        events::printTable(newestFirst(), 0, std::make_shared<const DateFormat>(format));
    // A copy recorded, or the store emptied, while the print dialog is open changes nothing.
    record("11", "Lab", "bob", kLater);
    // The event just recorded starts later, so a table that queried the store again would now have
    // serial 11 in row 0.
    EXPECT_EQ(table.row(0)[0].text, u8("10"));
    store->deleteAll();
    EXPECT_EQ(table.rowCount, 1);
    // The row is still readable after the store was emptied, because the table's own pointer keeps
    // the event alive.
    EXPECT_EQ(table.row(0)[0].text, u8("10"));
}

} // namespace
