#include "ui/usage/ChartStack.h"

#include "reports/SeatCoverage.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace corvane {

namespace {

// Series vertices are kept this far outside the painted rectangle, so clipping never shows
// an end of a line that goes on.
constexpr qreal kOverhang = 4;
// Between the serial and the caption when both must share a narrow header.
constexpr qreal kHeaderGap = 8;

qreal clamped(qreal value, qreal low, qreal high) {
    return std::min(std::max(value, low), high);
}

// Making a formatter reads the locale's data, and its first few numbers take the slow way; the
// tab makes a stack for every change of the store, so the formatter of the last locale is kept.
std::shared_ptr<const ShareFormat> shareFormatFor(const icu::Locale &locale) {
    static icu::Locale keptLocale;
    static std::shared_ptr<const ShareFormat> kept;
    if (!kept || keptLocale != locale) {
        kept = std::make_shared<const ShareFormat>(locale);
        keptLocale = locale;
    }
    return kept;
}

} // namespace

// What one paint shares across its charts: fonts for the device, the time scale and the
// marks of the exposed time range.
struct ChartStack::Frame {
    qreal left = 0;  // of every chart
    qreal width = 0; // of every chart
    qreal plotLeft = 0;
    qreal plotRight = 0;
    Instant domainLower = 0;
    qreal pointsPerSecond = 0;
    QRectF exposed;
    QRectF view;
    QFont headlineFont;
    QFont captionFont;
    QFont axisFont;
    const std::vector<TimeAxisMark> *marks = nullptr;
    AxisStrides strides;
    // The time labels in the exposed range, where they start: the same under every chart.
    std::vector<std::pair<qreal, QString>> timeLabels;

    qreal x(Instant t) const { return plotLeft + (t - domainLower) * pointsPerSecond; }
    Instant time(qreal xValue) const { return domainLower + (xValue - plotLeft) / pointsPerSecond; }
};

ChartStack::ChartStack(std::shared_ptr<const UsageChartSet> charts, ChartStyle style,
                       ChartMetrics metrics, const CalendarContext &calendar)
    : m_charts(std::move(charts))
    , m_style(std::move(style))
    , m_metrics(metrics)
    , m_axis(m_charts->unit, calendar)
    , m_headlineMetrics(m_style.metrics(m_style.headlineFont))
    , m_captionMetrics(m_style.metrics(m_style.captionFont))
    , m_axisMetrics(m_style.metrics(m_style.axisFont))
    , m_shareFormat(shareFormatFor(calendar.locale())) {
    const QFontMetricsF &headline = m_headlineMetrics;
    const QFontMetricsF &caption = m_captionMetrics;
    const QFontMetricsF &axis = m_axisMetrics;
    m_headlineAscent = headline.ascent();
    m_captionAscent = caption.ascent();
    // Both texts of the header stand on one baseline.
    m_headerHeight = std::max(headline.ascent(), caption.ascent()) +
                     std::max(headline.descent(), caption.descent());
    m_coverageBand = std::ceil(m_metrics.coverageSpacing + caption.ascent() + caption.descent());
    m_axisAscent = axis.ascent();
    m_axisDescent = axis.descent();
    m_axisLineHeight = axis.ascent() + axis.descent();
    // Lining digits stand on the baseline and are as tall as capitals.
    m_digitHeight = axis.capHeight();
    const qreal timeAxisBand = m_metrics.tickLength + m_metrics.timeLabelGap + m_axisLineHeight;
    m_chartHeight = std::max(m_metrics.chartHeight, m_metrics.minimumPlotHeight + timeAxisBand);
    m_countAxisWidth = axis.horizontalAdvance(QString::number(m_charts->highestCountAxisTop())) +
                       m_metrics.countLabelGap;
    for (const QString &label : m_axis.widestLabelCandidates())
        m_widestTimeLabel = std::max(m_widestTimeLabel, axis.horizontalAdvance(label));
    m_figures.resize(m_charts->charts.size());
}

ChartStack::~ChartStack() = default;

qreal ChartStack::plotHeight() const {
    return m_chartHeight - (m_metrics.tickLength + m_metrics.timeLabelGap + m_axisLineHeight);
}

std::vector<int> ChartStack::countLabels(int top) const {
    return usage::countAxisLabels(
        top, usage::countLabelStep(top, plotHeight(), m_digitHeight + m_metrics.countLabelSpacing));
}

