#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace corvane {

// The program's own drawings of the symbols its tabs and placeholders name, so they look the
// same on every desktop, with or without an icon theme. Each is a line drawing on a 24-unit
// grid, scaled to the rectangle it is painted in, so it is sharp at any size.

// Whether there is a drawing for the symbol name.
bool hasSymbolGlyph(const QString &symbolName);
// Paints the symbol in `ink`, centred in the largest square of `rect`; false (and nothing
// painted) for a name without a drawing.
bool paintSymbolGlyph(QPainter &painter, const QString &symbolName, const QRectF &rect,
                      const QColor &ink);

} // namespace corvane
