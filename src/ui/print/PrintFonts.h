#pragma once

#include <QFont>

class QPaintDevice;
class QPainter;

namespace corvane {

// Printable content is laid out in points and painted through a painter that is already
// scaled so one unit is one point. A font sized the usual way would be scaled by the device's
// resolution and then once more by that transform; these fonts are sized so that their
// height in painter units is their size in points, on a 1200-dpi printer, a PDF writer or an
// image alike.
QFont printFont(QFont base, qreal points, const QPaintDevice &device);
QFont printFont(QFont base, qreal points, const QPainter &painter);

// The family every printout uses: the system's general font, never the screen's palette.
QFont printBaseFont();
// A font whose digits all have the same width, for columns of numbers and times.
QFont printDigitsFont();

// The device text is measured against while laying out (72 dpi, so a point is a unit). Its
// measurements match what a painter scaled to points paints on any device.
const QPaintDevice &printLayoutDevice();

} // namespace corvane
