#pragma once

#include <QRectF>
#include <QtGlobal>

class QPainter;

namespace corvane {

// Content that can be printed or rendered into an image: laid out at a given width (in
// points), it has a height, and it paints any horizontal band of itself on demand. The same
// painting serves the printer (one page = one band), the clipboard image and the screen, so
// nothing ever needs a bitmap of the whole content.
//
// Coordinates are points (1/72 inch) with the origin at the content's top left. Fonts must be
// sized through printFont() (PrintFonts.h) so that a point is a point on every device.
class PrintableDocument {
public:
    virtual ~PrintableDocument() = default;

    // The height of the content laid out `width` points wide.
    virtual qreal heightForWidth(qreal width) const = 0;

    // The bottom of the last thing the content paints, laid out `width` points wide. Below it
    // lies only the content's own padding, which never needs a page of its own.
    virtual qreal contentBottom(qreal width) const { return heightForWidth(width); }

    // Paints what lies within `visible` (content coordinates; the painter is already
    // translated and scaled so that one unit is one point of the content).
    virtual void paint(QPainter &painter, const QRectF &visible, qreal width) const = 0;

    // Where a page that would end at `y` should end instead so that no line of text is cut:
    // the largest boundary ≤ y, but never ≤ `top` (a row taller than a page is then cut).
    virtual qreal pageBreak(qreal top, qreal y, qreal width) const {
        Q_UNUSED(top)
        Q_UNUSED(width)
        return y;
    }
};

} // namespace corvane
