#include "ui/TextStyles.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPalette>

namespace corvane {

namespace {
// Caption text is about five sixths of the body size on common desktops.
constexpr qreal kCaptionScale = 0.85;
} // namespace

QFont captionFont(const QFont &base) {
    QFont font = base;
    if (base.pointSizeF() > 0)
        font.setPointSizeF(base.pointSizeF() * kCaptionScale);
    else if (base.pixelSize() > 0)
        font.setPixelSize(qMax(1, qRound(base.pixelSize() * kCaptionScale)));
    return font;
}

namespace {
bool hasTabularDigits(const QFont &font) {
    const QFontMetricsF metrics(font);
    const qreal zero = metrics.horizontalAdvance(u'0');
    for (char16_t digit = u'1'; digit <= u'9'; ++digit) {
        if (!qFuzzyCompare(metrics.horizontalAdvance(QChar(digit)), zero))
            return false;
    }
    return true;
}
} // namespace

// Most desktop fonts draw tabular figures by default; Qt 6.4 cannot ask a font for them, so
// where the font's digits differ in width the fixed-pitch font stands in, at the same size.
QFont monospacedDigitsFont(const QFont &base) {
    if (hasTabularDigits(base))
        return base;
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (base.pointSizeF() > 0)
        font.setPointSizeF(base.pointSizeF());
    else if (base.pixelSize() > 0)
        font.setPixelSize(base.pixelSize());
    font.setWeight(base.weight());
    return font;
}

QColor secondaryTextColor(const QPalette &palette) {
    return palette.color(QPalette::Active, QPalette::PlaceholderText);
}

} // namespace corvane