qreal ChartStack::height() const {
    const qsizetype n = count();
    return n == 0 ? 0 : n * chartBlockHeight() + (n - 1) * m_metrics.chartSpacing;
}

qreal ChartStack::chartTop(qsizetype chart) const {
    return chart * (chartBlockHeight() + m_metrics.chartSpacing);
}

qsizetype ChartStack::firstChartEndingAfter(qreal y) const {
    const qreal pitch = chartBlockHeight() + m_metrics.chartSpacing;
    if (y < 0)
        return 0;
    // The chart whose pitch holds y, or the next one when y is in the spacing after it.
    auto chart = static_cast<qsizetype>(std::floor(y / pitch));
    if (y - chartTop(chart) >= chartBlockHeight())
        ++chart;
    return std::min(chart, count());
}

qreal ChartStack::breakBefore(qreal y) const {
    const qsizetype chart = firstChartEndingAfter(y);
    if (chart < count() && chartTop(chart) < y)
        return chartTop(chart);
    return y;
}

qsizetype ChartStack::chartAt(qreal y) const {
    const qsizetype chart = firstChartEndingAfter(y);
    if (y < 0 || chart >= count() || y < chartTop(chart))
        return -1;
    return chart;
}

const ChartStack::Figures &ChartStack::figures(qsizetype chart) const {
    std::optional<Figures> &kept = m_figures[static_cast<std::size_t>(chart)];
    if (!kept) {
        const ChartSeries &series = m_charts->charts[static_cast<std::size_t>(chart)];
        const InstantRange &domain = m_charts->domain;
        const double over = series.seats ? overUseSecondsOf(series.steps, *series.seats,
                                                            domain.lowerBound, domain.upperBound)
                                         : 0;
        kept = Figures{usage::seatsCaption(series.peak, series.seats, over),
                       usage::coverageLine(seatCoverageOf(series.steps, domain.lowerBound,
                                                          domain.upperBound, m_charts->unwatched),
                                           series.seats, *m_shareFormat)};
    }
    return *kept;
}

QString ChartStack::caption(qsizetype chart) const {
    return figures(chart).caption;
}

const usage::CoverageLine &ChartStack::coverageLine(qsizetype chart) const {
    return figures(chart).coverage;
}

// Where the parts of a header go: "Serial …" leading, the seat control after it, the caption
// trailing. The caption gives way only to the control; the serial, elided, to both.
struct ChartStack::Header {
    qreal baseline = 0;
    QString title;
    QRectF control;
    QString controlText;
    QString caption;
    qreal captionX = 0;
};

std::pair<qreal, qreal> ChartStack::headerSpan(qreal left, qreal width, const QRectF &view) const {
    // The header keeps to what the reader sees of the chart, the padding away from its edges,
    // as it is at either end.
    const qreal right = left + width;
    return {clamped(view.left() + m_metrics.padding, left, right),
            clamped(view.right() - m_metrics.padding, left, right)};
}

ChartStack::Header ChartStack::headerLayout(qsizetype chart, qreal top, qreal leading,
                                            qreal trailing) const {
    const ChartSeries &series = m_charts->charts[static_cast<std::size_t>(chart)];
    Header header;
    header.baseline = top + std::max(m_headlineAscent, m_captionAscent);
    const qreal room = std::max<qreal>(0, trailing - leading);
    qreal controlWidth = 0;
    if (m_style.seatControl) {
        header.controlText = usage::seatControlText(series.seats);
        controlWidth =
            m_captionMetrics.horizontalAdvance(header.controlText) + 2 * m_metrics.controlPadding;
    }
    const QString &caption = figures(chart).caption;
    const qreal captionRoom =
        std::min(m_captionMetrics.horizontalAdvance(caption),
                 std::max<qreal>(0, room - (controlWidth > 0 ? controlWidth + kHeaderGap : 0)));
    header.caption = m_captionMetrics.elidedText(caption, Qt::ElideRight, captionRoom);
    const qreal captionWidth = m_captionMetrics.horizontalAdvance(header.caption);
    header.captionX = std::max(leading, trailing - captionWidth);
    const qreal titleRoom =
        std::max<qreal>(0, header.captionX - kHeaderGap -
                               (controlWidth > 0 ? controlWidth + kHeaderGap : 0) - leading);
    header.title =
        m_headlineMetrics.elidedText(usage::chartTitle(series.serial), Qt::ElideRight, titleRoom);
    if (controlWidth > 0) {
        const qreal titleWidth = m_headlineMetrics.horizontalAdvance(header.title);
        const qreal x = header.title.isEmpty() ? leading : leading + titleWidth + kHeaderGap;
        header.control = QRectF(x, top, controlWidth, m_headerHeight);
    }
    return header;
}

