// What the History tab shows, prints and copies.
#include "core/EventQuery.h"
#include "history_fixtures.h"
#include "reports/UsageTotals.h"
#include "ui/events/EventsViewModel.h"

#include "ui/print/PrintStyle.h"
#include "ui/print/Printing.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::history_test;

namespace {

using Output = HistoryFixture;

const QString kColumnTitles = QStringLiteral("User\tMachine\tSessions\tTotal Time");

// The cells of every printed row.
std::vector<QStringList> printedRows(const PrintTable &table) {
    std::vector<QStringList> rows;
    for (qsizetype row = 0; row < table.rowCount; ++row) {
        QStringList line;
        for (const PrintCell &cell : table.row(row))
            line.append(cell.text);
        rows.push_back(line);
    }
    return rows;
}

TEST(HistoryPlaceholders, HaveTheirTitlesSymbolsAndDescriptions) {
    EXPECT_EQ(history::noHistoryPlaceholder(),
              (Placeholder{u8("No history yet"), u8("clock.arrow.circlepath"),
                           u8("Sessions will appear here once Corvane copies have been observed "
                              "on the network.")}));
    EXPECT_EQ(
        history::selectSerialPlaceholder(),
        (Placeholder{u8("Select a serial number"), u8("square.and.pencil"),
                     u8("Pick a serial number from the menu above to see its session history.")}));
    EXPECT_EQ(history::noSessionsInRangePlaceholder(),
              (Placeholder{u8("No sessions in this range"), u8("calendar.badge.exclamationmark"),
                           u8("This license had no recorded sessions in the selected period.")}));
}

TEST_F(Output, AnEmptyStoreShowsCopiesAndPrintsOnlyTheHeadings) {
    model.selectInitialSerial();
    const HistoryScreen screen = model.screen();
    EXPECT_TRUE(screen.serials.empty());
    EXPECT_FALSE(screen.specificMenu);
    EXPECT_EQ(screen.placeholder, history::noHistoryPlaceholder());
    EXPECT_TRUE(screen.rows.empty());

    EXPECT_EQ(model.copyText(), u8("Range: All Time\n\n") + kColumnTitles);
    EXPECT_EQ(model.printTitle(), u8("License History"));
    EXPECT_EQ(model.printSubtitle(), u8("All Time"));
    const PrintTable table = model.printTable();
    EXPECT_EQ(table.header.title, u8("License History"));
    EXPECT_EQ(table.header.subtitle, u8("All Time"));
    EXPECT_EQ(table.rowCount, 0);
    EXPECT_LE(columnsWidth(table), kPrintableWidth - 2 * print_style::kPadding);
}

TEST_F(Output, CopyOfOneUserThisMonth) {
    // 3 sessions of ann on lab1 this month, 5400 seconds in all; one in March does not count.
    session("A-100", "lab1", "ann", newYork(2025, 4, 1, 9), 30);
    session("A-100", "lab1", "ann", newYork(2025, 4, 2, 9), 45);
    session("A-100", "lab1", "ann", newYork(2025, 4, 14, 9), 15);
    session("A-100", "lab1", "ann", newYork(2025, 3, 31, 23), 120);
    model.selectInitialSerial();
    model.setPrimaryRange(PrimaryRange::thisMonth);

    EXPECT_EQ(model.copyText(), u8("Serial: A-100\nRange: This Month\n\n") + kColumnTitles +
                                    u8("\nann\tlab1\t3\t1h 30m"));
    EXPECT_EQ(model.printTitle(), u8("License History \u00B7 A-100"));
    EXPECT_EQ(model.printSubtitle(), u8("Serial A-100 \u00B7 This Month"));
}

// The printout names the seats owned for the serial where they are set; the copied text
// stays as it was.
TEST_F(Output, ThePrintoutNamesTheSerialsSeats) {
    session("A-100", "lab1", "ann", newYork(2025, 4, 1, 9), 30);
    model.selectInitialSerial();
    model.setPrimaryRange(PrimaryRange::thisMonth);
    const QString copied = model.copyText();

    ASSERT_TRUE(store->setSeats(u8("A-100"), 5, now));
    EXPECT_EQ(model.printSubtitle(), u8("Serial A-100 \u00B7 Seats: 5 \u00B7 This Month"));
    EXPECT_EQ(model.printTable().header.subtitle, model.printSubtitle());
    EXPECT_EQ(model.copyText(), copied);
    // Another spelling's seats are not these.
    ASSERT_TRUE(store->setSeats(u8("a-100"), 7, now));
    EXPECT_EQ(model.printSubtitle(), u8("Serial A-100 \u00B7 Seats: 5 \u00B7 This Month"));

    ASSERT_TRUE(store->setSeats(u8("A-100"), std::nullopt, now + 1));
    EXPECT_EQ(model.printSubtitle(), u8("Serial A-100 \u00B7 This Month"));
    EXPECT_EQ(model.copyText(), copied);
}

TEST_F(Output, AnOpenSessionEndsItsTotalWithAPlusEverywhere) {
    record("A-100", "lab1", "ann", now - 65 * kMinute);
    session("A-100", "lab2", "bob", now - 5 * kHour, 20);
    model.selectInitialSerial();

    const std::vector<QStringList> expected{line({"ann", "lab1", "1", "1h 5m+"}),
                                            line({"bob", "lab2", "1", "20m"})};
    EXPECT_EQ(cells(model.screen().rows), expected);
    EXPECT_EQ(printedRows(model.printTable()), expected);
    EXPECT_EQ(model.copyText(), u8("Serial: A-100\nRange: All Time\n\n") + kColumnTitles +
                                    u8("\nann\tlab1\t1\t1h 5m+\nbob\tlab2\t1\t20m"));

    // The open session grows with the clock at the next computation.
    now += 60 * kMinute;
    EXPECT_EQ(history::cellText(model.usageRows().front(), HistoryColumn::totalTime), u8("2h 5m+"));
}

TEST_F(Output, CopyWritesFieldsAsTheyAreInTheSortOrder) {
    // Tabs and line feeds inside names are not escaped.
    session("A-100", "lab\t1", "ann\nlee", now - 2 * kHour, 10);
    session("A-100", "lab2", "bob", now - 3 * kHour, 100);
    model.selectInitialSerial();
    model.sortByColumn(HistoryColumn::user);
    EXPECT_EQ(model.copyText(), u8("Serial: A-100\nRange: All Time\n\n") + kColumnTitles +
                                    u8("\nann\nlee\tlab\t1\t1\t10m\nbob\tlab2\t1\t1h 40m"));
}

TEST_F(Output, ThePrintedTableHasItsColumnsAndTheFixedHeaderTitle) {
    session("A-100", "lab1", "ann", newYork(2025, 4, 1, 9), 30);
    session("A-100", "lab1", "ann", newYork(2025, 4, 1, 10), 30);
    model.selectInitialSerial();
    model.setPrimaryRange(PrimaryRange::specificMonth);

    const PrintTable table = model.printTable();
    EXPECT_EQ(table.header.title, u8("License History"));
    EXPECT_EQ(table.header.subtitle, u8("Serial A-100 \u00B7 April 2025"));
    EXPECT_EQ(table.header.generated, now);
    EXPECT_EQ(table.fontSize, 11);
    ASSERT_EQ(table.columns.size(), 4u);
    struct Expected {
        const char *title;
        qreal width;
        bool trailing;
    };
    const Expected columns[] = {{"User", 140, false},
                                {"Machine", 200, false},
                                {"Sessions", 65, true},
                                {"Total Time", 85, true}};
    qreal width = 0;
    for (std::size_t c = 0; c < 4; ++c) {
        EXPECT_EQ(table.columns[c].title, u8(columns[c].title));
        EXPECT_EQ(table.columns[c].width, columns[c].width);
        EXPECT_EQ(table.columns[c].trailing, columns[c].trailing);
        EXPECT_TRUE(table.columns[c].singleLine);
        EXPECT_EQ(table.columns[c].monospacedDigits, columns[c].trailing);
        width += table.columns[c].width;
    }
    // The columns fit the 540-point page inside its 16-point padding.
    EXPECT_LE(width + 3 * table.columnSpacing, 540 - 2 * 16);
    EXPECT_EQ(printedRows(table), std::vector<QStringList>{line({"ann", "lab1", "2", "1h 0m"})});
}

// The tab's live query lists events newest first, but the totals need each serial's events
// ascending by start (they search the starts for the period's bounds). The view model reads
// the store's per-serial index; fed the query's order instead, the April rows would be empty.
TEST_F(Output, PeriodsAreFoundWhateverOrderTheEventsWereRecordedIn) {
    session("A-100", "lab1", "may", newYork(2025, 5, 2, 9), 10);
    session("A-100", "lab1", "march", newYork(2025, 3, 2, 9), 10);
    session("A-100", "lab1", "april", newYork(2025, 4, 2, 9), 10);
    session("A-100", "lab1", "april", newYork(2025, 4, 20, 9), 10);
    session("B-200", "lab1", "other", newYork(2025, 4, 10, 9), 10);
    now = newYork(2025, 5, 20, 12);
    model.selectInitialSerial();
    model.setPrimaryRange(PrimaryRange::specificMonth);
    HistoryScreen screen = model.screen();
    ASSERT_TRUE(screen.specificMenu);
    ASSERT_EQ(
        screen.specificMenu->starts,
        (std::vector<Instant>{newYork(2025, 5, 1), newYork(2025, 4, 1), newYork(2025, 3, 1)}));
    model.chooseSpecific(*screen.specificMenu, 1);

    EXPECT_EQ(cells(model.screen().rows),
              std::vector<QStringList>{line({"april", "lab1", "2", "20m"})});

    // The tab lists the serial's events newest first, as its query does.
    const EventQuery query(*store, EventQuery::Order::Descending);
    std::vector<EventPtr> queryOrder;
    for (const EventPtr &event : events::snapshot(query))
        if (event->serialNumber() == u8("A-100"))
            queryOrder.push_back(event);
    EXPECT_EQ(model.serialEvents(), queryOrder);
    ASSERT_EQ(model.eventsInRange().size(), 2u);
    EXPECT_GT(model.eventsInRange().front()->start(), model.eventsInRange().back()->start());
}

} // namespace

