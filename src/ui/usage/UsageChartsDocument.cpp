/*
 * Places a stack of usage charts, with or without a header above it, on a surface whose width the
 * caller passes to each call. Measuring, painting and page breaking share one helper for the y
 * where the charts start, so they agree only when given the same width. Nothing is cached between
 * calls. Two factories build the document, one with a header and print metrics, the other with no
 * header and copy metrics.
 */
#include "ui/usage/UsageChartsDocument.h"

#include "ui/print/PrintHeaderLayout.h"
#include "ui/usage/ChartStack.h"

#include <QPainter>

namespace corvane {

namespace {

class UsageChartsDocument final : public PrintableDocument {
public:
    UsageChartsDocument(std::shared_ptr<const UsageChartSet> charts,
                        std::optional<PrintHeader> header, const ChartMetrics &metrics,
                        const CalendarContext &calendar)
        : m_stack(std::move(charts), ChartStyle::print(), metrics, calendar) {
        if (header)
            m_header.emplace(std::move(*header), calendar);
    }

    qreal heightForWidth(qreal width) const override {
        const qreal content = chartsTop(width) + m_stack.height();
        return content + m_stack.metrics().padding;
    }

    // Leaves out the bottom padding that heightForWidth() adds; with neither charts nor header it
    // is 0.
    qreal contentBottom(qreal width) const override {
        if (m_stack.count() > 0)
            return chartsTop(width) + m_stack.height();
        // No charts: the header is all there is.
        const qreal padding = m_stack.metrics().padding;
        return m_header ? padding + m_header->height(width - 2 * padding) : 0;
    }

    void paint(QPainter &painter, const QRectF &visible, qreal width) const override {
        const qreal padding = m_stack.metrics().padding;
        const qreal inner = width - 2 * padding;
        // A band that starts at or below the charts' top cannot touch the header, so painting it
        // is skipped.
        if (m_header && visible.top() < chartsTop(width))
            m_header->paint(painter, padding, padding, inner);
        // On paper everything is in view: the whole width, whatever band is painted.
        const QRectF view(0, visible.top(), width, visible.height());
        m_stack.paint(painter, QPointF(padding, chartsTop(width)), inner, visible, view);
    }

    // With padding 20 and charts from 100, a page from 0 that would end at y = 60 breaks at 20
    // instead. If the page already starts at 20, moving back would gain nothing, so the break
    // stays at 60.
    qreal pageBreak(qreal top, qreal y, qreal width) const override {
        const qreal padding = m_stack.metrics().padding;
        const qreal charts = chartsTop(width);
        qreal blockTop = y;
        if (m_header && y > padding && y < charts)
            blockTop = padding; // the header stays in one piece
        else if (y > charts)
            blockTop = charts + m_stack.breakBefore(y - charts);
        // A block taller than the page is cut where the page ends.
        return blockTop > top ? blockTop : y;
    }

private:
    // The header is measured at the same inner width paint() gives it. Padding 20, header 60 and
    // spacing 20 give 100; without a header, 20.
    qreal chartsTop(qreal width) const {
        const qreal padding = m_stack.metrics().padding;
        if (!m_header)
            return padding;
        // The header's own space below it, then the stack's spacing.
        return padding + m_header->height(width - 2 * padding) + m_stack.metrics().chartSpacing;
    }

    ChartStack m_stack;
    std::optional<PrintHeaderLayout> m_header;
};

} // namespace

std::unique_ptr<PrintableDocument>
makeUsagePrintDocument(std::shared_ptr<const UsageChartSet> charts, Instant generated,
                       const CalendarContext &calendar) {
    // Dereferenced here, so charts must not be null.
    const UsageTimeUnit unit = charts->unit;
    return std::make_unique<UsageChartsDocument>(
        std::move(charts), PrintHeader{usage::kPrintTitle, usage::printSubtitle(unit), generated},
        kPrintChartMetrics, calendar);
}

std::unique_ptr<PrintableDocument>
makeUsageCopyDocument(std::shared_ptr<const UsageChartSet> charts,
                      const CalendarContext &calendar) {
    return std::make_unique<UsageChartsDocument>(std::move(charts), std::nullopt, kCopyChartMetrics,
                                                 calendar);
}

} // namespace corvane