QRectF ChartStack::seatControlRect(qsizetype chart, QPointF origin, qreal width,
                                   const QRectF &view) const {
    if (!m_style.seatControl || chart < 0 || chart >= count())
        return {};
    const auto [leading, trailing] = headerSpan(origin.x(), width, view);
    return headerLayout(chart, origin.y() + chartTop(chart), leading, trailing).control;
}

const std::vector<TimeAxisMark> &ChartStack::marksBetween(Instant lower, Instant upper) const {
    if (lower != m_marksLower || upper != m_marksUpper) {
        m_marks = m_axis.marks(lower, upper);
        m_marksLower = lower;
        m_marksUpper = upper;
    }
    return m_marks;
}

void ChartStack::paint(QPainter &painter, QPointF origin, qreal width, const QRectF &exposed,
                       const QRectF &view, Layers layers) const {
    if (count() == 0 || !(width > m_countAxisWidth))
        return;
    const InstantRange &domain = m_charts->domain;
    Frame frame;
    frame.left = origin.x();
    frame.width = width;
    frame.plotLeft = origin.x() + m_countAxisWidth;
    frame.plotRight = origin.x() + width;
    frame.domainLower = domain.lowerBound;
    const double seconds = domain.length() > 0 ? domain.length() : 1;
    frame.pointsPerSecond = (frame.plotRight - frame.plotLeft) / seconds;
    frame.exposed = exposed;
    frame.view = view;
    frame.headlineFont = m_style.paintFont(m_style.headlineFont, painter);
    frame.captionFont = m_style.paintFont(m_style.captionFont, painter);
    frame.axisFont = m_style.paintFont(m_style.axisFont, painter);
    frame.strides =
        axisStrides(frame.pointsPerSecond * nominalSeconds(m_charts->unit), m_widestTimeLabel,
                    m_metrics.minimumGridSpacing, m_metrics.labelSpacing);

    // Only the boundaries in view, plus those whose label reaches into it from the left.
    const qreal reach = m_widestTimeLabel + m_metrics.timeLabelInset;
    const Instant lower =
        std::max(domain.lowerBound, frame.time(std::max(frame.plotLeft, exposed.left() - reach)));
    const Instant upper =
        std::min(domain.upperBound, frame.time(std::min(frame.plotRight, exposed.right())));
    static const std::vector<TimeAxisMark> none;
    frame.marks = lower <= upper ? &marksBetween(lower, upper) : &none;
    // A label at every third boundary, starting at it, unless it would run past the padding.
    const qreal labelLimit = frame.left + width + m_metrics.padding;
    for (const TimeAxisMark &mark : *frame.marks) {
        if (!mark.labelled || mark.index % frame.strides.label != 0)
            continue;
        const qreal x = frame.x(mark.time) + m_metrics.timeLabelInset;
        if (x > exposed.right())
            continue;
        QString text = m_axis.label(mark.time);
        if (x + m_axisMetrics.horizontalAdvance(text) <= labelLimit)
            frame.timeLabels.emplace_back(x, std::move(text));
    }

    const qsizetype first = firstChartEndingAfter(exposed.top() - origin.y());
    for (qsizetype chart = first; chart < count(); ++chart) {
        const qreal top = origin.y() + chartTop(chart);
        if (top >= exposed.bottom())
            break;
        paintChart(painter, frame, chart, top, layers);
    }
}

