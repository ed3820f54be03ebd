#include "ui/print/PrintFonts.h"

#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace corvane {

namespace {

constexpr qreal kPointsPerInch = 72;
constexpr qreal kMetersPerInch = 0.0254;

// True when every digit advances the same distance, so columns of figures line up.
bool hasTabularDigits(const QFont &font) {
    qreal first = -1;
    for (char16_t digit = u'0'; digit <= u'9'; ++digit) {
        QTextLayout layout(QString(QChar(digit)), printFont(font, 10, printLayoutDevice()),
                           &printLayoutDevice());
        QTextOption option;
        option.setUseDesignMetrics(true);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        const qreal width = line.isValid() ? line.naturalTextWidth() : 0;
        if (first < 0)
            first = width;
        else if (std::abs(width - first) > 0.01)
            return false;
    }
    return true;
}

} // namespace

QFont printFont(QFont base, qreal points, const QPaintDevice &device) {
    const int dpi = device.logicalDpiY();
    // The device turns points into its pixels at `dpi`; the painter's transform already does
    // that, so ask for the size that comes out as `points` device-independent units.
    base.setPointSizeF(points * kPointsPerInch / (dpi > 0 ? dpi : kPointsPerInch));
    // Unhinted outlines keep widths proportional to the size, so a line measured while laying
    // out is as wide when painted at any resolution.
    base.setHintingPreference(QFont::PreferNoHinting);
    base.setKerning(true);
    return base;
}

QFont printFont(QFont base, qreal points, const QPainter &painter) {
    const QPaintDevice *device = painter.device();
    return device ? printFont(std::move(base), points, *device)
                  : printFont(std::move(base), points, printLayoutDevice());
}

QFont printBaseFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setBold(false);
    font.setItalic(false);
    return font;
}

QFont printDigitsFont() {
    // Most interface fonts already draw tabular figures; only when the general font does not
    // is the fixed-pitch font used instead, at the same size.
    static const bool baseIsTabular = hasTabularDigits(printBaseFont());
    return baseIsTabular ? printBaseFont() : QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

const QPaintDevice &printLayoutDevice() {
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        const int dotsPerMeter = qRound(kPointsPerInch / kMetersPerInch);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return device;
}

} // namespace corvane
