/*
 * Checks how the printed header stacks its title, optional subtitle, "Generated" line and divider,
 * and how it words the time of printing. The layout is built from a header and a calendar context,
 * then measured with height() and painted onto a device that captures texts and filled rectangles
 * instead of drawing them. Expected positions are computed from the same line heights and style
 * constants that printing uses, so the tests don't depend on the exact metrics of a font.
 */
#include "print_test_support.h"
#include "ui/print/PrintFonts.h"
#include "ui/print/PrintHeaderLayout.h"
#include "ui/print/PrintStyle.h"
#include "ui/print/PrintText.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::print_test;

namespace {

constexpr qreal kWidth = 508;

// Paints at an offset of 16 in both directions, so captured positions include it, while height()
// does not. The painter is ended before the capture is copied out, so the painting is complete by
// then.
CapturedPaint paintHeader(const PrintHeaderLayout &header) {
    TextCaptureDevice device;
    QPainter painter(&device);
    header.paint(painter, 16, 16, kWidth);
    painter.end();
    return device.captured;
}

PrintHeader headerWithSubtitle(const QString &subtitle) {
    return {QStringLiteral("Usage of Serial 101"), subtitle, kGenerated};
}

// Covers a null string and an empty one, which Qt tells apart: both have to give the two lines,
// title and "Generated", and the same height.
TEST(PrintHeader, AnEmptySubtitleIsNotShownAndTakesNoSpace) {
    const PrintHeaderLayout none(headerWithSubtitle(QString()), pinnedCalendar());
    const PrintHeaderLayout empty(headerWithSubtitle(QStringLiteral("")), pinnedCalendar());
    const PrintHeaderLayout shown(headerWithSubtitle(QStringLiteral("Last 30 days")),
                                  pinnedCalendar());

    EXPECT_EQ(empty.height(kWidth), none.height(kWidth));
    EXPECT_EQ(paintHeader(empty).strings(), paintHeader(none).strings());
    EXPECT_EQ(paintHeader(none).texts.size(), 2u);

    // A subtitle adds its line and the spacing after it.
    const qreal subtitleLine = printLineHeight({printBaseFont(), print_style::kSubtitlePoints});
    EXPECT_NEAR(shown.height(kWidth) - none.height(kWidth),
                subtitleLine + print_style::kHeaderSpacing, 1e-9);
    // The texts are captured from top to bottom. U+202F is the narrow no-break space that the
    // locale data puts between the time and PM.
    EXPECT_EQ(
        paintHeader(shown).strings(),
        (std::vector<QString>{QStringLiteral("Usage of Serial 101"), QStringLiteral("Last 30 days"),
                              QStringLiteral("Generated Mar 1, 2025, 2:05\u202fPM")}));
}

TEST(PrintHeader, StacksItsLinesThreePointsApartAboveTheDivider) {
    const PrintHeaderLayout header(headerWithSubtitle(QString()), pinnedCalendar());
    // The title is set in bold, so its line has to be measured in bold as well; the height could
    // differ from the regular font's.
    QFont bold = printBaseFont();
    bold.setBold(true);
    const qreal title = printLineHeight({bold, print_style::kTitlePoints});
    const qreal generated = printLineHeight({printBaseFont(), print_style::kGeneratedPoints});
    // Title, 3, "Generated" line, 3, 2 above the divider, the divider, 6 below it all.
    EXPECT_NEAR(header.height(kWidth), title + 3 + generated + 3 + 2 + 1 + 6, 1e-9);

    const CapturedPaint device = paintHeader(header);
    ASSERT_EQ(device.filledRects.size(), 1u);
    const QRectF divider = device.filledRects.front();
    // The divider starts 3 + 3 + 2 = 8 points after the two lines, moved down by the 16 the header
    // is painted at.
    EXPECT_NEAR(divider.top(), 16 + title + 3 + generated + 3 + 2, 1e-6);
    EXPECT_NEAR(divider.height(), 1, 1e-9);
    EXPECT_NEAR(divider.left(), 16, 1e-9);
    EXPECT_NEAR(divider.width(), kWidth, 1e-9);
    // The "Generated" line is below the title's, both at the left edge.
    ASSERT_EQ(device.texts.size(), 2u);
    // Half a title line is enough to prove the order without relying on where in its line a text's
    // position lies.
    EXPECT_GT(device.texts[1].position.y(), device.texts[0].position.y() + title / 2);
    EXPECT_EQ(device.texts[1].position.x(), 16);
}

struct GeneratedCase {
    const char *name;
    const char *locale;
    const char *zone;
    const char *text;
};

class GeneratedLine : public ::testing::TestWithParam<GeneratedCase> {};

TEST_P(GeneratedLine, ShowsThePrintTimeInTheLocalesAbbreviatedDateAndShortTime) {
    const GeneratedCase &c = GetParam();
    const PrintHeaderLayout header(
        {QStringLiteral("License Events"), QString(), kGenerated},
        CalendarContext(icu::Locale(c.locale), QString::fromLatin1(c.zone)));
    // The expected texts contain characters outside Latin-1, such as U+202F, so they are read as
    // UTF-8.
    EXPECT_EQ(header.generatedText(), QString::fromUtf8(c.text));
}

// The three cases show one moment, 14:05 UTC, in different zones: New York is five hours behind on
// that day and Berlin one ahead, giving 9:05 AM and 15:05. The locale picks the order of the date
// and the 12 or 24 hour clock.
INSTANTIATE_TEST_SUITE_P(Cases, GeneratedLine,
                         ::testing::Values(GeneratedCase{"UnitedStates", "en_US", "UTC",
                                                         "Generated Mar 1, 2025, 2:05\u202fPM"},
                                           GeneratedCase{"NewYork", "en_US", "America/New_York",
                                                         "Generated Mar 1, 2025, 9:05\u202fAM"},
                                           GeneratedCase{"Germany", "de_DE", "Europe/Berlin",
                                                         "Generated 1. M\u00e4rz 2025, 15:05"}),
                         [](const ::testing::TestParamInfo<GeneratedCase> &param) {
                             return std::string(param.param.name);
                         });

} // namespace
