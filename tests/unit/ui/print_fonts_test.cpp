/*
 * Checks that text has the same size in points, and is cut at the same character, on images, PDF
 * writers and printers as on the device used for layout. A parameterized suite builds each device
 * through a factory and compares its font metrics and elided text with those of
 * printLayoutDevice(). Two separate tests measure the ink of a rendered letter and compare the
 * widths of digits. Each painter has to be scaled as in real output before a font is made for it,
 * as the sizes are compared in painter units.
 */
#include "print_test_support.h"
#include "ui/print/PrintFonts.h"
#include "ui/print/PrintText.h"
#include "ui/print/Printing.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace corvane;
using namespace corvane::print_test;

namespace {

constexpr qreal kPointsPerInch = 72;

// A paint device as printing or copying uses it, with its painter scaled to points.
struct Device {
    const char *name;
    // Makes the device when the test runs rather than when the suite is listed. The folder is for
    // devices that write a file; images ignore it.
    std::function<std::unique_ptr<QPaintDevice>(const TempDir &)> make;
    bool scaleToPoints; // printers: device pixels per point; images: one unit is one point
};

// Resolution is stored in dots per metre, so 96 per inch becomes 96 / 0.0254 = 3780 after
// rounding. One painter unit still counts as one point here: a font sized by the resolution alone
// would come out 96 / 72 = 1.33 times too large.
std::unique_ptr<QPaintDevice> imageAt(int dpi, qreal ratio) {
    auto image = std::make_unique<QImage>(200, 200, QImage::Format_ARGB32_Premultiplied);
    image->setDotsPerMeterX(qRound(dpi / 0.0254));
    image->setDotsPerMeterY(qRound(dpi / 0.0254));
    image->setDevicePixelRatio(ratio);
    return image;
}

class PointsOnEveryDevice : public ::testing::TestWithParam<Device> {
protected:
    TempDir m_dir;
};

// The height of a font in the units of a painter set up as the printout's is.
qreal fontHeightInPainterUnits(QPaintDevice &device, bool scaleToPoints, qreal points) {
    QPainter painter(&device);
    // At 1200 dots per inch this scales by 16.67, after which one painter unit is one point, as it
    // already is on the images.
    if (scaleToPoints)
        painter.scale(device.logicalDpiX() / kPointsPerInch, device.logicalDpiY() / kPointsPerInch);
    const QFont font = printFont(printBaseFont(), points, painter);
    return QFontMetricsF(font, &device).height();
}

TEST_P(PointsOnEveryDevice, TenPointTextIsTenPointsHigh) {
    const std::unique_ptr<QPaintDevice> device = GetParam().make(m_dir);
    const qreal reference =
        QFontMetricsF(printFont(printBaseFont(), 10, printLayoutDevice()), &printLayoutDevice())
            .height();
    // A 10-point font is a little over 10 points from ascent to descent.
    ASSERT_GT(reference, 10);
    ASSERT_LT(reference, 14);
    // Doubling the point size has to double the height as well: a font stuck at 10 points would
    // pass the first check but not the second.
    EXPECT_NEAR(fontHeightInPainterUnits(*device, GetParam().scaleToPoints, 10), reference, 0.3);
    EXPECT_NEAR(fontHeightInPainterUnits(*device, GetParam().scaleToPoints, 20), 2 * reference,
                0.6);
}

// Rows are laid out with one device and painted on another, so a difference in text widths would
// cut a string in another place than planned.
TEST_P(PointsOnEveryDevice, TextIsCutAtTheSameCharacterAsWhenLaidOut) {
    const std::unique_ptr<QPaintDevice> device = GetParam().make(m_dir);
    const PrintTextStyle style{printBaseFont(), 10};
    const QString text = QStringLiteral("Workstation in the north wing, second floor, room 214");
    for (const qreal width : {40.0, 95.0, 130.0, 210.0}) {
        const QString laidOut = printElidedText(text, style, width, printLayoutDevice());
        EXPECT_EQ(printElidedText(text, style, width, *device), laidOut) << width;
        // U+2026 is the ellipsis. Its presence proves that the text really was cut at this width;
        // two uncut strings would be equal without testing anything.
        EXPECT_TRUE(laidOut.endsWith(QChar(0x2026))) << width;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Devices, PointsOnEveryDevice,
    ::testing::Values(
        Device{"Image96",
               [](const TempDir &) -> std::unique_ptr<QPaintDevice> { return imageAt(96, 1); },
               false},
        Device{"SharpImage",
               [](const TempDir &) -> std::unique_ptr<QPaintDevice> { return imageAt(144, 2); },
               false},
        Device{"PdfWriter",
               [](const TempDir &dir) -> std::unique_ptr<QPaintDevice> {
                   auto writer = std::make_unique<QPdfWriter>(dir.path(QStringLiteral("w.pdf")));
                   // The same resolution as the printer case, so both PDF devices need the same
                   // scale of 16.67.
                   writer->setResolution(1200);
                   return writer;
               },
               true},
        Device{"Printer1200",
               [](const TempDir &dir) -> std::unique_ptr<QPaintDevice> {
                   return pdfPrinter(dir.path(QStringLiteral("p.pdf")), QPageSize::Letter);
               },
               true}),
    [](const ::testing::TestParamInfo<Device> &param) { return std::string(param.param.name); });

// A capital H in the middle of otherwise empty content.
class LetterDocument final : public PrintableDocument {
public:
    explicit LetterDocument(qreal points)
        : m_points(points) {}
    // At 40 points the content is 80 high and the letter's line starts at 10, which leaves room
    // below it; the line may be 120 wide, so the letter isn't elided.
    qreal heightForWidth(qreal) const override { return 2 * m_points; }
    void paint(QPainter &painter, const QRectF &, qreal) const override {
        painter.setPen(Qt::black);
        paintElidedLine(painter, QStringLiteral("H"), {printBaseFont(), m_points},
                        QPointF(m_points / 2, m_points / 4), 3 * m_points);
    }

private:
    qreal m_points;
};

TEST(PrintFonts, ACopiedPictureShowsLettersAtTheirSizeInPoints) {
    const QImage image = renderImage(LetterDocument(40), 120);
    const qreal pixelsPerPoint = image.devicePixelRatio();
    // Both start outside the image, the top at its height and the bottom at -1, so a picture
    // without ink fails the check after the loops instead of giving a size.
    int inkTop = image.height();
    int inkBottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                inkTop = std::min(inkTop, y);
                inkBottom = std::max(inkBottom, y);
            }
    ASSERT_GE(inkBottom, inkTop);
    const qreal capHeight =
        QFontMetricsF(printFont(printBaseFont(), 40, printLayoutDevice()), &printLayoutDevice())
            .capHeight();
    // Both rows carry ink, hence the + 1: ink from row 20 to row 75 is 56 pixels, or 28 points at
    // a pixel ratio of 2.
    EXPECT_NEAR((inkBottom - inkTop + 1) / pixelsPerPoint, capHeight, 1.5);
}

TEST(PrintFonts, DigitsOfTheDigitsFontAreAllOneWidth) {
    const PrintTextStyle style{printDigitsFont(), 10};
    const QString ones =
        printElidedText(QStringLiteral("1111111111"), style, 1000, printLayoutDevice());
    // Ten digits fit into 1000 points and come back whole, so a shorter result below is due to the
    // width alone.
    ASSERT_EQ(ones, QStringLiteral("1111111111"));
    // Same-width digits: a column of "1…" and "8…" is cut at the same digit.
    for (const qreal width : {20.0, 33.0, 47.0})
        EXPECT_EQ(
            printElidedText(QStringLiteral("1111111111"), style, width, printLayoutDevice()).size(),
            printElidedText(QStringLiteral("8888888888"), style, width, printLayoutDevice()).size())
            << width;
}

} // namespace
