#pragma once

#include <QtGlobal>

namespace corvane {

// Every length of the Usage charts, in points (on screen, device-independent pixels), in one
// place. The screen, the printout and the copied picture differ only where named below.
struct ChartMetrics {
    qreal padding = 16;      // around the stack of charts
    qreal chartSpacing = 24; // between one chart and the next
    qreal headerSpacing = 4; // between a chart's header line and the chart itself
    qreal chartHeight = 80;  // the chart under the header: plot and time axis
    qreal minimumPlotHeight = 60;
    qreal tickLength = 4;        // below the plot, at every calendar boundary
    qreal timeLabelGap = 1;      // between a tick and its label
    qreal timeLabelInset = 2;    // from a boundary to the start of its label
    qreal countLabelGap = 4;     // between the count labels and the plot
    qreal countLabelSpacing = 2; // the least room between two count labels, one above the other
    qreal labelSpacing = 8;      // the least room between two time labels
    // Boundaries closer than this are thinned out (a long printed domain), so the grid stays a
    // grid and painting costs what the width can show.
    qreal minimumGridSpacing = 3;
    qreal lineWidth = 1.5;
    qreal gridLineWidth = 0.5;
    qreal areaOpacity = 0.25;
    // Subpixel detail that step lines merge into one vertical stroke.
    qreal mergeDistance = 0.25;
    qreal coverageSpacing = 2; // between the time labels and the coverage line under them
    qreal seatLineWidth = 1.25;
    qreal seatLineDash = 4; // dash and gap of the seat line, in line widths
    qreal seatLineGap = 3;
    qreal overUseOpacity = 0.3; // the tint behind the time with more copies than seats
    qreal controlPadding = 4;   // left and right of the seat control's text, on screen
};

// The tab: the platform's standard padding and 24 points between charts.
inline constexpr ChartMetrics kScreenChartMetrics{};
// The printout: padding on every side, 20 points between its header and charts.
inline constexpr ChartMetrics kPrintChartMetrics{.padding = 16, .chartSpacing = 20};
// The copied picture: the bare stack, 20 points between charts.
inline constexpr ChartMetrics kCopyChartMetrics{.padding = 0, .chartSpacing = 20};

// Point sizes of the chart texts on paper and in the copied picture.
inline constexpr qreal kChartHeadlinePoints = 13;
inline constexpr qreal kChartCaptionPoints = 10;
inline constexpr qreal kChartAxisPoints = 9;

} // namespace corvane
