/*
 * Checks the layout, painting and page breaks of a printed table by painting bands of it on a
 * capturing device and reading back the texts. The expected values rest on the painting order:
 * header texts, then column titles, then cells row by row, so a text's index tells what it is. A
 * recorder behind the row provider shows which rows were asked for, which separates tables laid
 * out from a fixed row height from those that must measure wrapped rows. Tests that compare two
 * steps clear the recorder in between.
 */
#include "print_test_support.h"
#include "ui/print/PrintStyle.h"
#include "ui/print/Printing.h"
#include "ui/print/TableDocument.h"

#include <QPainter>
#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>

using namespace corvane;
using namespace corvane::print_test;

namespace {

constexpr qreal kWidth = kPrintableWidth;

// The recorder must outlive the document, because the table's row provider writes to it.
std::unique_ptr<PrintableDocument> tableOf(RecordingTable &recorder, qsizetype rows,
                                           std::vector<PrintColumn> columns = eventColumns()) {
    return makeTableDocument(recorder.table(rows, std::move(columns)), pinnedCalendar());
}

// Paints the band of content [top, bottom) at 72 dpi, one unit a point.
CapturedPaint paintBand(const PrintableDocument &document, qreal top, qreal bottom) {
    TextCaptureDevice device;
    QPainter painter(&device);
    // Moves the band's top to y = 0 of the device, while the visible rectangle stays in content
    // coordinates. Captured positions are therefore content positions less top.
    painter.translate(0, -top);
    document.paint(painter, QRectF(0, top, kWidth, bottom - top), kWidth);
    painter.end();
    return device.captured;
}

// Drops the page number, which stays at -1 here because nothing in these tests sets it.
std::vector<qsizetype> rowsAsked(const RecordingTable &recorder) {
    std::vector<qsizetype> rows;
    for (const auto &[page, row] : recorder.asked)
        rows.push_back(row);
    return rows;
}

TEST(TableDocument, PaintsHeaderColumnTitlesAndRowsInOrder) {
    RecordingTable recorder;
    PrintTable table = recorder.table(2, eventColumns());
    table.header.subtitle = QStringLiteral("Serial 101");
    const auto document = makeTableDocument(std::move(table), pinnedCalendar());
    // The band spans the whole content, so nothing is left out and the indices below are fixed: 0
    // to 2 header, 3 to 7 column titles, 8 to 12 the first row, 13 to 17 the second.
    const CapturedPaint device = paintBand(*document, 0, document->heightForWidth(kWidth));

    const std::vector<QString> expected = {
        QStringLiteral("License Events"),
        QStringLiteral("Serial 101"),
        QStringLiteral("Generated Mar 1, 2025, 2:05\u202fPM"),
        QStringLiteral("Serial#"),
        QStringLiteral("Machine"),
        QStringLiteral("User"),
        QStringLiteral("Start"),
        QStringLiteral("Stop"),
        QStringLiteral("100"),
        QStringLiteral("Studio 0"),
        QStringLiteral("user0"),
        QStringLiteral("03/01, 14:05"),
        QStringLiteral("03/01, 15:30"),
        QStringLiteral("101"),
        QStringLiteral("Studio 1"),
        QStringLiteral("user1"),
        QStringLiteral("03/01, 14:05"),
        QStringLiteral("03/01, 15:30"),
    };
    EXPECT_EQ(device.strings(), expected);

    const auto &texts = device.texts;
    // Title bold and largest; subtitle and "Generated" grey; the table black with bold titles.
    EXPECT_TRUE(texts[0].bold);
    // The device has 72 dpi and the painter is not scaled, so a size in pixels equals the size in
    // points.
    EXPECT_NEAR(texts[0].pixelSize, print_style::kTitlePoints, 0.01);
    EXPECT_NEAR(texts[1].pixelSize, print_style::kSubtitlePoints, 0.01);
    EXPECT_NEAR(texts[2].pixelSize, print_style::kGeneratedPoints, 0.01);
    EXPECT_EQ(texts[0].color, print_style::textColor());
    EXPECT_EQ(texts[1].color, print_style::secondaryTextColor());
    EXPECT_EQ(texts[2].color, print_style::secondaryTextColor());
    for (size_t i = 3; i < 8; ++i) {
        EXPECT_TRUE(texts[i].bold) << i;
        EXPECT_NEAR(texts[i].pixelSize, 10, 0.01) << i;
    }
    // Row 1's stop is secondary; everything else in the rows is black.
    for (size_t i = 8; i < texts.size(); ++i) {
        EXPECT_FALSE(texts[i].bold) << i;
        // The last text is the stop of row 1; eventRow marks that cell as secondary on odd rows.
        EXPECT_EQ(texts[i].color, i == texts.size() - 1 ? print_style::secondaryTextColor()
                                                        : print_style::textColor())
            << i;
    }
}

TEST(TableDocument, LaysContentOutInsideThePaddingAndColumnsAtTheirWidths) {
    RecordingTable recorder;
    const auto document = tableOf(recorder, 1);
    const CapturedPaint device = paintBand(*document, 0, document->heightForWidth(kWidth));
    const auto &texts = device.texts;
    ASSERT_EQ(texts.size(), 12u); // title, "Generated", 5 column titles, 5 cells
    EXPECT_DOUBLE_EQ(texts[0].position.x(), print_style::kPadding);
    // Column titles and cells start at the padding plus the widths and spacings before them.
    const std::vector<qreal> columnX = {16, 16 + 68, 16 + 68 + 138, 16 + 68 + 138 + 108,
                                        16 + 68 + 138 + 108 + 113};
    // Each step is a column's width plus 8 points of spacing: 60 + 8 = 68, 130 + 8 = 138, and so
    // on, which puts the fifth column at 443. Titles start at index 2 and cells at 7, as this
    // header has no subtitle.
    for (size_t c = 0; c < 5; ++c) {
        EXPECT_DOUBLE_EQ(texts[2 + c].position.x(), columnX[c]) << c;
        EXPECT_DOUBLE_EQ(texts[7 + c].position.x(), columnX[c]) << c;
    }
    // Title row above the divider above the row; the content ends 16 points below the row.
    const qreal dividerY = device.filledRects.back().top();
    EXPECT_LT(texts[2].position.y(), dividerY);
    EXPECT_GT(texts[7].position.y(), dividerY);
    // A text's position is its baseline, which lies somewhat above the bottom of the row; hence
    // the tolerance of 10.
    EXPECT_NEAR(document->heightForWidth(kWidth) - print_style::kPadding, texts[7].position.y(),
                10);
}

TEST(TableDocument, CutsSingleLineCellsAndWrapsTheOthers) {
    const QString longName =
        QStringLiteral("Workstation in the north wing next to the printer, second floor");
    const auto document = [&](bool wrap) {
        PrintTable table;
        table.header = {QStringLiteral("License Events"), QString(), kGenerated};
        table.columns = eventColumns(wrap);
        table.rowCount = 1;
        // Refers to longName rather than copying it, so the string must live as long as the
        // documents built here.
        table.row = [&](qsizetype row) {
            std::vector<PrintCell> cells = eventRow(row);
            cells[1].text = longName;
            return cells;
        };
        return makeTableDocument(std::move(table), pinnedCalendar());
    };

    RecordingTable shortRows;
    // "Studio 0" fits on one line, so a wrapping table and a single-line one must have the same
    // height. That height is the measure for the long name below.
    const qreal oneLine = tableOf(shortRows, 1, eventColumns(true))->heightForWidth(kWidth);
    EXPECT_DOUBLE_EQ(tableOf(shortRows, 1, eventColumns(false))->heightForWidth(kWidth), oneLine);

    // Single line: the row keeps its height and the machine ends in an ellipsis.
    const auto cut = document(false);
    EXPECT_DOUBLE_EQ(cut->heightForWidth(kWidth), oneLine);
    const CapturedPaint cutDevice = paintBand(*cut, 0, oneLine);
    // Index 8 is the machine: title, "Generated" and five column titles come first, then the
    // serial at 7.
    const QString shown = cutDevice.texts.at(8).text;
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // Without the ellipsis, what is left must be the beginning of the name.
    EXPECT_TRUE(longName.startsWith(shown.chopped(1)));

    // Wrapped: the row grows by whole lines and every word is shown.
    const auto wrapped = document(true);
    const qreal grown = wrapped->heightForWidth(kWidth) - oneLine;
    EXPECT_GT(grown, 10);
    const CapturedPaint wrappedDevice = paintBand(*wrapped, 0, wrapped->heightForWidth(kWidth));
    QString machine;
    int lines = 0;
    // Picks the lines of the machine cell: pieces of the name that start at x = 84, the Machine
    // column's left edge. The column title starts there too, but is not part of the name.
    for (const auto &text : wrappedDevice.texts)
        if (longName.contains(text.text.trimmed()) && text.position.x() == 16 + 68) {
            machine += text.text + QLatin1Char(' ');
            ++lines;
        }
    EXPECT_GE(lines, 3);
    // Lines may keep the space they were broken at, and one more is added after each; simplified()
    // folds them before the comparison.
    EXPECT_EQ(machine.simplified(), longName);
}

TEST(TableDocument, WrapsAWordTooLongForItsColumnAnywhere) {
    PrintTable table;
    table.header = {QStringLiteral("Current Corvane Copies"), QString(), kGenerated};
    // A column of 50 points that may wrap. The word has no space to break at, so it must be broken
    // between letters.
    table.columns = {{QStringLiteral("Name"), 50, false, false}};
    table.rowCount = 1;
    const QString word = QStringLiteral("Supercalifragilisticexpialidocious");
    table.row = [&](qsizetype) { return std::vector<PrintCell>{{word}}; };
    const auto document = makeTableDocument(std::move(table), pinnedCalendar());
    const CapturedPaint device = paintBand(*document, 0, document->heightForWidth(kWidth));
    QString shown;
    for (size_t i = 3; i < device.texts.size(); ++i) // after the header and the column title
        shown += device.texts[i].text;
    // The pieces are joined without a separator, so a lost, repeated or added character, such as a
    // hyphen at a break, fails here.
    EXPECT_EQ(shown, word);
    EXPECT_GE(device.texts.size() - 3, 3u); // the word took several lines
}

TEST(TableDocument, TrailingColumnsSetTheirTextAgainstTheRightEdge) {
    PrintTable table;
    table.header = {QStringLiteral("License Usage"), QString(), kGenerated};
    // The fifth value sets a column's text against its right edge. Sessions is a single-line
    // column and Total Time a wrapping one, so both ways of painting are covered.
    table.columns = {{QStringLiteral("User"), 100, true},
                     {QStringLiteral("Sessions"), 65, true, true, true},
                     {QStringLiteral("Total Time"), 85, false, false, true}};
    table.rowCount = 2;
    table.row = [](qsizetype row) {
        return std::vector<PrintCell>{{QStringLiteral("ann")},
                                      {row == 0 ? QStringLiteral("1") : QStringLiteral("1234")},
                                      {QStringLiteral("1h 30m")}};
    };
    const auto document = makeTableDocument(std::move(table), pinnedCalendar());
    const CapturedPaint device = paintBand(*document, 0, document->heightForWidth(kWidth));
    // Two header texts, three column titles and two rows of three cells. The first row is at 5 to
    // 7 and the second at 8 to 10.
    ASSERT_EQ(device.texts.size(), 2u + 3u + 6u);
    const auto &texts = device.texts;
    // Padding 16, the User column's 100 and a spacing of 8 give 124, so Sessions runs from 124 to
    // 189.
    const qreal sessionsLeft = 16 + 100 + 8;
    const qreal sessionsRight = sessionsLeft + 65;
    // "1" starts further right than "1234"; both end near the column's right edge.
    EXPECT_GT(texts[6].position.x(), texts[9].position.x());
    // "1234" must start between 154 and 169 and "1" beyond 179. Ranges are used because the exact
    // start depends on the width of the font's digits.
    EXPECT_GT(texts[9].position.x(), sessionsLeft + 30);
    EXPECT_LT(texts[9].position.x(), sessionsRight - 20);
    EXPECT_GT(texts[6].position.x(), sessionsRight - 10);
    // The user column stays at its left edge; the wrapping trailing column moves right too.
    EXPECT_DOUBLE_EQ(texts[5].position.x(), 16);
    // Total Time starts at 189 + 8 = 197, so its text must begin at least 30 points into the
    // column.
    EXPECT_GT(texts[7].position.x(), sessionsRight + 8 + 30);
}

TEST(TableDocument, SingleLineTablesAreLaidOutWithoutAskingForRows) {
    RecordingTable recorder;
    const auto document = tableOf(recorder, 100'000);
    const qreal height = document->heightForWidth(kWidth);
    // The height of 100,000 rows must come from a common row height; asking for a single row would
    // fail here.
    EXPECT_TRUE(recorder.asked.empty());
    EXPECT_GT(height, 100'000 * 12.0);

    // A band in the middle asks only for the rows it shows, in order.
    const CapturedPaint device = paintBand(*document, height / 2, height / 2 + 700);
    const std::vector<qsizetype> rows = rowsAsked(recorder);
    // The bounds leave room for the font's line height: 700 points shared by 40 to 60 rows is
    // about 12 to 17 points a row.
    ASSERT_GE(rows.size(), 40u);
    EXPECT_LE(rows.size(), 60u);
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_EQ(rows[i], rows[i - 1] + 1);
    EXPECT_GT(rows.front(), 45'000);
    EXPECT_LT(rows.back(), 55'000);
    // Five texts a row and nothing else: a band in the middle paints neither the header nor the
    // column titles.
    EXPECT_EQ(device.texts.size(), rows.size() * 5);
}

TEST(TableDocument, WrappingTablesMeasureEachRowOnceThenPaintOnlyTheBand) {
    RecordingTable recorder;
    const auto document = tableOf(recorder, 10'000, eventColumns(true));
    const qreal height = document->heightForWidth(kWidth);
    std::vector<qsizetype> all(10'000);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(rowsAsked(recorder), all);

    // Forgets the measuring pass, so the counts below cover only the second height call and the
    // paint. Measuring again would add 10,000 rows and break the limit of 40.
    recorder.asked.clear();
    EXPECT_EQ(document->heightForWidth(kWidth), height); // measured once per width
    paintBand(*document, 0, 400);
    EXPECT_FALSE(recorder.asked.empty());
    EXPECT_LE(recorder.asked.size(), 40u);
    EXPECT_EQ(recorder.asked.front().second, 0);
}

// For every y in the content, the break goes to the start of the row y would cut.
TEST(TableDocument, PageBreaksFallBetweenRows) {
    RecordingTable recorder;
    const auto document = tableOf(recorder, 200, eventColumns(true));
    const qreal height = document->heightForWidth(kWidth);
    // The step of 37.3 is no whole number of points, so y falls at varying places within rows and
    // between them.
    for (qreal y = 150; y < height; y += 37.3) {
        const qreal cut = document->pageBreak(0, y, kWidth);
        ASSERT_LE(cut, y);
        EXPECT_GT(cut, y - 20) << y; // never further back than one row
        // A break already at the start of a row must stay there, or pages would drift further
        // back.
        EXPECT_EQ(document->pageBreak(0, cut, kWidth), cut) << y;
        // No row is painted both above and below the break.
        recorder.asked.clear();
        paintBand(*document, 0, cut);
        const std::vector<qsizetype> above = rowsAsked(recorder);
        recorder.asked.clear();
        paintBand(*document, cut, height);
        const std::vector<qsizetype> below = rowsAsked(recorder);
        // A cut near the start or the end of the table may leave one side without rows, and then
        // there is nothing to compare. Otherwise a row painted on both sides would make
        // above.back() equal below.front().
        if (!above.empty() && !below.empty()) {
            EXPECT_EQ(above.back() + 1, below.front()) << y;
        }
    }
}

TEST(TableDocument, ARowTallerThanThePageIsCutWhereThePageEnds) {
    RecordingTable recorder;
    const auto document = tableOf(recorder, 3, eventColumns(true));
    const qreal height = document->heightForWidth(kWidth);
    // The lowest 16 points are padding, so 20 points above the end lies 4 points inside the last
    // row, and the break returns that row's top.
    const qreal rowTop = document->pageBreak(0, height - 20, kWidth); // inside the last row
    ASSERT_LT(rowTop, height - 20);
    // With a page of only 5 points starting at the row itself, going back to the row's top would
    // give an empty page, so the break stays at y. If the page starts one point earlier, the row
    // can still move to the next page.
    EXPECT_EQ(document->pageBreak(rowTop, rowTop + 5, kWidth), rowTop + 5);
    EXPECT_EQ(document->pageBreak(rowTop - 1, rowTop + 5, kWidth), rowTop);
}

TEST(TableDocument, AnEmptyTableHasItsHeaderAndColumnTitles) {
    RecordingTable recorder;
    const auto document = tableOf(recorder, 0);
    const CapturedPaint device = paintBand(*document, 0, document->heightForWidth(kWidth));
    // Title, "Generated" and five column titles.
    EXPECT_EQ(device.texts.size(), 7u);
    EXPECT_TRUE(recorder.asked.empty());
}

} // namespace
