// The Usage charts painted: what a printout shows and where its pages end, the copied
// picture, and that painting a part of a huge canvas paints only that part.
#include "print_test_support.h"
#include "ui/print/Printing.h"
#include "ui/usage/ChartStack.h"
#include "ui/usage/UsageChartsDocument.h"
#include "usage_fixtures.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::print_test;
using namespace corvane::usage_test;

namespace {

std::shared_ptr<const UsageChartSet> chartsOf(const std::vector<EventPtr> &events,
                                              UsageTimeUnit unit) {
    return std::make_shared<const UsageChartSet>(usage::chartSet(events, unit, kNow));
}

// `count` serials, each with one closed run from a day ago to an hour ago.
std::vector<EventPtr> serials(int count) {
    std::vector<EventPtr> events;
    for (int i = 0; i < count; ++i)
        events.push_back(run(QStringLiteral("S%1").arg(i, 4, 10, QLatin1Char('0')),
                             kNow - 86400 + i, kNow - 3600));
    return events;
}

std::vector<QString> textsStartingWith(const CapturedPaint &paint, const QString &prefix) {
    std::vector<QString> texts;
    for (const CapturedPaint::Text &text : paint.texts) {
        if (text.text.startsWith(prefix))
            texts.push_back(text.text);
    }
    return texts;
}

bool contains(const std::vector<QString> &texts, const QString &text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(UsagePrintDocument, HeaderThenOneChartPerSerialInOrder) {
    const std::vector<EventPtr> events{
        run(QStringLiteral("A9"), kNow - 7200, kNow - 3600),
        run(QStringLiteral("A10"), kNow - 7000, std::nullopt),
        run(QStringLiteral("A10"), kNow - 6000, std::nullopt),
        run(QStringLiteral("A10"), kNow - 5000, std::nullopt),
        run(QStringLiteral("A10"), kNow - 4000, std::nullopt),
    };
    const auto document =
        makeUsagePrintDocument(chartsOf(events, UsageTimeUnit::hours), kNow, newYorkContext());
    TextCaptureDevice device;
    {
        QPainter painter(&device);
        document->paint(painter, QRectF(0, 0, kPrintableWidth, 2000), kPrintableWidth);
    }
    const std::vector<QString> texts = device.captured.strings();
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0], QStringLiteral("Concurrent Corvane Users"));
    EXPECT_EQ(texts[1], QStringLiteral("Time unit: Hours"));
    EXPECT_EQ(texts[2], QStringLiteral("Generated Mar 2, 2025, 2:05\u202fPM"));
    EXPECT_EQ(textsStartingWith(device.captured, QStringLiteral("Serial ")),
              (std::vector<QString>{QStringLiteral("Serial A10"), QStringLiteral("Serial A9")}));
    EXPECT_EQ(textsStartingWith(device.captured, QStringLiteral("peak ")),
              (std::vector<QString>{QStringLiteral("peak 4 concurrent users"),
                                    QStringLiteral("peak 1 concurrent user")}));
    // The count axes: 0 to 4, then 0 to 1.
    std::vector<QString> counts;
    for (const QString &text : texts) {
        if (text.size() == 1 && text.at(0).isDigit())
            counts.push_back(text);
    }
    EXPECT_EQ(counts,
              (std::vector<QString>{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"),
                                    QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("0"),
                                    QStringLiteral("1")}));
    // Twelve hours on the time axis: labels every third hour, in the hours' format.
    const std::vector<QString> times = textsStartingWith(device.captured, QStringLiteral("03/0"));
    EXPECT_TRUE(contains(times, QString::fromUtf8("03/02, 12\u202fPM")));
    EXPECT_TRUE(contains(times, QString::fromUtf8("03/02, 03\u202fAM")));
    EXPECT_FALSE(contains(times, QString::fromUtf8("03/02, 01\u202fPM")));
}

TEST(UsagePrintDocument, AnEmptyStorePrintsTheHeaderOnly) {
    const auto document =
        makeUsagePrintDocument(chartsOf({}, UsageTimeUnit::weeks), kNow, newYorkContext());
    TextCaptureDevice device;
    {
        QPainter painter(&device);
        document->paint(painter, QRectF(0, 0, kPrintableWidth, 2000), kPrintableWidth);
    }
    EXPECT_EQ(device.captured.strings(),
              (std::vector<QString>{QStringLiteral("Concurrent Corvane Users"),
                                    QStringLiteral("Time unit: Weeks"),
                                    QStringLiteral("Generated Mar 2, 2025, 2:05\u202fPM")}));
    EXPECT_GT(document->heightForWidth(kPrintableWidth), 0);
}

