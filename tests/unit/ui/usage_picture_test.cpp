// The copied picture painted in steps: the same pixels as the picture painted at once, for
// charts that share their axes and charts that do not, in steps of any size.

#include "usage_fixtures.h"

#include "ui/print/Printing.h"
#include "ui/usage/UsageCharts.h"
#include "ui/usage/UsageChartsDocument.h"
#include "ui/usage/UsagePicture.h"

#include <QDeadlineTimer>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace usage_test;

// `serials` serials; serial i has (i % 3) + 1 overlapping runs, so peaks 1 to 3 repeat, and
// every fifth serial a burst of short runs denser than a pixel.
std::shared_ptr<const UsageChartSet> chartsFor(int serials, UsageTimeUnit unit) {
    std::vector<EventPtr> events;
    const Instant from = kNow - 3 * 86400;
    for (int i = 0; i < serials; ++i) {
        const QString serial = i == 1 ? QStringLiteral("gypsy-%1").arg(i)
                                      : QStringLiteral("S%1").arg(i, 4, 10, QLatin1Char('0'));
        for (int run = 0; run <= i % 3; ++run)
            events.push_back(usage_test::run(serial, from + i * 97 + run * 1800,
                                             from + 86400 + i * 53 + run * 600));
        if (i % 5 == 0) {
            for (int burst = 0; burst < 200; ++burst) {
                const Instant start = from + 2 * 86400 + burst * 60;
                events.push_back(usage_test::run(serial, start, start + 20));
            }
        }
        // One run still open.
        if (i % 7 == 0)
            events.push_back(usage_test::run(serial, kNow - 7200, std::nullopt));
    }
    std::sort(events.begin(), events.end(),
              [](const EventPtr &a, const EventPtr &b) { return a->start() < b->start(); });
    return std::make_shared<const UsageChartSet>(usage::chartSet(events, unit, kNow));
}

QImage paintedAtOnce(const std::shared_ptr<const UsageChartSet> &charts) {
    return renderImage(*makeUsageCopyDocument(charts, newYorkContext()), usage::kCopyWidth);
}

QImage paintedInSteps(const std::shared_ptr<const UsageChartSet> &charts, qsizetype perStep,
                      int *steps) {
    UsagePicture picture(charts, newYorkContext());
    *steps = 0;
    while (!picture.isComplete()) {
        picture.paintMore(QDeadlineTimer(QDeadlineTimer::Forever), perStep);
        ++*steps;
    }
    return picture.image();
}

struct SteppedCase {
    const char *name;
    int serials;
    UsageTimeUnit unit;
    qsizetype chartsPerStep;
};

class UsagePictureSteps : public ::testing::TestWithParam<SteppedCase> {};

TEST_P(UsagePictureSteps, PaintTheSamePixelsAsOnePaint) {
    const SteppedCase &c = GetParam();
    const auto charts = chartsFor(c.serials, c.unit);
    const QImage once = paintedAtOnce(charts);
    int steps = 0;
    const QImage stepped = paintedInSteps(charts, c.chartsPerStep, &steps);
    ASSERT_FALSE(once.isNull());
    EXPECT_EQ(stepped.size(), once.size());
    EXPECT_EQ(stepped.devicePixelRatio(), once.devicePixelRatio());
    EXPECT_EQ(stepped.dotsPerMeterX(), once.dotsPerMeterX());
    EXPECT_EQ(stepped.format(), once.format());
    const auto perStep = std::max<qsizetype>(1, c.chartsPerStep);
    EXPECT_EQ(steps, c.serials == 0 ? 0 : (c.serials + perStep - 1) / perStep);
    // Compared row by row, so a failure says where.
    for (int row = 0; row < once.height(); ++row) {
        ASSERT_EQ(std::memcmp(stepped.constScanLine(row), once.constScanLine(row),
                              static_cast<std::size_t>(once.bytesPerLine())),
                  0)
            << "row " << row << " of " << once.height();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Charts, UsagePictureSteps,
    ::testing::Values(SteppedCase{"empty", 0, UsageTimeUnit::weeks, 1},
                      SteppedCase{"oneChart", 1, UsageTimeUnit::hours, 1},
                      SteppedCase{"chartByChart", 12, UsageTimeUnit::hours, 1},
                      SteppedCase{"threeAtATime", 12, UsageTimeUnit::days, 3},
                      SteppedCase{"allAtOnce", 12, UsageTimeUnit::weeks, 1000},
                      // Tall enough to be painted at one pixel per point, where charts fall
                      // on many fractions of a pixel.
                      SteppedCase{"onePixelPerPoint", 200, UsageTimeUnit::hours, 7}),
    [](const ::testing::TestParamInfo<SteppedCase> &param) { return param.param.name; });

TEST(UsagePicture, StopsAtTheDeadlineButPaintsAChartEachStep) {
    UsagePicture picture(chartsFor(5, UsageTimeUnit::hours), newYorkContext());
    picture.paintMore(QDeadlineTimer(0));
    EXPECT_EQ(picture.chartsPainted(), 1);
    EXPECT_FALSE(picture.isComplete());
    picture.paintMore(QDeadlineTimer(QDeadlineTimer::Forever));
    EXPECT_EQ(picture.chartsPainted(), 5);
    EXPECT_TRUE(picture.isComplete());
}

} // namespace
} // namespace corvane