void ChartStack::paintChart(QPainter &painter, const Frame &frame, qsizetype index, qreal top,
                            Layers layers) const {
    const bool common = (static_cast<int>(layers) & static_cast<int>(Layers::common)) != 0;
    const bool own = (static_cast<int>(layers) & static_cast<int>(Layers::own)) != 0;
    const ChartSeries &chart = m_charts->charts[static_cast<std::size_t>(index)];
    painter.save();
    // The header, the count labels and the coverage line keep to what the reader sees of the
    // chart.
    const qreal padding = m_metrics.padding;
    const auto [leading, trailing] = headerSpan(frame.left, frame.width, frame.view);

    const qreal chartTopY = top + m_headerHeight + m_metrics.headerSpacing;
    const qreal plotTop = chartTopY;
    const qreal plotBottom = chartTopY + plotHeight();
    const int countTop = usage::countAxisTop(chart);

    if (own) {
        // Header: "Serial …" on the leading side, the seat control after it (on screen), the
        // caption on the trailing side.
        const Header header = headerLayout(index, top, leading, trailing);
        painter.setFont(frame.captionFont);
        painter.setPen(m_style.secondaryText);
        painter.drawText(QPointF(header.captionX, header.baseline), header.caption);
        painter.setFont(frame.headlineFont);
        painter.setPen(m_style.text);
        painter.drawText(QPointF(leading, header.baseline), header.title);
        if (!header.control.isEmpty()) {
            painter.setFont(frame.captionFont);
            painter.setPen(m_style.link);
            painter.drawText(
                QPointF(header.control.left() + m_metrics.controlPadding, header.baseline),
                header.controlText);
        }
        const qreal coverageBaseline =
            chartTopY + m_chartHeight + m_metrics.coverageSpacing + m_captionAscent;
        if (coverageBaseline - m_captionAscent < frame.exposed.bottom())
            paintCoverage(painter, frame, figures(index), coverageBaseline, leading, trailing);
    }
    const qreal pointsPerCount = (plotBottom - plotTop) / countTop;
    const auto yOf = [&](int value) { return plotBottom - value * pointsPerCount; };

    const qreal visibleLeft = std::max(frame.plotLeft, frame.exposed.left() - kOverhang);
    const qreal visibleRight = std::min(frame.plotRight, frame.exposed.right() + kOverhang);
    QPen grid(m_style.grid, m_metrics.gridLineWidth);
    grid.setCosmetic(false);
    painter.setPen(grid);
    painter.setBrush(Qt::NoBrush);
    if (visibleLeft < visibleRight && common) {
        // Behind everything: the time nobody watched, hatched, so that it does not read as
        // time without use.
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(QBrush(m_style.grid, Qt::BDiagPattern));
        for (const auto &[from, to] : m_charts->unwatched) {
            const qreal bandLeft = std::max(visibleLeft, frame.x(from));
            const qreal bandRight = std::min(visibleRight, frame.x(to));
            if (bandLeft < bandRight)
                painter.drawRect(
                    QRectF(bandLeft, plotTop, bandRight - bandLeft, plotBottom - plotTop));
        }
        painter.restore();
        // A grid line at every whole count. Where counts lie closer than a device pixel
        // (a peak of hundreds), lines that land on one pixel row would only paint it over
        // again: each row is drawn once, so a tall peak costs rows, not counts.
        const QTransform &toDevice = painter.deviceTransform();
        std::optional<qint64> lastRow;
        for (int value = 0; value <= countTop; ++value) {
            const qreal y = yOf(value);
            const qint64 row = qRound64(toDevice.map(QPointF(visibleLeft, y)).y());
            if (row == lastRow)
                continue;
            lastRow = row;
            painter.drawLine(QLineF(visibleLeft, y, visibleRight, y));
        }
        // A grid line and a tick at every calendar boundary (thinned where they would merge).
        for (const TimeAxisMark &mark : *frame.marks) {
            if (mark.index % frame.strides.grid != 0)
                continue;
            const qreal x = frame.x(mark.time);
            if (x < visibleLeft || x > visibleRight)
                continue;
            painter.drawLine(QLineF(x, plotTop, x, plotBottom + m_metrics.tickLength));
        }
    }
    if (visibleLeft < visibleRight && own && chart.seats)
        paintSeats(painter, frame, chart, plotTop, plotBottom, /*overUse=*/true);
    if (visibleLeft < visibleRight && own)
        paintSeries(painter, frame, chart, plotTop, plotBottom);
    if (visibleLeft < visibleRight && own && chart.seats)
        paintSeats(painter, frame, chart, plotTop, plotBottom, /*overUse=*/false);
    if (!common) {
        painter.restore();
        return;
    }

    painter.setFont(frame.axisFont);
    painter.setPen(m_style.secondaryText);
    const QFontMetricsF &axisMetrics = m_axisMetrics;
    const qreal labelBaseline =
        plotBottom + m_metrics.tickLength + m_metrics.timeLabelGap + m_axisAscent;
    for (const auto &[x, text] : frame.timeLabels)
        painter.drawText(QPointF(x, labelBaseline), text);

    // The count labels, on the leading side; where the chart is scrolled past its own
    // leading side they stand on a band of the background.
    if (leading > frame.left) {
        const qreal bandLeft = leading - padding;
        painter.fillRect(QRectF(bandLeft, plotTop - m_axisLineHeight / 2,
                                leading + m_countAxisWidth - bandLeft,
                                plotBottom - plotTop + m_axisLineHeight),
                         m_style.background);
    }
    const qreal labelRight = leading + m_countAxisWidth - m_metrics.countLabelGap;
    for (const int value : countLabels(countTop)) {
        const QString text = QString::number(value);
        // Centred on its grid line; the top label is kept clear of the header.
        const qreal centre =
            std::max(yOf(value), plotTop + m_digitHeight / 2 - m_metrics.headerSpacing);
        painter.drawText(
            QPointF(labelRight - axisMetrics.horizontalAdvance(text), centre + m_digitHeight / 2),
            text);
    }
    painter.restore();
}