// The stack a print document lays out, with the same metrics and style.
ChartStack printStack(std::shared_ptr<const UsageChartSet> charts) {
    return ChartStack(std::move(charts), ChartStyle::print(), kPrintChartMetrics, newYorkContext());
}

TEST(UsagePrintDocument, PagesNeverEndInsideAChart) {
    const auto charts = chartsOf(serials(40), UsageTimeUnit::days);
    const auto document = makeUsagePrintDocument(charts, kNow, newYorkContext());
    const ChartStack stack = printStack(charts);
    EXPECT_GE(stack.chartHeight(), 80);
    const qreal height = document->heightForWidth(kPrintableWidth);
    const qreal chartsTop = height - kPrintChartMetrics.padding - stack.height();
    const auto insideAChart = [&](qreal y) {
        for (qsizetype i = 0; i < stack.count(); ++i) {
            const qreal top = chartsTop + stack.chartTop(i);
            if (y > top && y < top + stack.chartBlockHeight())
                return true;
        }
        return false;
    };
    for (qreal y = chartsTop; y < height; y += 7) {
        const qreal cut = document->pageBreak(0, y, kPrintableWidth);
        EXPECT_LE(cut, y);
        EXPECT_FALSE(insideAChart(cut)) << y;
        // Never further back than the chart the page would have cut.
        EXPECT_GT(cut + stack.chartBlockHeight() + kPrintChartMetrics.chartSpacing, y);
    }

    // Printed on A4 pages, every band ends between charts.
    TempDir dir;
    auto printer = pdfPrinter(dir.path(QStringLiteral("usage.pdf")), QPageSize::A4);
    RecordingDocument recording(*document);
    ASSERT_TRUE(printDocument(*printer, usage::kPrintTitle, recording));
    ASSERT_GE(recording.paints.size(), 3u);
    for (const RecordingDocument::Paint &paint : recording.paints)
        EXPECT_FALSE(insideAChart(paint.visible.bottom())) << paint.visible.bottom();
    EXPECT_EQ(pdfPageCount(dir.path(QStringLiteral("usage.pdf"))),
              static_cast<int>(recording.paints.size()));
}

// `runs` runs of one serial, all still open: its peak is `runs`.
std::vector<EventPtr> concurrentRuns(const QString &serial, int runs) {
    std::vector<EventPtr> events;
    for (int i = 0; i < runs; ++i)
        events.push_back(run(serial, kNow - 7200 + i, std::nullopt));
    return events;
}

