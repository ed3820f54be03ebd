#pragma once

#include "platform/icu/CalendarContext.h"
#include "ui/usage/UsageCharts.h"

#include <QAbstractScrollArea>
#include <memory>

namespace corvane {

class ChartStack;

// The scrolling chart area of the Usage tab: one virtual canvas, as wide as the charts'
// width and as tall as their stack, of which only the exposed part is painted. No widget per
// chart: with a thousand serials only the few charts in view cost anything.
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

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent *event) override;

private:
    void rebuildStack();
    void relayout(Anchor anchor);
    qreal visibleChartWidth() const;

    CalendarContext m_calendar;
    std::shared_ptr<const UsageChartSet> m_charts;
    std::unique_ptr<ChartStack> m_stack;
    qreal m_chartWidth = 0;
};

} // namespace corvane
