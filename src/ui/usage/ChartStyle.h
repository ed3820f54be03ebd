#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetricsF>

class QPainter;
class QWidget;

namespace corvane {

// The fonts and colours the Usage charts are painted with: the desktop's on screen, black on
// white with fixed point sizes on paper and in the copied picture.
struct ChartStyle {
    QFont headlineFont; // "Serial …"
    QFont captionFont;  // the peak caption, the coverage line and the seat control
    QFont axisFont;     // count and time labels
    // On paper and in pictures the painter is scaled to points, and fonts are resized for its
    // device through printFont(); on screen fonts are used as they are.
    bool pointSized = false;

    QColor background;
    QColor text;
    QColor secondaryText;
    QColor grid;
    QColor accent;
    // The seat line, and, faint, the time with more copies than seats: a warm colour apart
    // from the accent and the grid.
    QColor seats;
    // The screen's seat control, a clickable text in the header; paper and the copied
    // picture carry the seats in the texts only.
    bool seatControl = false;
    QColor link;

    // The widget's font and palette (the highlight stands for the accent colour).
    static ChartStyle screen(const QWidget &widget);
    static ChartStyle print();

    // The font to paint with on the painter's device.
    QFont paintFont(const QFont &font, const QPainter &painter) const;
    // The metrics the layout is measured with; they match what paintFont() paints.
    QFontMetricsF metrics(const QFont &font) const;
};

} // namespace corvane