TEST(UsagePrintDocument, CountAxesLabelEveryWholeNumberWhileTheLabelsFit) {
    std::vector<EventPtr> events = concurrentRuns(QStringLiteral("A"), 7);
    for (EventPtr &event : concurrentRuns(QStringLiteral("B"), 40))
        events.push_back(std::move(event));
    std::sort(events.begin(), events.end(),
              [](const EventPtr &a, const EventPtr &b) { return a->start() < b->start(); });
    const auto charts = chartsOf(events, UsageTimeUnit::hours);
    const ChartStack stack = printStack(charts);

    // A peak of 7 fits a label at every count; 40 counts do not, and take a round step.
    const std::vector<int> seven = stack.countLabels(7);
    EXPECT_EQ(seven, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    const std::vector<int> forty = stack.countLabels(40);
    ASSERT_GE(forty.size(), 3u);
    const int step = forty[1];
    EXPECT_TRUE(step == 2 || step == 5 || step == 10 || step == 20) << step;
    EXPECT_EQ(forty.back(), 40 - 40 % step);

    // What the printout shows is that: chart A's labels, then chart B's, and no two overlap.
    const auto document = makeUsagePrintDocument(charts, kNow, newYorkContext());
    TextCaptureDevice device;
    {
        QPainter painter(&device);
        document->paint(painter, QRectF(0, 0, kPrintableWidth, 2000), kPrintableWidth);
    }
    std::vector<QString> expected;
    for (const std::vector<int> *labels : {&seven, &forty}) {
        for (const int value : *labels)
            expected.push_back(QString::number(value));
    }
    std::vector<QString> painted;
    std::vector<qreal> baselines;
    for (const CapturedPaint::Text &text : device.captured.texts) {
        bool isNumber = false;
        text.text.toInt(&isNumber);
        if (isNumber) {
            painted.push_back(text.text);
            baselines.push_back(text.position.y());
        }
    }
    EXPECT_EQ(painted, expected);
    const ChartStyle style = ChartStyle::print();
    const QFontMetricsF digits = style.metrics(style.axisFont);
    const qreal digitHeight = digits.tightBoundingRect(QStringLiteral("0123456789")).height();
    for (std::size_t i = 1; i < baselines.size(); ++i) {
        if (i == seven.size())
            continue; // the first label of the next chart
        EXPECT_GE(baselines[i - 1] - baselines[i], digitHeight) << painted[i].toStdString();
    }
}

TEST(UsageChartStack, PaintsOnlyTheChartsAndBoundariesInTheExposedRectangle) {
    // Hours over half a year of history: a chart about 145,000 points wide per 400 in view.
    std::vector<EventPtr> events = serials(1000);
    events.insert(events.begin(), run(QStringLiteral("Old"), kNow - 182 * 86400.0, kNow - 86400));
    const auto charts = chartsOf(events, UsageTimeUnit::hours);
    const ChartStack stack = printStack(charts);
    const qreal width = corvane::chartWidth(400, charts->domain, charts->unit);
    ASSERT_GT(width, 80000);

    // The last 400 points of the width, two charts high, somewhere in the middle of the stack.
    const qreal top = stack.chartTop(500) + 1;
    const QRectF exposed(width - 400, top, 400, stack.chartBlockHeight() * 1.5);
    TextCaptureDevice device;
    {
        QPainter painter(&device);
        stack.paint(painter, QPointF(0, 0), width, exposed, exposed);
    }
    EXPECT_EQ(
        textsStartingWith(device.captured, QStringLiteral("Serial ")),
        (std::vector<QString>{QStringLiteral("Serial S0499"), QStringLiteral("Serial S0500")}));
    std::size_t times = 0;
    for (const CapturedPaint::Text &text : device.captured.texts) {
        if (text.text.contains(QLatin1Char('/'))) {
            ++times;
            continue;
        }
        // Headers and counts stay inside what is seen.
        EXPECT_GE(text.position.x(), exposed.left() - 1) << text.text.toStdString();
    }
    // Twelve hours in view: four or five labels per chart, and one reaching in from the left.
    EXPECT_GE(times, 8u);
    EXPECT_LE(times, 12u);
}

QSizeF sizeInPoints(const QImage &image) {
    return QSizeF(image.width() / image.devicePixelRatio(),
                  image.height() / image.devicePixelRatio());
}

bool tinted(QRgb pixel) {
    return qBlue(pixel) > qRed(pixel) + 30;
}

TEST(UsageCopyPicture, Is720PointsWideAndDrawsTheAreaUnderTheSteps) {
    // One run over the middle half of twelve hours.
    const Instant lower = kNow - 12 * 3600;
    const auto charts = chartsOf({run(QStringLiteral("5"), lower + 3 * 3600, lower + 9 * 3600)},
                                 UsageTimeUnit::hours);
    const auto document = makeUsageCopyDocument(charts, newYorkContext());
    const QImage image = renderImage(*document, usage::kCopyWidth);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(sizeInPoints(image).width(), 720);

    const ChartStack stack(charts, ChartStyle::print(), kCopyChartMetrics, newYorkContext());
    EXPECT_NEAR(sizeInPoints(image).height(), stack.height(), 1);
    const qreal plotLeft = stack.countAxisWidth();
    const qreal plotWidth = 720 - plotLeft;
    const qreal middleY = stack.headerHeight() + kCopyChartMetrics.headerSpacing + 30;
    const auto pixelAt = [&](qreal fraction) {
        const qreal x = plotLeft + fraction * plotWidth;
        return image.pixel(qRound(x * image.devicePixelRatio()),
                           qRound(middleY * image.devicePixelRatio()));
    };
    EXPECT_TRUE(tinted(pixelAt(0.4)));
    EXPECT_TRUE(tinted(pixelAt(0.6)));
    EXPECT_FALSE(tinted(pixelAt(0.1)));
    EXPECT_FALSE(tinted(pixelAt(0.9)));
}

TEST(UsageCopyPicture, AnEmptyStoreIsStillAPicture720PointsWide) {
    const auto document = makeUsageCopyDocument(chartsOf({}, UsageTimeUnit::weeks));
    const QImage image = renderImage(*document, usage::kCopyWidth);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(sizeInPoints(image), QSizeF(720, 1));
}

} // namespace
