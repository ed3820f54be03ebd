// No printout ends with a page that holds nothing: the padding below the last chart or row
// never gets a page of its own.
#include "print_test_support.h"
#include "ui/print/Printing.h"
#include "ui/usage/UsageChartsDocument.h"
#include "usage_fixtures.h"

#include <QPainter>
#include <gtest/gtest.h>
#include <string>

using namespace corvane;
using namespace corvane::print_test;
using namespace corvane::usage_test;

namespace {

// `count` serials, each with a run over the last day and one a month before.
std::vector<EventPtr> serials(int count) {
    std::vector<EventPtr> events;
    for (int i = 0; i < count; ++i) {
        const QString serial = QStringLiteral("S%1").arg(i);
        events.push_back(run(serial, kNow - 31 * 86400.0 + i, kNow - 30 * 86400.0));
        events.push_back(run(serial, kNow - 86400 + i, kNow - 3600));
    }
    return events;
}

struct Printout {
    int pages = 0;   // in the PDF file
    int bands = 0;   // painted
    QRectF lastBand; // the content the last page shows
    CapturedPaint lastPage;
};

// Prints the document to a PDF file and paints its last page's band once more to see what
// that page shows.
Printout print(const PrintableDocument &document, QPageSize::PageSizeId paper) {
    TempDir dir;
    const QString path = dir.path(QStringLiteral("printout.pdf"));
    const auto printer = pdfPrinter(path, paper);
    const RecordingDocument recording(document);
    Printout printout;
    if (!printDocument(*printer, QStringLiteral("Printout"), recording))
        return printout;
    printout.pages = pdfPageCount(path);
    printout.bands = static_cast<int>(recording.paints.size());
    if (recording.paints.empty())
        return printout;
    printout.lastBand = recording.paints.back().visible;
    TextCaptureDevice device;
    QPainter painter(&device);
    painter.translate(0, -printout.lastBand.top());
    document.paint(painter, printout.lastBand, kPrintableWidth);
    painter.end();
    printout.lastPage = device.captured;
    return printout;
}

struct UsageCase {
    int serials;
    UsageTimeUnit unit;
    const char *locale;
    QPageSize::PageSizeId paper;
};

std::string caseName(const ::testing::TestParamInfo<UsageCase> &info) {
    const UsageCase &c = info.param;
    return std::to_string(c.serials) + "Serials" + rawValue(c.unit).toStdString() + "_" + c.locale +
           "_" + QPageSize(c.paper).key().toStdString();
}

class UsageLastPage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageLastPage, ShowsAChart) {
    const UsageCase &c = GetParam();
    const auto charts =
        std::make_shared<const UsageChartSet>(usage::chartSet(serials(c.serials), c.unit, kNow));
    const auto document = makeUsagePrintDocument(charts, kNow, newYorkContext(c.locale));
    const Printout printout = print(*document, c.paper);

    ASSERT_GT(printout.bands, 0);
    EXPECT_EQ(printout.pages, printout.bands);
    // The last page shows a chart: its serial's headline is painted there.
    bool headline = false;
    for (const CapturedPaint::Text &text : printout.lastPage.texts)
        headline = headline || text.text.startsWith(QStringLiteral("Serial "));
    EXPECT_TRUE(headline) << "last page shows " << printout.lastBand.top() << " to "
                          << printout.lastBand.bottom() << " of "
                          << document->heightForWidth(kPrintableWidth);
}

std::vector<UsageCase> usageCases() {
    std::vector<UsageCase> cases;
    for (const UsageTimeUnit unit : allUsageTimeUnits)
        for (const char *locale : {"en_US", "de_DE", "ja_JP"})
            for (const QPageSize::PageSizeId paper : {QPageSize::Letter, QPageSize::A4})
                cases.push_back({6, unit, locale, paper});
    // Other counts of charts, so that the last one ends anywhere on its page.
    for (const int count : {1, 5, 7, 12, 13, 14, 19, 20})
        for (const QPageSize::PageSizeId paper : {QPageSize::Letter, QPageSize::A4})
            cases.push_back({count, UsageTimeUnit::weeks, "en_US", paper});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Printouts, UsageLastPage, ::testing::ValuesIn(usageCases()), caseName);

struct TableCase {
    const char *label;
    QPageSize::PageSizeId paper;
    bool wrapMachine;
};

class TableLastPage : public ::testing::TestWithParam<TableCase> {};

// Every length of table from one row to several pages: wherever the last row ends, the last
// page shows rows.
TEST_P(TableLastPage, HoldsRowsForEveryLength) {
    const TableCase &c = GetParam();
    for (qsizetype rows = 1; rows <= 110; ++rows) {
        RecordingTable recorder;
        const auto document =
            makeTableDocument(recorder.table(rows, eventColumns(c.wrapMachine)), pinnedCalendar());
        const Printout printout = print(*document, c.paper);
        ASSERT_GT(printout.bands, 0) << rows;
        EXPECT_EQ(printout.pages, printout.bands) << rows;
        // The last row's machine is on the last page.
        bool lastRow = false;
        for (const CapturedPaint::Text &text : printout.lastPage.texts)
            lastRow = lastRow || text.text == QStringLiteral("Studio %1").arg(rows - 1);
        EXPECT_TRUE(lastRow) << rows << " rows, last page " << printout.lastBand.top() << " to "
                             << printout.lastBand.bottom();
        EXPECT_LE(printout.lastBand.top(), document->contentBottom(kPrintableWidth)) << rows;
    }
}

INSTANTIATE_TEST_SUITE_P(Printouts, TableLastPage,
                         ::testing::Values(TableCase{"Letter", QPageSize::Letter, false},
                                           TableCase{"A4Wrapping", QPageSize::A4, true}),
                         [](const auto &param) { return std::string(param.param.label); });

} // namespace
