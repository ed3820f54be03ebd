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
#include <optional>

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

// Serial "A": one copy from 9 to 3 hours before now, a second from 7 to 5 hours before: two at
// once for two hours. Serial "B": one copy, no seats.
std::shared_ptr<const UsageChartSet> seatCharts(std::optional<int> seatsOfA) {
    const std::vector<EventPtr> events{
        run(QStringLiteral("A"), kNow - 9 * 3600, kNow - 3 * 3600),
        run(QStringLiteral("A"), kNow - 7 * 3600, kNow - 5 * 3600),
        run(QStringLiteral("B"), kNow - 8 * 3600, kNow - 4 * 3600),
    };
    return std::make_shared<const UsageChartSet>(
        usage::chartSet(events, UsageTimeUnit::hours, kNow, [seatsOfA](const QString &serial) {
            return serial == QStringLiteral("A") ? seatsOfA : std::nullopt;
        }));
}

TEST(UsagePrintDocument, CarriesTheSeatsAsTexts) {
    const auto charts = seatCharts(1);
    const auto document = makeUsagePrintDocument(charts, kNow, newYorkContext());
    TextCaptureDevice device;
    {
        QPainter painter(&device);
        document->paint(painter, QRectF(0, 0, kPrintableWidth, 2000), kPrintableWidth);
    }
    const std::vector<QString> texts = device.captured.strings();
    EXPECT_TRUE(contains(texts, QString::fromUtf8("Peak 2 of 1 seat · over for 2h 0m")));
    EXPECT_TRUE(contains(texts, QStringLiteral("peak 1 concurrent user")));
    // On paper the seats are in the texts, never a control.
    EXPECT_TRUE(textsStartingWith(device.captured, QStringLiteral("Seats")).empty());
    // Under each chart its coverage line; both 12 hours wide (the Hours domain), the run of B
    // a third of it.
    const ChartStack stack = printStack(charts);
    ASSERT_EQ(stack.count(), 2);
    EXPECT_TRUE(contains(texts, stack.coverageLine(0).text()));
    EXPECT_TRUE(stack.coverageLine(0).text().endsWith(QStringLiteral("1 seat covers 83%")))
        << stack.coverageLine(0).text().toStdString();
    EXPECT_TRUE(contains(texts, stack.coverageLine(1).text()));
    EXPECT_EQ(charts->domain.length(), 12 * 3600.0);
    EXPECT_EQ(stack.coverageLine(1).text(), QString::fromUtf8("≥1 33% · 95% of the time: 1 seat"));
    // The count axis of A reaches its seats where they are above its peak.
    EXPECT_EQ(usage::countAxisTop(seatCharts(6)->charts[0]), 6);
    EXPECT_EQ(usage::countAxisTop(charts->charts[0]), 2);
}

TEST(UsageCopyPicture, DrawsTheSeatLineAndTintsTheTimeOverTheSeats) {
    const auto withSeats = seatCharts(1);
    const QImage seated =
        renderImage(*makeUsageCopyDocument(withSeats, newYorkContext()), usage::kCopyWidth);
    const QImage plain = renderImage(
        *makeUsageCopyDocument(seatCharts(std::nullopt), newYorkContext()), usage::kCopyWidth);
    ASSERT_FALSE(seated.isNull());
    ASSERT_EQ(seated.size(), plain.size());
    const ChartStack stack(withSeats, ChartStyle::print(), kCopyChartMetrics, newYorkContext());
    const qreal plotLeft = stack.countAxisWidth();
    const qreal plotTop = stack.headerHeight() + kCopyChartMetrics.headerSpacing;
    const Instant lower = withSeats->domain.lowerBound;
    const qreal pointsPerSecond = (720 - plotLeft) / withSeats->domain.length();
    const auto pixel = [&](const QImage &image, Instant t, qreal y) {
        const qreal x = plotLeft + (t - lower) * pointsPerSecond;
        return QColor(image.pixel(qRound(x * image.devicePixelRatio()),
                                  qRound(y * image.devicePixelRatio())));
    };
    // The seat line, at 1 of 2, where no copy ran: dashed, so some of a stretch of it.
    const qreal seatY = plotTop + stack.plotHeight() / 2;
    const auto warm = [](const QColor &c) { return c.red() - c.blue() > 80; };
    int warmPixels = 0;
    for (int minute = 0; minute < 60; minute += 2) {
        warmPixels += warm(pixel(seated, lower + 3600 + minute * 60, seatY)) ? 1 : 0;
        EXPECT_FALSE(warm(pixel(plain, lower + 3600 + minute * 60, seatY)));
    }
    EXPECT_GT(warmPixels, 5);
    // Above the line: tinted while two ran (6 hours before now), not while one did.
    const qreal aboveY = plotTop + stack.plotHeight() / 4;
    EXPECT_LT(pixel(seated, kNow - 6 * 3600, aboveY).blue(),
              pixel(plain, kNow - 6 * 3600, aboveY).blue() - 15);
    EXPECT_EQ(pixel(seated, kNow - 8 * 3600, aboveY), pixel(plain, kNow - 8 * 3600, aboveY));
}

TEST(UsageCopyPicture, AnEmptyStoreIsStillAPicture720PointsWide) {
    const auto document = makeUsageCopyDocument(chartsOf({}, UsageTimeUnit::weeks));
    const QImage image = renderImage(*document, usage::kCopyWidth);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(sizeInPoints(image), QSizeF(720, 1));
}

} // namespace
