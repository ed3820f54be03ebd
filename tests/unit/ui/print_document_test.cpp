/*
 * Prints tables and small stub documents to PDF files through printDocument() and checks the page
 * count, the page layout and what lands on which page. The fixture's print() passes a progress
 * callback that logs each announced page and marks it in the recording table, so a row the table
 * is asked for can be tied to a page. The geometry tests also wrap the document in a recording
 * document and read back the visible band and transform of its paints. Output paths lie in the
 * fixture's temporary folder, and page size and range must be set on the printer before print() is
 * called.
 */
#include "print_test_support.h"
#include "ui/print/Printing.h"
#include "ui/print/TableDocument.h"

#include <QFileInfo>
#include <QPageLayout>
#include <cmath>
#include <gtest/gtest.h>
#include <map>

using namespace corvane;
using namespace corvane::print_test;

namespace {

// Device units in one point at 1200 dots per inch, 1200 / 72 = 16.67; the painter's scale is
// compared with it.
constexpr qreal kDevicePerPoint = 1200.0 / 72.0;

class PrintDocument : public ::testing::Test {
protected:
    // Gives a path inside the fixture's own folder, so tests can reuse plain file names without
    // meeting each other's output.
    QString pdf(const char *name) const { return m_dir.path(QString::fromLatin1(name)); }

    struct Printed {
        bool result = false;
        std::vector<std::pair<int, int>> progress; // (page, pageCount)
    };

    // Prints through a progress callback that keeps the page being painted in `recorder`.
    Printed print(QPrinter &printer, const PrintableDocument &document,
                  RecordingTable *recorder = nullptr, int cancelAtPage = -1) {
        Printed printed;
        printed.result = printDocument(printer, QStringLiteral("License Events"), document,
                                       [&](int page, int pageCount) {
                                           // Logged before the answer is given, so a cancelled run
                                           // still holds the page that cancelled it: cancelling at
                                           // page 1 leaves entries for pages 0 and 1.
                                           printed.progress.emplace_back(page, pageCount);
                                           // The page is marked here, before its painting starts,
                                           // so that the requests for rows which follow are
                                           // recorded under it.
                                           if (recorder)
                                               recorder->page = page;
                                           // Returning false cancels the run. Pages count from 0,
                                           // so the default of -1 matches none of them and the run
                                           // goes to its end.
                                           return page != cancelAtPage;
                                       });
        return printed;
    }

