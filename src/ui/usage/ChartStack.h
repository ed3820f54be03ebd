#pragma once

#include "platform/icu/CalendarContext.h"
#include "reports/ShareText.h"
#include "ui/usage/ChartMetrics.h"
#include "ui/usage/ChartStyle.h"
#include "ui/usage/ChartTimeAxis.h"
#include "ui/usage/UsageCharts.h"

#include <QPointF>
#include <QRectF>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QPainter;

namespace corvane {

// The Usage charts laid out one under another, all the same width on one time scale, and
// painted a rectangle at a time: the tab paints the part of its viewport that needs it, a
// printout one page, the copied picture all of it. Only what meets that rectangle is
// computed: the charts it crosses, the calendar boundaries and the steps of each series within
// its time range (found by binary search). Lengths are in points, the first chart's top left
// at `origin`. The figures of a chart (its caption with the seats and its coverage line) are
// computed the first time it is painted, and kept: the chart set never changes.
class ChartStack final {
public:
    ChartStack(std::shared_ptr<const UsageChartSet> charts, ChartStyle style, ChartMetrics metrics,
               const CalendarContext &calendar);
    ~ChartStack();
    Q_DISABLE_COPY_MOVE(ChartStack)

    const UsageChartSet &charts() const { return *m_charts; }
    const ChartMetrics &metrics() const { return m_metrics; }
    qsizetype count() const { return static_cast<qsizetype>(m_charts->charts.size()); }

    // The header line ("Serial …", on screen the seat control, and the caption).
    qreal headerHeight() const { return m_headerHeight; }
    // One chart: header, spacing, the chart itself, the coverage line under its time axis.
    qreal chartBlockHeight() const {
        return m_headerHeight + m_metrics.headerSpacing + m_chartHeight + m_coverageBand;
    }
    // The chart under the header: at least the metrics' height, more only for large fonts.
    qreal chartHeight() const { return m_chartHeight; }
    // All charts with the spacing between them; 0 without charts.
    qreal height() const;
    qreal chartTop(qsizetype chart) const;
    // The first chart whose block ends below y (relative to the first chart's top).
    qsizetype firstChartEndingAfter(qreal y) const;
    // Where a page that would end at y (relative) should end so that no chart is cut: the top
    // of the chart y falls inside, or y itself.
    qreal breakBefore(qreal y) const;
    // The chart whose block holds y (relative), or -1 in the spacing or outside.
    qsizetype chartAt(qreal y) const;

    // The chart's caption: the peak, and where seats are set, how the peak and the time over
    // them compare with the seats.
    QString caption(qsizetype chart) const;
    // The line under the chart: the shares of recorded time with at least N copies running.
    const usage::CoverageLine &coverageLine(qsizetype chart) const;
    // Where paint() with these arguments puts the seat control of the chart (content
    // coordinates); empty when the style has none.
    QRectF seatControlRect(qsizetype chart, QPointF origin, qreal width, const QRectF &view) const;

    // The plot of every chart, between the header and the time axis.
    qreal plotHeight() const;
    // The counts labelled on a count axis with this top: every whole number while their
    // labels fit the plot's height, otherwise a round step of them (see countLabelStep()).
    std::vector<int> countLabels(int top) const;

    // The room the count labels take on the leading side of every chart.
    qreal countAxisWidth() const { return m_countAxisWidth; }
    // The plot's horizontal extent for a chart `width` points wide starting at x = 0.
    qreal plotLeft() const { return m_countAxisWidth; }

    // What of each chart is painted. The common layer is the same for every chart of one count
    // axis top (the grid, the ticks and the labels of both axes), so a painter of many charts
    // can paint it once and reuse the pixels; the own layer is the serial, the caption, the
    // series, the seats and the coverage line. Painted one after the other they give what `all`
    // paints, as long as `view`
    // covers the charts' whole width: a chart scrolled past its leading side puts its count
    // labels on a band over the series, which only `all` paints in that order.
    enum class Layers { common = 1, own = 2, all = common | own };

    // Paints what meets `exposed` (content coordinates, as the painter maps them). `view` is
    // what the reader sees of the content: headers, captions and count labels stay inside it
    // (the padding away from its edges), so a chart scrolled far to the right still shows its
    // serial, peak and counts.
    void paint(QPainter &painter, QPointF origin, qreal width, const QRectF &exposed,
               const QRectF &view, Layers layers = Layers::all) const;

private:
    struct Frame;
    struct Figures {
        QString caption;
        usage::CoverageLine coverage;
    };
    struct Header;
    const Figures &figures(qsizetype chart) const;
    Header headerLayout(qsizetype chart, qreal top, qreal leading, qreal trailing) const;
    std::pair<qreal, qreal> headerSpan(qreal left, qreal width, const QRectF &view) const;
    void paintCoverage(QPainter &painter, const Frame &frame, const Figures &figures,
                       qreal baseline, qreal leading, qreal trailing) const;
    void paintSeats(QPainter &painter, const Frame &frame, const ChartSeries &chart, qreal plotTop,
                    qreal plotBottom, bool overUse) const;
    void paintChart(QPainter &painter, const Frame &frame, qsizetype chart, qreal top,
                    Layers layers) const;
    void paintSeries(QPainter &painter, const Frame &frame, const ChartSeries &chart, qreal plotTop,
                     qreal plotBottom) const;
    const std::vector<TimeAxisMark> &marksBetween(Instant lower, Instant upper) const;

    std::shared_ptr<const UsageChartSet> m_charts;
    ChartStyle m_style;
    ChartMetrics m_metrics;
    ChartTimeAxis m_axis;
    QFontMetricsF m_headlineMetrics;
    QFontMetricsF m_captionMetrics;
    QFontMetricsF m_axisMetrics;
    std::shared_ptr<const ShareFormat> m_shareFormat;
    qreal m_headerHeight = 0;
    // The coverage line and the spacing above it, rounded up to whole points: adding it keeps
    // the charts of the copied picture on the few fractions of a pixel they fell on before,
    // whose common layers it paints once and reuses.
    qreal m_coverageBand = 0;
    qreal m_headlineAscent = 0;
    qreal m_captionAscent = 0;
    qreal m_chartHeight = 0;
    qreal m_axisLineHeight = 0;
    qreal m_axisAscent = 0;
    qreal m_axisDescent = 0;
    // Count labels are digits only: they are placed and spaced by the digits' own height, not
    // by the line's.
    qreal m_digitHeight = 0;
    qreal m_countAxisWidth = 0;
    qreal m_widestTimeLabel = 0;

    // The boundaries of the last range asked for: every page of a printout asks for the same.
    mutable Instant m_marksLower = 0;
    mutable Instant m_marksUpper = -1;
    mutable std::vector<TimeAxisMark> m_marks;
    // By chart; filled as charts are painted.
    mutable std::vector<std::optional<Figures>> m_figures;
};

} // namespace corvane
