/*
 * Checks the picture that renderImage() makes of a document: its size in points, its recorded
 * resolution and its colours. Documents of a fixed height that paint nothing cover the size,
 * including heights of zero and below. A real table rendered under a dark application palette
 * covers the colours, which have to stay dark on opaque white.
 */
#include "print_test_support.h"
#include "ui/print/Printing.h"
#include "ui/print/TableDocument.h"

#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <cmath>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::print_test;

namespace {

// Reports the given height at any width, even a negative one, so each case can choose it freely.
class FixedHeightDocument final : public PrintableDocument {
public:
    explicit FixedHeightDocument(qreal height)
        : m_height(height) {}
    qreal heightForWidth(qreal) const override { return m_height; }
    void paint(QPainter &, const QRectF &, qreal) const override {}

private:
    qreal m_height;
};

// The image's size in points: its pixels over its device pixel ratio.
QSizeF sizeInPoints(const QImage &image) {
    return QSizeF(image.width() / image.devicePixelRatio(),
                  image.height() / image.devicePixelRatio());
}

struct ImageCase {
    const char *name;
    qreal width;
    qreal height;
    QSizeF points;
};

class RenderedSize : public ::testing::TestWithParam<ImageCase> {};

TEST_P(RenderedSize, IsTheWidthAskedAndTheContentsHeightInPoints) {
    const QImage image = renderImage(FixedHeightDocument(GetParam().height), GetParam().width);
    // A QImage without rows is null, so a document with no height still has to yield some.
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(sizeInPoints(image), GetParam().points);
    // The check below turns pixels back into points: at a ratio of 2, 720 points are 1440 pixels
    // at 144 dots per inch, which is 10 inches or 720 points. Dots per metre are whole numbers,
    // hence its tolerance.
    EXPECT_GE(image.devicePixelRatio(), 1);
    // The recorded resolution agrees, for applications that read it from a pasted image.
    EXPECT_NEAR(image.width() / (image.dotsPerMeterX() * 0.0254) * 72, GetParam().points.width(),
                0.5);
}

// An image has whole pixels only: at a ratio of 2, a height of 1000.3 points is 2000.6 pixels and
// becomes 2001, or 1000.5 points. Heights of 0 and -10 both come out as 1 point.
INSTANTIATE_TEST_SUITE_P(Cases, RenderedSize,
                         ::testing::Values(ImageCase{"Usage", 720, 300, QSizeF(720, 300)},
                                           ImageCase{"Print", 540, 1000.3, QSizeF(540, 1000.5)},
                                           ImageCase{"Empty", 720, 0, QSizeF(720, 1)},
                                           ImageCase{"Negative", 720, -10, QSizeF(720, 1)}),
                         [](const ::testing::TestParamInfo<ImageCase> &param) {
                             return std::string(param.param.name);
                         });

TEST(RenderImage, PaintsOnWhiteWhateverThePalette) {
    QPalette dark;
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::Base, Qt::black);
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Text, Qt::white);
    // The palette belongs to the whole application, so it is kept here and put back right after
    // rendering, before any check, to leave other tests unaffected.
    const QPalette saved = QGuiApplication::palette();
    QGuiApplication::setPalette(dark);

    RecordingTable recorder;
    const auto table = makeTableDocument(recorder.table(3, eventColumns()), pinnedCalendar());
    const QImage image = renderImage(*table, 540);
    QGuiApplication::setPalette(saved);

    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1), QColor(Qt::white));
    // Ink only in dark or grey, never light text on white.
    int dark_pixels = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor color = image.pixelColor(x, y);
            // No pixel may be see-through, or the background of the application it is pasted into
            // would show.
            EXPECT_EQ(color.alpha(), 255);
            if (qGray(color.rgb()) < 64)
                ++dark_pixels;
        }
    // Proves that text was painted at all: a blank page, or white text on white, would pass the
    // checks above.
    EXPECT_GT(dark_pixels, 200);
}

} // namespace