    TempDir m_dir;
};

TEST_F(PrintDocument, AShortTableIsOnePageWithTheJobsSettings) {
    RecordingTable recorder;
    const auto document = makeTableDocument(recorder.table(5, eventColumns()), pinnedCalendar());
    const auto printer = pdfPrinter(pdf("short.pdf"), QPageSize::Letter);
    const Printed printed = print(*printer, *document);

    EXPECT_TRUE(printed.result);
    EXPECT_EQ(printed.progress, (std::vector<std::pair<int, int>>{{0, 1}}));
    EXPECT_EQ(pdfPageCount(pdf("short.pdf")), 1);
    EXPECT_EQ(printer->docName(), QStringLiteral("License Events"));
    EXPECT_EQ(printer->pageLayout().orientation(), QPageLayout::Portrait);
    // Margins of 36 points on Letter's 612 by 792 leave 540 by 720 points to print on.
    EXPECT_EQ(printer->pageLayout().margins(QPageLayout::Point), QMarginsF(36, 36, 36, 36));
    // Outside full page mode the painter's origin is the corner of the printable area, not of the
    // paper, which is why the transform checks below expect 0 at the margins.
    EXPECT_FALSE(printer->fullPage());
}

TEST_F(PrintDocument, PagesAreVectorTextNotPictures) {
    RecordingTable recorder;
    const auto document = makeTableDocument(recorder.table(5, eventColumns()), pinnedCalendar());
    const auto printer = pdfPrinter(pdf("vector.pdf"), QPageSize::Letter);
    ASSERT_TRUE(print(*printer, *document).result);
    QFile file(pdf("vector.pdf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Object dictionaries stay readable in the PDF even where page streams are compressed, so a
    // plain byte search finds a font or a picture.
    EXPECT_TRUE(bytes.contains("/Type /Font"));
    EXPECT_FALSE(bytes.contains("/Subtype /Image"));
}

// Uses both recorders at once: the recording document keeps the band and transform of each paint,
// while the table itself is asked again for its height and page breaks to check those bands.
TEST_F(PrintDocument, ALongTableFillsPagesTopToBottom) {
    RecordingTable recorder;
    const auto table = makeTableDocument(recorder.table(300, eventColumns()), pinnedCalendar());
    const RecordingDocument document(*table);
    const auto printer = pdfPrinter(pdf("long.pdf"), QPageSize::Letter);
    const Printed printed = print(*printer, document, &recorder);
    ASSERT_TRUE(printed.result);

    const int pages = static_cast<int>(printed.progress.size());
    const qreal height = table->heightForWidth(kPrintableWidth);
    // Letter is 792 points high and loses 36 at the top and 36 at the bottom, which leaves 720.
    const qreal pageHeight = 792 - 72;
    const qreal rowPitch = 16; // at most, a 10-point line and the spacing
    // A page that ends between rows wastes less than one row, so the count lies between filling
    // all 720 points and filling 704. A height of 5000 gives 6.94 and 7.10, so 7 or 8 pages would
    // pass.
    EXPECT_GE(pages, static_cast<int>(std::ceil(height / pageHeight)));
    EXPECT_LE(pages, static_cast<int>(std::ceil(height / (pageHeight - rowPitch))));
    EXPECT_GT(pages, 1);
    EXPECT_EQ(pdfPageCount(pdf("long.pdf")), pages);
    for (int page = 0; page < pages; ++page)
        EXPECT_EQ(printed.progress[static_cast<size_t>(page)], std::make_pair(page, pages));

    // The bands follow each other without gap or overlap, each fits its page and ends
    // between rows, and every page starts at the top margin.
    ASSERT_EQ(document.paints.size(), static_cast<size_t>(pages));
    // Carries the bottom of one band over as the top the next must have, so a skipped or repeated
    // strip shows up at the page where it happens.
    qreal expectedTop = 0;
    for (const auto &paint : document.paints) {
        EXPECT_DOUBLE_EQ(paint.visible.top(), expectedTop);
        EXPECT_LE(paint.visible.height(), pageHeight + 1e-6);
        // Asking for a break at the band's own bottom returns that same value only if it already
        // is a boundary between rows.
        EXPECT_EQ(table->pageBreak(paint.visible.top(), paint.visible.bottom(), kPrintableWidth),
                  paint.visible.bottom());
        // The content is shifted up by what earlier pages showed, so the top of the band maps to
        // device row 0 on each page.
        EXPECT_NEAR(paint.transform.map(QPointF(0, paint.visible.top())).y(), 0, 1e-6);
        expectedTop = paint.visible.bottom();
    }
    // The last page ends with the last row and as much of the padding below it as it holds.
    EXPECT_GE(expectedTop, table->contentBottom(kPrintableWidth));
    EXPECT_LE(expectedTop, height);
}

TEST_F(PrintDocument, EveryRowIsPrintedOnceOnOnePage) {
    // Runs with and without wrapping columns, since wrapped rows differ in height and have to be
    // measured before they can be placed.
    for (const bool wrap : {false, true}) {
        RecordingTable recorder;
        const auto document =
            makeTableDocument(recorder.table(500, eventColumns(wrap)), pinnedCalendar());
        const auto printer = pdfPrinter(pdf("rows.pdf"), QPageSize::A4);
        ASSERT_TRUE(print(*printer, *document, &recorder).result);

        // Holds the page that asked for each row, with -1 for a row not asked for yet.
        std::vector<int> pageOfRow(500, -1);
        int lastPage = 0;
        for (const auto &[page, row] : recorder.asked) {
            if (page < 0)
                continue; // measuring, before the first page
            // Fails on a second request even from the same page, so a row can neither be shared by
            // two pages nor painted twice.
            ASSERT_EQ(pageOfRow[static_cast<size_t>(row)], -1)
                << "row " << row << " on pages " << pageOfRow[static_cast<size_t>(row)] << " and "
                << page << (wrap ? " (wrapping)" : "");
            pageOfRow[static_cast<size_t>(row)] = page;
            EXPECT_GE(page, lastPage);
            lastPage = page;
        }
        // A -1 left over is a row that no page asked for, which the loop above can't notice.
        EXPECT_EQ(std::count(pageOfRow.begin(), pageOfRow.end(), -1), 0);
        // Page indexes start at 0, so this needs at least five pages; with fewer, little would be
        // tested at the page breaks.
        EXPECT_GT(lastPage, 3);
    }
}

TEST_F(PrintDocument, APageRangePrintsOnlyThosePages) {
    // Prints with a fresh recorder and document each time and groups the rows by the page number
    // the callback was given. That number counts the pages of this run from 0, not the pages of
    // the whole document.
    const auto rowsByPage = [&](QPrinter &printer, std::vector<std::pair<int, int>> *progress) {
        RecordingTable recorder;
        const auto document =
            makeTableDocument(recorder.table(400, eventColumns()), pinnedCalendar());
        const Printed printed = print(printer, *document, &recorder);
        EXPECT_TRUE(printed.result);
        *progress = printed.progress;
        std::map<int, std::vector<qsizetype>> rows;
        for (const auto &[page, row] : recorder.asked)
            rows[page].push_back(row);
        return rows;
    };
    std::vector<std::pair<int, int>> allProgress;
    const auto all = pdfPrinter(pdf("all.pdf"), QPageSize::Letter);
    const auto allRows = rowsByPage(*all, &allProgress);
    // Four pages at least, so that the range 2 to 3 leaves something out at both ends.
    ASSERT_GE(allProgress.size(), 4u);

    std::vector<std::pair<int, int>> rangeProgress;
    const auto range = pdfPrinter(pdf("range.pdf"), QPageSize::Letter);
    range->setPrintRange(QPrinter::PageRange);
    // Printer ranges count from 1 and include both ends, so this is the pages with index 1 and 2
    // of the full run.
    range->setFromTo(2, 3);
    const auto rangeRows = rowsByPage(*range, &rangeProgress);
    EXPECT_EQ(rangeProgress, (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}}));
    EXPECT_EQ(pdfPageCount(pdf("range.pdf")), 2);
    // Two keys exactly: a row asked for before the first page would add a negative key, and a page
    // outside the range a third one.
    ASSERT_EQ(rangeRows.size(), 2u);
    EXPECT_EQ(rangeRows.at(0), allRows.at(1)); // the second page's rows
    EXPECT_EQ(rangeRows.at(1), allRows.at(2));

    // A range past the end prints nothing.
    const auto beyond = pdfPrinter(pdf("beyond.pdf"), QPageSize::Letter);
    beyond->setPrintRange(QPrinter::PageRange);
    // 400 rows of at most 16 points fill about ten pages, so page 50 is far past the end.
    beyond->setFromTo(50, 60);
    RecordingTable recorder;
    const auto document = makeTableDocument(recorder.table(400, eventColumns()), pinnedCalendar());
    EXPECT_FALSE(print(*beyond, *document).result);
    EXPECT_FALSE(QFileInfo::exists(pdf("beyond.pdf")));
}

struct Paper {
    const char *name;
    QPageSize::PageSizeId id;
    qreal scale; // content points to page points
};

// Adds a parameter to the same fixture, so the parameterized test can use print() and pdf() as the
// others do.
class PaperWidths : public PrintDocument, public ::testing::WithParamInterface<Paper> {};

TEST_P(PaperWidths, ContentIsScaledDownToFitNeverUp) {
    RecordingTable recorder;
    const auto table = makeTableDocument(recorder.table(120, eventColumns()), pinnedCalendar());
    const RecordingDocument document(*table);
    const auto printer = pdfPrinter(pdf("paper.pdf"), GetParam().id);
    ASSERT_TRUE(print(*printer, document).result);
    ASSERT_FALSE(document.paints.empty());
    for (const auto &paint : document.paints) {
        // For A4 this is 16.67 * 523 / 540 = 16.14 device units per content point. Both axes share
        // the factor, so the content keeps its proportions.
        EXPECT_NEAR(paint.transform.m11(), kDevicePerPoint * GetParam().scale, 1e-9);
        EXPECT_NEAR(paint.transform.m22(), kDevicePerPoint * GetParam().scale, 1e-9);
        // The content's left edge at the left margin, its right edge inside the page's
        // printable width.
        EXPECT_NEAR(paint.transform.map(QPointF(0, 0)).x(), 0, 1e-6);
        // One device unit of slack, because the device width is a whole number while the scaled
        // content width need not be.
        EXPECT_LE(paint.transform.map(QPointF(kPrintableWidth, 0)).x(), paint.deviceWidth + 1);
    }
}

// The content is 540 points wide. Letter and Legal offer 612 - 72 = 540 and fit as they are; A4
// offers 595 - 72 = 523 and shrinks to 0.969; A3 has room to spare but stays at 1.
INSTANTIATE_TEST_SUITE_P(Papers, PaperWidths,
                         ::testing::Values(Paper{"Letter", QPageSize::Letter, 1.0},
                                           Paper{"A4", QPageSize::A4, (595.0 - 72) / 540},
                                           Paper{"Legal", QPageSize::Legal, 1.0},
                                           Paper{"A3", QPageSize::A3, 1.0}),
                         [](const ::testing::TestParamInfo<Paper> &param) {
                             return std::string(param.param.name);
                         });

TEST_F(PrintDocument, CancellingLeavesNoFile) {
    for (const int cancelAt : {0, 1, 3}) {
        RecordingTable recorder;
        const auto document =
            makeTableDocument(recorder.table(400, eventColumns()), pinnedCalendar());
        const auto printer = pdfPrinter(pdf("cancelled.pdf"), QPageSize::Letter);
        const Printed printed = print(*printer, *document, &recorder, cancelAt);
        EXPECT_FALSE(printed.result) << cancelAt;
        // The cancelling page is announced too, so cancelling at page 3 leaves the four entries 0
        // to 3. The recorder is already set to that page by then, so a row asked for after the
        // cancel would carry its number and fail the check below.
        EXPECT_EQ(printed.progress.size(), static_cast<size_t>(cancelAt + 1));
        EXPECT_FALSE(QFileInfo::exists(pdf("cancelled.pdf"))) << cancelAt;
        // Nothing of the pages after the cancel was asked for.
        for (const auto &[page, row] : recorder.asked)
            EXPECT_LT(page, cancelAt);
    }
}

// Has no height and reports a failure if it is painted at all, so the test covers both the result
// and the absence of any paint call.
class EmptyDocument final : public PrintableDocument {
public:
    qreal heightForWidth(qreal) const override { return 0; }
    void paint(QPainter &, const QRectF &, qreal) const override { ADD_FAILURE(); }
};

TEST_F(PrintDocument, ContentWithoutHeightPrintsNothing) {
    const auto printer = pdfPrinter(pdf("empty.pdf"), QPageSize::Letter);
    const Printed printed = print(*printer, EmptyDocument());
    EXPECT_FALSE(printed.result);
    // The run ends before the first page is announced, not by a cancel on it.
    EXPECT_TRUE(printed.progress.empty());
    EXPECT_FALSE(QFileInfo::exists(pdf("empty.pdf")));
}

// A block taller than a page is cut where the page ends rather than never printed.
class TallBlockDocument final : public PrintableDocument {
public:
    qreal heightForWidth(qreal) const override { return 2000; }
    void paint(QPainter &, const QRectF &, qreal) const override {}
    // Returning the top says that no row boundary lies in the page. Taken as it is, that would
    // make an empty band and the run would never move on, so the page end has to be used instead.
    qreal pageBreak(qreal top, qreal y, qreal) const override {
        Q_UNUSED(y)
        return top; // no boundary after the top
    }
};

TEST_F(PrintDocument, ABlockTallerThanAPageIsCutAtThePageEnd) {
    const TallBlockDocument tall;
    const RecordingDocument document(tall);
    const auto printer = pdfPrinter(pdf("tall.pdf"), QPageSize::Letter);
    ASSERT_TRUE(print(*printer, document).result);
    ASSERT_EQ(document.paints.size(), 3u); // 720 + 720 + 560
    // Full pages of 720 points cover 0 to 720 and 720 to 1440, and the third takes the remaining
    // 560 up to 2000.
    EXPECT_DOUBLE_EQ(document.paints[0].visible.height(), 720);
    EXPECT_DOUBLE_EQ(document.paints[1].visible.top(), 720);
    EXPECT_DOUBLE_EQ(document.paints[2].visible.bottom(), 2000);
}

} // namespace
