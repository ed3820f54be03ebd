#pragma once

#include "platform/icu/CalendarContext.h"
#include "ui/usage/UsageCharts.h"

#include <QAbstractScrollArea>
#include <memory>
#include <optional>

class QAction;
class QSpinBox;

namespace corvane {

class ChartStack;

// The scrolling chart area of the Usage tab: one virtual canvas, as wide as the charts'
// width and as tall as their stack, of which only the exposed part is painted. No widget per
// chart: with a thousand serials only the few charts in view cost anything.
//
// Each chart's header holds a clickable "Seats: …" text; clicking it opens a spin box over it
// (0, shown as "—", clears the seats). Enter or leaving it sets them, Escape leaves them as
// they were. From the keyboard, F2 or "Set Seats…" in the context menu (the menu key) opens it
// on the topmost chart whose header is in view; from the mouse, the context menu acts on the
// chart under the pointer.
class UsageChartArea final : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit UsageChartArea(CalendarContext calendar, QWidget *parent = nullptr);
    ~UsageChartArea() override;
    Q_DISABLE_COPY_MOVE(UsageChartArea)

    // Where the view stands after new charts arrive.
    enum class Anchor {
        rightEnd,     // the newest time in view (a new unit, the first charts)
        keepPosition, // the same distance from the right end and the same charts (new data)
    };
    void setCharts(std::shared_ptr<const UsageChartSet> charts, Anchor anchor);
    const UsageChartSet *charts() const { return m_charts.get(); }

    // The width each chart is laid out at: chartWidth() of the visible width inside the padding.
    qreal chartWidth() const { return m_chartWidth; }
    // The whole canvas, in device-independent pixels.
    QSizeF canvasSize() const;
    const ChartStack *stack() const { return m_stack.get(); }

    // Opens the seat editor over the chart's seat control, scrolled into view.
    void editSeats(qsizetype chart);
    // The open seat editor, or null.
    QSpinBox *seatEditor() const { return m_editor; }
    // The chart keyboard commands act on: the topmost one whose header is in view; -1 without
    // charts.
    qsizetype chartInView() const;
    // Where the chart's seat control stands in the viewport, as painted now.
    QRectF seatControlRect(qsizetype chart) const;
    // "Set Seats…" (F2), on the chart in view.
    QAction *setSeatsAction() const { return m_setSeatsAction; }

Q_SIGNALS:
    // The reader set the serial's seats (none: cleared) to something else than they were.
    void seatsEdited(const QString &serial, std::optional<int> seats);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildStack();
    void relayout(Anchor anchor);
    qreal visibleChartWidth() const;
    QPointF scrollOffset() const;
    QRectF viewInContent() const;
    qsizetype seatControlAt(QPointF viewportPoint) const;
    qsizetype editedChart() const;
    void placeSeatEditor();
    void closeSeatEditor(bool commit);

    CalendarContext m_calendar;
    std::shared_ptr<const UsageChartSet> m_charts;
    std::unique_ptr<ChartStack> m_stack;
    qreal m_chartWidth = 0;
    QAction *m_setSeatsAction;
    QSpinBox *m_editor = nullptr; // a child of the viewport while open
    QString m_editedSerial;
};

} // namespace corvane