namespace corvane::history_test {
namespace {

// The share of the chosen period (up to now) that some monitor watched: in the tab and the
// printout, never in the copied text.
TEST_F(Output, TheWatchedShareOfThePeriodIsShownAndPrintedButNotCopied) {
    session("A-100", "lab1", "ann", newYork(2025, 4, 14, 9), 30);
    model.selectInitialSerial();
    model.setPrimaryRange(PrimaryRange::thisMonth);
    // A store from before watched time was recorded says nothing of it.
    EXPECT_EQ(model.screen().watchedText, std::nullopt);

    // Two monitors: 1–10 April and 5–12 April (noon) watched, of 1 April to now (15 April noon).
    const Instant monthStart = newYork(2025, 4, 1, 0);
    ASSERT_TRUE(store->writeWatchedSpans(std::vector<WatchedSpan>{
        {QUuid::createUuid(), monthStart, newYork(2025, 4, 10, 0)},
        {QUuid::createUuid(), newYork(2025, 4, 5, 0), newYork(2025, 4, 12, 12)}}));
    const double share = (newYork(2025, 4, 12, 12) - monthStart) / (now - monthStart);
    EXPECT_DOUBLE_EQ(*model.watchedShare(), share);
    const QString text = u8("Watched %1% of this period").arg(static_cast<int>(share * 100));
    EXPECT_EQ(model.screen().watchedText, text);
    EXPECT_EQ(model.printSubtitle(), u8("Serial A-100 \u00B7 This Month \u00B7 ") + text);
    EXPECT_EQ(model.copyText().indexOf(u8("Watched")), -1);

    // Watched to the end: 100%, and only then.
    ASSERT_TRUE(store->writeWatchedSpans(
        std::vector<WatchedSpan>{{QUuid::createUuid(), newYork(2025, 4, 12, 0), now - 1}}));
    EXPECT_EQ(model.screen().watchedText, u8("Watched 99% of this period"));
    ASSERT_TRUE(
        store->writeWatchedSpans(std::vector<WatchedSpan>{{QUuid::createUuid(), now - 2, now}}));
    EXPECT_EQ(model.screen().watchedText, u8("Watched 100% of this period"));
}

} // namespace
} // namespace corvane::history_test