void ChartStack::paintSeries(QPainter &painter, const Frame &frame, const ChartSeries &chart,
                             qreal plotTop, qreal plotBottom) const {
    const ChartSteps &steps = chart.steps;
    if (steps.empty())
        return;
    const qreal lowX = std::max(frame.plotLeft, frame.exposed.left()) - kOverhang;
    const qreal highX = std::min(frame.plotRight, frame.exposed.right()) + kOverhang;
    const Instant lowT = frame.time(lowX);
    const Instant highT = frame.time(highX);
    const auto byTime = [](const ChartStep &step, Instant t) { return step.time < t; };
    // From the step in effect at the left edge to the first one past the right edge.
    auto begin = std::lower_bound(steps.begin(), steps.end(), lowT, byTime);
    if (begin != steps.begin())
        --begin;
    auto end = std::lower_bound(begin, steps.end(), highT, byTime);
    if (end != steps.end())
        ++end;
    if (begin == end)
        return;

    const qreal pointsPerCount = (plotBottom - plotTop) / usage::countAxisTop(chart);
    const auto yOf = [&](int value) { return plotBottom - value * pointsPerCount; };
    QPolygonF line;
    const auto add = [&line](QPointF point) {
        if (line.isEmpty() || line.constLast() != point)
            line.append(point);
    };
    // Steps closer than the merge distance become one vertical stroke over their range of
    // counts, so a dense series costs what its width can show.
    qreal bucketX = 0;
    int entry = 0; // the count the line arrives at the bucket with
    int lowest = 0;
    int highest = 0;
    int level = 0;
    // Up and down the bucket's range without turning back more than needed: a turn drawn
    // back over itself would show the stroke's joins.
    const auto flush = [&] {
        if (level <= entry) {
            add(QPointF(bucketX, yOf(highest)));
            add(QPointF(bucketX, yOf(lowest)));
        } else {
            add(QPointF(bucketX, yOf(lowest)));
            add(QPointF(bucketX, yOf(highest)));
        }
        add(QPointF(bucketX, yOf(level)));
    };
    bool started = false;
    for (auto step = begin; step != end; ++step) {
        const qreal x = clamped(frame.x(step->time), lowX, highX);
        if (!started) {
            started = true;
            bucketX = x;
            entry = lowest = highest = level = step->count;
            add(QPointF(x, yOf(level)));
            continue;
        }
        if (x - bucketX < m_metrics.mergeDistance) {
            lowest = std::min(lowest, step->count);
            highest = std::max(highest, step->count);
            level = step->count;
            continue;
        }
        flush();
        add(QPointF(x, yOf(level))); // level until this step, then up or down
        bucketX = x;
        entry = level;
        lowest = std::min(level, step->count);
        highest = std::max(level, step->count);
        level = step->count;
    }
    flush();

    painter.save();
    painter.setClipRect(QRectF(frame.plotLeft, plotTop - m_metrics.lineWidth,
                               frame.plotRight - frame.plotLeft,
                               plotBottom - plotTop + 2 * m_metrics.lineWidth),
                        Qt::IntersectClip);
    // The area under the line: one rectangle under each level run. Drawn unsmoothed, so
    // neighbours meet without seams; a polygon of thousands of upright edges would cost the
    // rasterizer far more.
    QList<QRectF> area;
    for (qsizetype i = 1; i < line.size(); ++i) {
        const QPointF &from = line.at(i - 1);
        const QPointF &to = line.at(i);
        if (from.y() == to.y() && to.x() > from.x() && from.y() < plotBottom)
            area.append(QRectF(from.x(), from.y(), to.x() - from.x(), plotBottom - from.y()));
    }
    QColor fill = m_style.accent;
    fill.setAlphaF(static_cast<float>(m_metrics.areaOpacity));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    const bool smooth = painter.testRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.drawRects(area);
    painter.setRenderHint(QPainter::Antialiasing, smooth);
    // Level and upright segments, each stroked on its own: one long self-overlapping outline
    // costs the rasterizer far more than its segments. Square caps close the corners.
    QList<QLineF> segments;
    segments.reserve(line.size());
    for (qsizetype i = 1; i < line.size(); ++i)
        segments.append(QLineF(line.at(i - 1), line.at(i)));
    QPen stroke(m_style.accent, m_metrics.lineWidth);
    stroke.setCapStyle(Qt::SquareCap);
    painter.setPen(stroke);
    painter.setBrush(Qt::NoBrush);
    if (segments.isEmpty())
        painter.drawPoint(line.constFirst());
    else
        painter.drawLines(segments);
    painter.restore();
}

} // namespace corvane

