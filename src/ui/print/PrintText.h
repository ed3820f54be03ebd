#pragma once

#include <QFont>
#include <QPointF>
#include <QString>

class QPaintDevice;
class QPainter;

namespace corvane {

// How a piece of printed text looks: a font (family, weight) and its size in points.
struct PrintTextStyle {
    QFont font;
    qreal points = 10;
};

// The height of one line of text in this style, in points.
qreal printLineHeight(const PrintTextStyle &style);

// The height of the text laid out `width` points wide: wrapped at word boundaries, and
// anywhere inside a word too long for one line.
qreal printTextHeight(const QString &text, const PrintTextStyle &style, qreal width);

// Paints the text wrapped as printTextHeight lays it out, its top left at `topLeft`, in the
// painter's pen colour; each line set against the left or the right edge of `width`.
void paintWrappedText(QPainter &painter, const QString &text, const PrintTextStyle &style,
                      QPointF topLeft, qreal width, Qt::Alignment alignment = Qt::AlignLeft);

// Paints the text on one line; when wider than `width`, its end is replaced by an ellipsis.
// Qt::AlignRight sets the line against the right edge of `width`.
void paintElidedLine(QPainter &painter, const QString &text, const PrintTextStyle &style,
                     QPointF topLeft, qreal width, Qt::Alignment alignment = Qt::AlignLeft);

// The text that paintElidedLine paints on `device`.
QString printElidedText(const QString &text, const PrintTextStyle &style, qreal width,
                        const QPaintDevice &device);

} // namespace corvane
