/*
 * Shows the charts on one scrolled canvas and lets the reader edit a chart's seats in a spin box
 * laid over its header. A new chart set rebuilds the stack, which measures and paints the charts,
 * and the layout then turns the stack's height and the chart width into scroll ranges. Canvas
 * points are viewport points plus the scroll offset, and the stack begins one padding inside the
 * canvas, so hit tests and painting convert between the two. The open edit is remembered by
 * serial, not by index, so it survives charts being added or removed around it. Closing the editor
 * is the one place that reports new seats.
 */
#include "ui/usage/UsageChartArea.h"

#include "core/SeatTable.h"
#include "ui/usage/ChartStack.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSpinBox>
#include <algorithm>
#include <cmath>
#include <utility>

namespace corvane {

namespace {
// A step of the arrow buttons and the wheel, in pixels.
constexpr int kScrollStep = 20;
} // namespace

UsageChartArea::UsageChartArea(CalendarContext calendar, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_calendar(std::move(calendar))
    , m_setSeatsAction(new QAction(QStringLiteral("Set Seats\u2026"), this)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    horizontalScrollBar()->setSingleStep(kScrollStep);
    verticalScrollBar()->setSingleStep(kScrollStep);
    viewport()->setBackgroundRole(QPalette::Base);
    // paintEvent() fills the exposed part with the base colour itself, so Qt need not fill it
    // beforehand.
    viewport()->setAutoFillBackground(false);
    // For the pointing hand over the seat controls.
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    m_setSeatsAction->setShortcut(QKeySequence(Qt::Key_F2));
    m_setSeatsAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(m_setSeatsAction);
    // The shortcut also covers child widgets, so F2 arrives while the spin box has the focus. It
    // is ignored then, which leaves the number being typed alone.
    connect(m_setSeatsAction, &QAction::triggered, this, [this] {
        if (!m_editor)
            editSeats(chartInView());
    });
}

// Defined here, where ChartStack is a complete type: the header only declares it, and the
// unique_ptr needs the full type to delete it.
UsageChartArea::~UsageChartArea() = default;

// The stack must be rebuilt before the layout, which reads its height. Null charts are allowed:
// the stack goes, the canvas becomes empty, and an open editor closes without a commit because its
// serial is no longer found.
void UsageChartArea::setCharts(std::shared_ptr<const UsageChartSet> charts, Anchor anchor) {
    m_charts = std::move(charts);
    rebuildStack();
    relayout(anchor);
    // The edited chart may have moved, or gone with a reset.
    if (m_editor && editedChart() < 0)
        closeSeatEditor(/*commit=*/false);
    // Needed even when no scroll bar moved: a serial added above the edited one shifts its chart
    // without any call of scrollContentsBy().
    placeSeatEditor();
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

// Sets the chart width first, then the scroll ranges that follow from it, then the position. The
// vertical value is left to the range, which clamps it if the stack got shorter.
void UsageChartArea::relayout(Anchor anchor) {
    QScrollBar *horizontal = horizontalScrollBar();
    QScrollBar *vertical = verticalScrollBar();
    // Read before the ranges change, as setRange() alters the maximum and may clamp the value.
    // With a maximum of 1000 and a value of 700 the distance is 300; if the maximum grows to 1200,
    // the value becomes 900 and the same times stay in view.
    const int fromRightEnd = horizontal->maximum() - horizontal->value();
    // The namespace is spelled out because the member chartWidth() would hide the free function.
    m_chartWidth =
        m_charts ? corvane::chartWidth(visibleChartWidth(), m_charts->domain, m_charts->unit) : 0;
    const QSizeF canvas = canvasSize();
    const QSize viewportSize = viewport()->size();

    horizontal->setPageStep(viewportSize.width());
    // Rounded up so that the last fraction of a pixel can be reached: a canvas 1000.2 wide in a
    // view of 800 gives a maximum of 201. A canvas smaller than the view gives 0, so nothing
    // scrolls.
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
    // The spin box is a child of the viewport and does not move with the painted content, so it is
    // put back over its control after each scroll.
    placeSeatEditor();
}

void UsageChartArea::changeEvent(QEvent *event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::StyleChange) {
        // The stack was built with a style taken from this widget, so a new font or palette needs
        // a new stack, and its height may call for new scroll ranges.
        rebuildStack();
        relayout(Anchor::keepPosition);
        placeSeatEditor();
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
    const QPointF offset = scrollOffset();
    // From here on the painter works in canvas coordinates. The exposed rectangle is shifted the
    // same way, and the whole view is passed beside it because headers are placed by the view, not
    // by the part being repainted.
    painter.translate(-offset);
    const qreal padding = kScreenChartMetrics.padding;
    m_stack->paint(painter, QPointF(padding, padding), m_chartWidth,
                   QRectF(exposed).translated(offset), viewInContent());
}

QPointF UsageChartArea::scrollOffset() const {
    return {static_cast<qreal>(horizontalScrollBar()->value()),
            static_cast<qreal>(verticalScrollBar()->value())};
}

QRectF UsageChartArea::viewInContent() const {
    return QRectF(viewport()->rect()).translated(scrollOffset());
}

QRectF UsageChartArea::seatControlRect(qsizetype chart) const {
    if (!m_stack)
        return {};
    const qreal padding = kScreenChartMetrics.padding;
    return m_stack->seatControlRect(chart, QPointF(padding, padding), m_chartWidth, viewInContent())
        .translated(-scrollOffset());
}

// Finds the chart by height alone first, so only that one control's rectangle has to be worked
// out. The stack counts from its own top, hence the padding taken off.
qsizetype UsageChartArea::seatControlAt(QPointF viewportPoint) const {
    if (!m_stack)
        return -1;
    const QPointF point = viewportPoint + scrollOffset();
    const qsizetype chart = m_stack->chartAt(point.y() - kScreenChartMetrics.padding);
    return chart >= 0 && seatControlRect(chart).contains(viewportPoint) ? chart : -1;
}

qsizetype UsageChartArea::chartInView() const {
    if (!m_stack || m_stack->count() == 0)
        return -1;
    const qreal padding = kScreenChartMetrics.padding;
    const qreal viewTop = scrollOffset().y() - padding;
    const qreal viewBottom = viewTop + viewport()->height();
    // With chart tops at 0 and 200, headers 30 high and a view from 50 to 350, chart 0 is found
    // first, but its top is above the view and the next header ends at 230, so chart 1 is taken.
    // In a view from 50 to 150 chart 0 stays.
    qsizetype chart = m_stack->firstChartEndingAfter(viewTop);
    // One whose header is scrolled out of sight gives way to the next, if that one's is in view.
    if (chart + 1 < m_stack->count() && m_stack->chartTop(chart) < viewTop &&
        m_stack->chartTop(chart + 1) + m_stack->headerHeight() <= viewBottom)
        ++chart;
    // Scrolled into the space below the last chart, the search may run past the end; the last
    // chart is taken then.
    return std::min(chart, m_stack->count() - 1);
}

qsizetype UsageChartArea::editedChart() const {
    if (!m_charts || m_editedSerial.isNull())
        return -1;
    const auto &charts = m_charts->charts;
    const auto found = std::find_if(charts.begin(), charts.end(), [this](const ChartSeries &c) {
        return c.serial == m_editedSerial;
    });
    return found == charts.end() ? -1 : static_cast<qsizetype>(found - charts.begin());
}

void UsageChartArea::editSeats(qsizetype chart) {
    if (!m_stack || chart < 0 || chart >= m_stack->count())
        return;
    // There is one editor and one edited serial, so the edit under way is finished before either
    // is overwritten.
    if (m_editor)
        closeSeatEditor(/*commit=*/true);
    // The header in view: the top of the chart at the top of the view where it is not.
    const qreal padding = kScreenChartMetrics.padding;
    const qreal top = padding + m_stack->chartTop(chart);
    QScrollBar *vertical = verticalScrollBar();
    if (top < vertical->value() ||
        top + m_stack->headerHeight() > vertical->value() + viewport()->height())
        vertical->setValue(static_cast<int>(std::floor(top - padding)));

    const ChartSeries &series = m_charts->charts[static_cast<std::size_t>(chart)];
    m_editedSerial = series.serial;
    auto *editor = new QSpinBox(viewport());
    // 0 stands for "not set", so that the seats can be cleared from the keyboard too.
    editor->setRange(0, SeatTable::kMost);
    editor->setSpecialValueText(QStringLiteral("\u2014"));
    editor->setValue(series.seats.value_or(0));
    editor->setAccessibleName(QStringLiteral("Seats for ") + usage::chartTitle(series.serial));
    editor->installEventFilter(this);
    // Set before placing, which does nothing without an editor and finds the chart by the serial
    // stored above. The box is shown only once it is in place, and its text is selected so that
    // the first digit typed replaces the old number.
    m_editor = editor;
    placeSeatEditor();
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
    editor->selectAll();
}

void UsageChartArea::placeSeatEditor() {
    if (!m_editor)
        return;
    const QRectF control = seatControlRect(editedChart());
    // Without a control to stand over, the editor keeps the place it had.
    if (control.isEmpty())
        return;
    const QSize hint = m_editor->sizeHint();
    const int width = std::max(hint.width(), static_cast<int>(std::ceil(control.width())));
    m_editor->setGeometry(static_cast<int>(std::floor(control.left())),
                          static_cast<int>(std::round(control.center().y() - hint.height() / 2.0)),
                          width, hint.height());
}

void UsageChartArea::closeSeatEditor(bool commit) {
    QSpinBox *editor = m_editor;
    if (!editor)
        return;
    // Cleared before the focus moves or the box is hidden: both can send the editor a FocusOut,
    // and eventFilter() would take that for a commit. Escape would then set the seats after all.
    m_editor = nullptr;
    std::optional<int> seats;
    // Empty text means no seats, like 0. It must not reach interpretText(), which would bring the
    // previous value back.
    if (commit && !editor->text().trimmed().isEmpty()) {
        editor->interpretText();
        if (editor->value() > 0)
            seats = editor->value();
    }
    const QString serial = std::exchange(m_editedSerial, QString());
    // The focus comes back to the charts, where the keyboard user was.
    if (editor->hasFocus())
        setFocus(Qt::OtherFocusReason);
    editor->hide();
    // This can run inside the editor's own event, called from eventFilter(), so the box must
    // outlive the call.
    editor->deleteLater();
    if (!commit)
        return;
    const auto &charts = m_charts->charts;
    const auto found = std::find_if(charts.begin(), charts.end(),
                                    [&serial](const ChartSeries &c) { return c.serial == serial; });
    // Leaving the number as it was reports nothing, and neither does a serial that has no chart
    // any more. Going from 5 to 0 reports none.
    if (found != charts.end() && found->seats != seats)
        Q_EMIT seatsEdited(serial, seats);
}

// Returning true keeps Escape and Enter from travelling on to the spin box. Losing the focus to a
// popup, such as the box's own context menu, does not end the edit.
bool UsageChartArea::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_editor) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Escape) {
                closeSeatEditor(/*commit=*/false);
                return true;
            }
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                closeSeatEditor(/*commit=*/true);
                return true;
            }
        } else if (event->type() == QEvent::FocusOut &&
                   static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason) {
            // Leaving the editor sets what it shows, as leaving a table's cell editor does.
            closeSeatEditor(/*commit=*/true);
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void UsageChartArea::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        const qsizetype chart = seatControlAt(event->position());
        if (chart >= 0) {
            editSeats(chart);
            event->accept();
            return;
        }
        if (m_editor)
            closeSeatEditor(/*commit=*/true);
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void UsageChartArea::mouseMoveEvent(QMouseEvent *event) {
    if (seatControlAt(event->position()) >= 0)
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
    QAbstractScrollArea::mouseMoveEvent(event);
}

void UsageChartArea::contextMenuEvent(QContextMenuEvent *event) {
    if (!m_stack)
        return;
    qsizetype chart = -1;
    QPoint where = event->globalPos();
    if (event->reason() == QContextMenuEvent::Mouse) {
        const QPointF point = QPointF(event->pos()) + scrollOffset();
        chart = m_stack->chartAt(point.y() - kScreenChartMetrics.padding);
    } else {
        chart = chartInView();
        const QRectF control = seatControlRect(chart);
        if (!control.isEmpty())
            where = viewport()->mapToGlobal(control.bottomLeft().toPoint());
    }
    if (chart < 0)
        return;
    QMenu menu(this);
    // A separate entry with the action's text, not the action itself, which would edit the chart
    // in view rather than the one chosen here. A dismissed menu returns null and matches nothing.
    const QAction *set = menu.addAction(m_setSeatsAction->text());
    if (menu.exec(where) == set)
        editSeats(chart);
}

} // namespace corvane
