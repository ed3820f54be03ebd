#pragma once

#include "platform/icu/CalendarContext.h"
#include "ui/usage/ChartStack.h"
#include "ui/usage/UsageCharts.h"

#include <QDeadlineTimer>
#include <QImage>
#include <limits>
#include <map>
#include <memory>
#include <utility>

namespace corvane {

// The copied picture of the Usage charts, painted a few charts at a time so that a picture of
// a thousand charts never holds the window up: the same pixels as renderImage() of
// makeUsageCopyDocument(), whatever the steps.
//
// Most of a chart's cost is its grid, ticks and axis labels, which are the same for every chart
// of one count axis top. They are painted once per top and place on the pixel grid (charts sit at
// fractions of a pixel) and copied for the next chart that matches; only the serial and the
// series are painted for each chart.
class UsagePicture final {
public:
    UsagePicture(std::shared_ptr<const UsageChartSet> charts, const CalendarContext &calendar);
    ~UsagePicture();
    Q_DISABLE_COPY_MOVE(UsagePicture)

    // False when the picture is too large to allocate: there is nothing to paint or copy.
    bool isValid() const { return !m_image.isNull(); }
    qsizetype chartCount() const { return m_stack.count(); }
    qsizetype chartsPainted() const { return m_next; }
    bool isComplete() const { return !isValid() || m_next >= chartCount(); }

    // Paints the next charts: at least one, then more until `maxCharts` are painted or the
    // deadline has passed.
    void paintMore(const QDeadlineTimer &deadline,
                   qsizetype maxCharts = std::numeric_limits<qsizetype>::max());

    // The picture so far; complete once isComplete().
    const QImage &image() const { return m_image; }

private:
    // Where chart `chart` starts, in pixels from the top of the picture.
    qreal chartTopPixels(qsizetype chart) const;
    const QImage &commonLayer(qsizetype chart);
    void copyRows(const QImage &tile, int firstRow);

    ChartStack m_stack;
    qreal m_width;
    qreal m_scale;
    QImage m_image;
    qsizetype m_next = 0;
    // The common layers painted so far, by count axis top and by where the chart's top falls within
    // a pixel; a picture whose charts sit at many different fractions keeps a bounded number.
    std::map<std::pair<int, qreal>, QImage> m_layers;
};

} // namespace corvane
