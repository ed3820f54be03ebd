#include "ui/print/PrintText.h"

#include "ui/print/PrintFonts.h"

#include <QPainter>
#include <QTextLayout>

namespace corvane {

namespace {

// Lines never wider than this when nothing asks them to wrap.
constexpr qreal kUnbounded = 1e6;

QString wrappableText(QString text) {
    // A line feed in data ends a line, as it does on screen.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

QString singleLineText(QString text) {
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QChar::LineSeparator, QLatin1Char(' '));
    return text;
}

// Lays the text out in lines stacked from y = 0. Design metrics make the widths the same on
// the layout device and on the device that paints, so a line that fitted still fits.
qreal layOut(QTextLayout &layout, qreal width, QTextOption::WrapMode wrap,
             Qt::Alignment alignment = Qt::AlignLeft) {
    QTextOption option;
    option.setUseDesignMetrics(true);
    option.setWrapMode(wrap);
    option.setAlignment(alignment);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(wrap == QTextOption::NoWrap ? kUnbounded : qMax<qreal>(width, 0));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

qreal naturalWidth(const QString &text, const QFont &font, const QPaintDevice &device) {
    QTextLayout layout(text, font, &device);
    layOut(layout, kUnbounded, QTextOption::NoWrap);
    return layout.lineCount() > 0 ? layout.lineAt(0).naturalTextWidth() : 0;
}

} // namespace

qreal printLineHeight(const PrintTextStyle &style) {
    const QPaintDevice &device = printLayoutDevice();
    QTextLayout layout(QStringLiteral("0"), printFont(style.font, style.points, device), &device);
    return layOut(layout, kUnbounded, QTextOption::NoWrap);
}

qreal printTextHeight(const QString &text, const PrintTextStyle &style, qreal width) {
    if (text.isEmpty())
        return printLineHeight(style);
    const QPaintDevice &device = printLayoutDevice();
    QTextLayout layout(wrappableText(text), printFont(style.font, style.points, device), &device);
    return layOut(layout, width, QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void paintWrappedText(QPainter &painter, const QString &text, const PrintTextStyle &style,
                      QPointF topLeft, qreal width, Qt::Alignment alignment) {
    if (text.isEmpty() || !painter.device())
        return;
    QTextLayout layout(wrappableText(text), printFont(style.font, style.points, painter),
                       painter.device());
    layOut(layout, width, QTextOption::WrapAtWordBoundaryOrAnywhere, alignment);
    layout.draw(&painter, topLeft);
}

namespace {

// The text as paintElidedLine shows it, and its layout when that is the text itself.
QString elide(QTextLayout &layout, const QString &line, qreal width, const QFont &font,
              const QPaintDevice &device, bool *fits) {
    layOut(layout, kUnbounded, QTextOption::NoWrap);
    *fits = layout.lineCount() == 0 || layout.lineAt(0).naturalTextWidth() <= width;
    if (*fits)
        return line;
    const QTextLine textLine = layout.lineAt(0);
    const QString ellipsis(QChar(0x2026));
    const qreal room = width - naturalWidth(ellipsis, font, device);
    if (room <= 0)
        return ellipsis;
    // The last cursor position (never inside a grapheme) whose text still leaves room for
    // the ellipsis.
    int cut = textLine.xToCursor(room, QTextLine::CursorBetweenCharacters);
    while (cut > 0 && textLine.cursorToX(cut) > room)
        cut = layout.previousCursorPosition(cut);
    return line.left(cut) + ellipsis;
}

} // namespace

QString printElidedText(const QString &text, const PrintTextStyle &style, qreal width,
                        const QPaintDevice &device) {
    const QString line = singleLineText(text);
    const QFont font = printFont(style.font, style.points, device);
    QTextLayout layout(line, font, &device);
    bool fits = false;
    return elide(layout, line, width, font, device, &fits);
}

void paintElidedLine(QPainter &painter, const QString &text, const PrintTextStyle &style,
                     QPointF topLeft, qreal width, Qt::Alignment alignment) {
    if (text.isEmpty() || !painter.device())
        return;
    // Lines are laid out unbounded, so a line's right edge is its natural width.
    const auto drawAligned = [&](QTextLayout &shownLayout) {
        QPointF at = topLeft;
        if (alignment.testFlag(Qt::AlignRight) && shownLayout.lineCount() > 0)
            at.rx() += qMax<qreal>(0, width - shownLayout.lineAt(0).naturalTextWidth());
        shownLayout.draw(&painter, at);
    };
    const QPaintDevice &device = *painter.device();
    const QString line = singleLineText(text);
    const QFont font = printFont(style.font, style.points, device);
    QTextLayout layout(line, font, &device);
    bool fits = false;
    const QString shown = elide(layout, line, width, font, device, &fits);
    if (fits) {
        drawAligned(layout);
        return;
    }
    QTextLayout elided(shown, font, &device);
    layOut(elided, kUnbounded, QTextOption::NoWrap);
    drawAligned(elided);
}

} // namespace corvane
