#include "ui/usage/UsagePicture.h"

#include "ui/print/Printing.h"
#include "ui/usage/ChartMetrics.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvane {

namespace {

// Rows of white kept above and below a chart's common layer, for the antialiased edges of
// what stands at its very top or bottom; far less than the spacing between charts, so a copied
// layer never reaches a neighbour.
constexpr int kLayerMargin = 4;
// At most this many common layers are kept (about 400 kB each for a 720-point chart).
constexpr std::size_t kMaxLayers = 48;

} // namespace

UsagePicture::UsagePicture(std::shared_ptr<const UsageChartSet> charts,
                           const CalendarContext &calendar)
    : m_stack(std::move(charts), ChartStyle::print(), kCopyChartMetrics, calendar)
    , m_width(usage::kCopyWidth) {
    // The copy document is the bare stack: no padding, no header.
    const qreal height = std::max<qreal>(1, m_stack.height());
    m_scale = imageScale(m_width, height);
    const QSize pixels(std::max(1, static_cast<int>(std::ceil(m_width * m_scale))),
                       std::max(1, static_cast<int>(std::ceil(height * m_scale))));
    m_image = whiteImage(pixels, m_scale);
}

UsagePicture::~UsagePicture() = default;

qreal UsagePicture::chartTopPixels(qsizetype chart) const {
    return m_stack.chartTop(chart) * m_scale;
}

void UsagePicture::paintMore(const QDeadlineTimer &deadline, qsizetype maxCharts) {
    if (isComplete())
        return;
    QPainter painter(&m_image);
    painter.setRenderHints(kImageRenderHints);
    const qsizetype last = m_next + std::clamp<qsizetype>(maxCharts, 1, chartCount() - m_next);
    do {
        const QImage &layer = commonLayer(m_next);
        copyRows(layer, static_cast<int>(std::floor(chartTopPixels(m_next))) - kLayerMargin);
        const QRectF band(0, m_stack.chartTop(m_next), m_width, m_stack.chartBlockHeight());
        m_stack.paint(painter, QPointF(0, 0), m_width, band, band, ChartStack::Layers::own);
        ++m_next;
    } while (m_next < chartCount() && m_next < last && !deadline.hasExpired());
}

const QImage &UsagePicture::commonLayer(qsizetype chart) {
    const qreal top = chartTopPixels(chart);
    const qreal fraction = top - std::floor(top);
    const int axisTop =
        usage::countAxisTop(m_stack.charts().charts[static_cast<std::size_t>(chart)]);
    const auto key = std::make_pair(axisTop, fraction);
    if (const auto found = m_layers.find(key); found != m_layers.end())
        return found->second;
    if (m_layers.size() >= kMaxLayers)
        m_layers.clear();

    const int rows = static_cast<int>(std::ceil(fraction + m_stack.chartBlockHeight() * m_scale)) +
                     2 * kLayerMargin;
    QImage layer = whiteImage(QSize(m_image.width(), rows), m_scale);
    QPainter painter(&layer);
    painter.setRenderHints(kImageRenderHints);
    // The chart lands on the same fraction of a pixel as in the picture, so its pixels are
    // the picture's.
    painter.translate(0, -(std::floor(top) - kLayerMargin) / m_scale);
    const QRectF band(0, m_stack.chartTop(chart), m_width, m_stack.chartBlockHeight());
    m_stack.paint(painter, QPointF(0, 0), m_width, band, band, ChartStack::Layers::common);
    painter.end();
    return m_layers.emplace(key, std::move(layer)).first->second;
}

void UsagePicture::copyRows(const QImage &tile, int firstRow) {
    const auto bytes =
        static_cast<std::size_t>(std::min(tile.bytesPerLine(), m_image.bytesPerLine()));
    for (int row = 0; row < tile.height(); ++row) {
        const int target = firstRow + row;
        if (target < 0 || target >= m_image.height())
            continue;
        std::memcpy(m_image.scanLine(target), tile.constScanLine(row), bytes);
    }
}

} // namespace corvane
