#include "ui/print/Printing.h"

#include "ui/print/PrintStyle.h"

#include <QPainter>
#include <cmath>

namespace corvane {

namespace {

// Pixels per point: twice the screen's usual density, so a pasted picture stays sharp...
constexpr qreal kImageScale = 2;
// ...unless that would take more than this many pixels (256 MB): a picture of a thousand
// charts is then made at one pixel per point, a quarter of the memory.
constexpr qreal kSharpPixelLimit = 64.0 * 1024 * 1024;
constexpr qreal kPointsPerInch = 72;
constexpr qreal kMetersPerInch = 0.0254;

} // namespace

qreal imageScale(qreal width, qreal height) {
    return width * height * kImageScale * kImageScale <= kSharpPixelLimit ? kImageScale : 1;
}

QImage whiteImage(QSize pixels, qreal scale) {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image; // too large to allocate
    // The resolution recorded in the image says how large it is in points, for whoever
    // pastes it; the device pixel ratio makes one painter unit one point.
    const int dotsPerMeter = qRound(kPointsPerInch * scale / kMetersPerInch);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    image.setDevicePixelRatio(scale);
    image.fill(print_style::backgroundColor());
    return image;
}

QImage renderImage(const PrintableDocument &content, qreal width) {
    const qreal height = std::max<qreal>(1, content.heightForWidth(width));
    const qreal scale = imageScale(width, height);
    const QSize pixels(std::max(1, static_cast<int>(std::ceil(width * scale))),
                       std::max(1, static_cast<int>(std::ceil(height * scale))));
    QImage image = whiteImage(pixels, scale);
    if (image.isNull())
        return image; // nothing to copy

    QPainter painter(&image);
    painter.setRenderHints(kImageRenderHints);
    content.paint(painter, QRectF(0, 0, width, height), width);
    painter.end();
    return image;
}

} // namespace corvane