namespace corvane {

void ChartStack::paintSeats(QPainter &painter, const Frame &frame, const ChartSeries &chart,
                            qreal plotTop, qreal plotBottom, bool overUse) const {
    const int seats = *chart.seats;
    const qreal left = std::max(frame.plotLeft, frame.exposed.left() - kOverhang);
    const qreal right = std::min(frame.plotRight, frame.exposed.right() + kOverhang);
    painter.save();
    if (overUse) {
        // Behind the series: every stretch with more copies than seats, at least a line wide,
        // so that a short one still shows at a coarse scale.
        QColor tint = m_style.seats;
        tint.setAlphaF(static_cast<float>(m_metrics.overUseOpacity));
        QList<QRectF> bands;
        forEachOverUse(chart.steps, seats, frame.time(left), frame.time(right),
                       [&](Instant from, Instant to) {
                           const qreal x = frame.x(from);
                           const qreal w = std::max(frame.x(to) - x, m_metrics.lineWidth);
                           bands.append(QRectF(x, plotTop, w, plotBottom - plotTop));
                       });
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawRects(bands);
    } else {
        // Over the series, dashed, the dashes anchored at the plot's leading edge so that
        // partial repaints meet.
        const qreal y = plotBottom - seats * (plotBottom - plotTop) / usage::countAxisTop(chart);
        QPen pen(m_style.seats, m_metrics.seatLineWidth);
        pen.setDashPattern({m_metrics.seatLineDash, m_metrics.seatLineGap});
        const qreal period =
            (m_metrics.seatLineDash + m_metrics.seatLineGap) * m_metrics.seatLineWidth;
        pen.setDashOffset(std::fmod(left - frame.plotLeft, period) / m_metrics.seatLineWidth);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.drawLine(QLineF(left, y, right, y));
    }
    painter.restore();
}

void ChartStack::paintCoverage(QPainter &painter, const Frame &frame, const Figures &figures,
                               qreal baseline, qreal leading, qreal trailing) const {
    const usage::CoverageLine &line = figures.coverage;
    const qreal room = std::max<qreal>(0, trailing - leading);
    painter.setFont(frame.captionFont);
    painter.setPen(m_style.secondaryText);
    const QString whole = line.text();
    if (m_captionMetrics.horizontalAdvance(whole) <= room || line.summary.isEmpty()) {
        painter.drawText(QPointF(leading, baseline),
                         m_captionMetrics.elidedText(whole, Qt::ElideRight, room));
        return;
    }
    // Too long (a peak of dozens): the shares give way, the summary stays whole.
    const QString summary = usage::kCaptionSeparator + line.summary;
    const qreal summaryWidth = m_captionMetrics.horizontalAdvance(summary);
    if (summaryWidth >= room) {
        painter.drawText(QPointF(leading, baseline),
                         m_captionMetrics.elidedText(line.summary, Qt::ElideRight, room));
        return;
    }
    const QString shares =
        m_captionMetrics.elidedText(line.shares, Qt::ElideRight, room - summaryWidth);
    painter.drawText(QPointF(leading, baseline), shares);
    painter.drawText(QPointF(leading + m_captionMetrics.horizontalAdvance(shares), baseline),
                     summary);
}

} // namespace corvane
