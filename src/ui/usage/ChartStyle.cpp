#include "ui/usage/ChartStyle.h"

#include "ui/TextStyles.h"
#include "ui/print/PrintFonts.h"
#include "ui/print/PrintStyle.h"
#include "ui/usage/ChartMetrics.h"

#include <QPainter>
#include <QPalette>
#include <QWidget>

namespace corvane {

namespace {
// The grid is a faint version of the text colour, so it reads on light and dark schemes.
constexpr int kGridAlpha = 60;
// The accent of a light scheme, for paper.
const QColor kPrintAccent(0x00, 0x7A, 0xFF);
// The seat line: a deep orange on light backgrounds and paper, a bright one on dark ones, both
// far from the accent's blue and from the grey grid.
const QColor kSeatsOnLight(0xC9, 0x34, 0x00);
const QColor kSeatsOnDark(0xFF, 0x9F, 0x0A);
constexpr float kDarkBelow = 0.5F;

QColor faint(QColor color) {
    color.setAlpha(kGridAlpha);
    return color;
}

QFont sized(QFont font, qreal points, bool bold = false) {
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}
} // namespace

ChartStyle ChartStyle::screen(const QWidget &widget) {
    const QPalette &palette = widget.palette();
    ChartStyle style;
    style.headlineFont = widget.font();
    style.headlineFont.setBold(true);
    style.captionFont = corvane::captionFont(widget.font());
    style.axisFont = corvane::captionFont(widget.font());
    style.background = palette.color(QPalette::Base);
    style.text = palette.color(QPalette::Text);
    style.secondaryText = secondaryTextColor(palette);
    style.grid = faint(palette.color(QPalette::Text));
    style.accent = palette.color(QPalette::Highlight);
    style.seats = style.background.lightnessF() < kDarkBelow ? kSeatsOnDark : kSeatsOnLight;
    style.seatControl = true;
    style.link = palette.color(QPalette::Link);
    return style;
}

ChartStyle ChartStyle::print() {
    ChartStyle style;
    style.headlineFont = sized(printBaseFont(), kChartHeadlinePoints, true);
    style.captionFont = sized(printBaseFont(), kChartCaptionPoints);
    style.axisFont = sized(printDigitsFont(), kChartAxisPoints);
    style.pointSized = true;
    style.background = print_style::backgroundColor();
    style.text = print_style::textColor();
    style.secondaryText = print_style::secondaryTextColor();
    style.grid = faint(print_style::textColor());
    style.accent = kPrintAccent;
    style.seats = kSeatsOnLight;
    style.link = style.text;
    return style;
}

QFont ChartStyle::paintFont(const QFont &font, const QPainter &painter) const {
    return pointSized ? printFont(font, font.pointSizeF(), painter) : font;
}

QFontMetricsF ChartStyle::metrics(const QFont &font) const {
    if (!pointSized)
        return QFontMetricsF(font);
    const QPaintDevice &device = printLayoutDevice();
    return QFontMetricsF(printFont(font, font.pointSizeF(), device), &device);
}

} // namespace corvane
