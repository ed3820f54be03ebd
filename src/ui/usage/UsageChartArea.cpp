#include "ui/usage/UsageChartArea.h"

#include "ui/usage/ChartStack.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <cmath>

namespace corvane {

namespace {
// A step of the arrow buttons and the wheel, in pixels.
constexpr int kScrollStep = 20;
} // namespace

UsageChartArea::UsageChartArea(CalendarContext calendar, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_calendar(std::move(calendar)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    horizontalScrollBar()->setSingleStep(kScrollStep);
    verticalScrollBar()->setSingleStep(kScrollStep);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(false);
}

UsageChartArea::~UsageChartArea() = default;

void UsageChartArea::setCharts(std::shared_ptr<const UsageChartSet> charts, Anchor anchor) {
    m_charts = std::move(charts);
    rebuildStack();
    relayout(anchor);
}

void UsageChartArea::rebuildStack() {
    if (!m_charts) {
        m_stack.reset();
        return;
    }
    m_stack = std::make_unique<ChartStack>(m_charts, ChartStyle::screen(*this), kScreenChartMetrics,
                                           m_calendar);
}

qreal UsageChartArea::visibleChartWidth() const {
    return viewport()->width() - 2 * kScreenChartMetrics.padding;
}

QSizeF UsageChartArea::canvasSize() const {
    if (!m_stack)
        return {};
    const qreal padding = kScreenChartMetrics.padding;
    return QSizeF(m_chartWidth + 2 * padding, m_stack->height() + 2 * padding);
}

void UsageChartArea::relayout(Anchor anchor) {
    QScrollBar *horizontal = horizontalScrollBar();
    QScrollBar *vertical = verticalScrollBar();
    const int fromRightEnd = horizontal->maximum() - horizontal->value();
    m_chartWidth =
        m_charts ? corvane::chartWidth(visibleChartWidth(), m_charts->domain, m_charts->unit) : 0;
    const QSizeF canvas = canvasSize();
    const QSize viewportSize = viewport()->size();

    horizontal->setPageStep(viewportSize.width());
    horizontal->setRange(
        0, std::max(0, static_cast<int>(std::ceil(canvas.width())) - viewportSize.width()));
    vertical->setPageStep(viewportSize.height());
    vertical->setRange(
        0, std::max(0, static_cast<int>(std::ceil(canvas.height())) - viewportSize.height()));
    if (anchor == Anchor::rightEnd)
        horizontal->setValue(horizontal->maximum());
    else
        horizontal->setValue(horizontal->maximum() - fromRightEnd);
    viewport()->update();
}

void UsageChartArea::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    // A new width is a new chart width: the newest time stays in view.
    relayout(Anchor::rightEnd);
}

void UsageChartArea::scrollContentsBy(int, int) {
    // Headers and count labels keep to the view, so the whole view is painted again rather
    // than moved; painting stays limited to what is in view.
    viewport()->update();
}

void UsageChartArea::changeEvent(QEvent *event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::StyleChange) {
        rebuildStack();
        relayout(Anchor::keepPosition);
    }
}

void UsageChartArea::paintEvent(QPaintEvent *event) {
    QPainter painter(viewport());
    const QRect exposed = event->rect();
    painter.fillRect(exposed, palette().color(QPalette::Base));
    if (!m_stack)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    painter.translate(-offset);
    const qreal padding = kScreenChartMetrics.padding;
    m_stack->paint(painter, QPointF(padding, padding), m_chartWidth,
                   QRectF(exposed).translated(offset),
                   QRectF(viewport()->rect()).translated(offset));
}

} // namespace corvane
