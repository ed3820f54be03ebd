#include "ui/print/Printing.h"

#include "ui/print/PrintStyle.h"

#include <QPainter>
#include <cmath>

namespace corvane {

namespace {

// Pixels per point: twice the screen's usual density, so a pasted picture stays sharp.
constexpr qreal kImageScale = 2;
constexpr qreal kPointsPerInch = 72;
constexpr qreal kMetersPerInch = 0.0254;

} // namespace

QImage renderImage(const PrintableDocument &content, qreal width) {
    const qreal height = std::max<qreal>(1, content.heightForWidth(width));
    const QSize pixels(std::max(1, static_cast<int>(std::ceil(width * kImageScale))),
                       std::max(1, static_cast<int>(std::ceil(height * kImageScale))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // The resolution recorded in the image says how large it is in points, for whoever
    // pastes it; the device pixel ratio makes one painter unit one point.
    const int dotsPerMeter = qRound(kPointsPerInch * kImageScale / kMetersPerInch);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    image.setDevicePixelRatio(kImageScale);
    image.fill(print_style::backgroundColor());

    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    content.paint(painter, QRectF(0, 0, width, height), width);
    painter.end();
    return image;
}

} // namespace corvane
