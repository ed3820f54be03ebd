#include "ui/print/Printing.h"

#include <QFile>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <algorithm>

namespace corvane {

namespace {

constexpr qreal kPointsPerInch = 72;

// The bands of content that make the pages, top to bottom: each ends where the content asks
// so that no line of text is cut, unless one block is taller than a page.
class PageBands final {
public:
    PageBands(const PrintableDocument &content, qreal height, qreal pageHeight)
        : m_content(content)
        , m_height(height)
        , m_pageHeight(pageHeight) {}

    // The end of the band that starts at `top`.
    qreal bandEnd(qreal top) const {
        const qreal end = top + m_pageHeight;
        if (end >= m_height)
            return m_height;
        const qreal cut = m_content.pageBreak(top, end, kPrintableWidth);
        return cut > top && cut <= end ? cut : end;
    }

    int count() const {
        int pages = 0;
        for (qreal top = 0; top < m_height; top = bandEnd(top))
            ++pages;
        return pages;
    }

private:
    const PrintableDocument &m_content;
    qreal m_height;
    qreal m_pageHeight;
};

} // namespace

bool printDocument(QPrinter &printer, const QString &title, const PrintableDocument &content,
                   const std::function<bool(int page, int pageCount)> &progress) {
    printer.setFullPage(false);
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(kPrintMargin, kPrintMargin, kPrintMargin, kPrintMargin),
                           QPageLayout::Point);
    printer.setDocName(title);

    const qreal height = content.heightForWidth(kPrintableWidth);
    const QRectF printable = printer.pageLayout().paintRect(QPageLayout::Point);
    if (!(height > 0) || printable.width() <= 0 || printable.height() <= 0)
        return false;

    // Narrower paper scales the whole width down to fit; wider paper never scales it up.
    const qreal scale = std::min<qreal>(1, printable.width() / kPrintableWidth);
    const PageBands bands(content, height, printable.height() / scale);
    const int pageCount = bands.count();
    // The pages the print dialog asked for, counted from 0; all of them unless a range.
    int first = 0;
    int last = pageCount - 1;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = printer.fromPage() - 1;
        last = std::min(last, std::max(printer.toPage(), printer.fromPage()) - 1);
    }
    if (first > last)
        return false;

    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const qreal devicePerPoint = printer.resolution() / kPointsPerInch;
    // Only the band is shown; sideways the paper's edges are the limit, so nothing of the
    // content's width is lost.
    const qreal sideRoom = kPrintMargin / scale;

    qreal top = 0;
    for (int page = 0; page < first; ++page)
        top = bands.bandEnd(top);
    for (int page = first; page <= last; ++page) {
        if (progress && !progress(page - first, last - first + 1)) {
            printer.abort();
            painter.end();
            if (printer.outputFormat() == QPrinter::PdfFormat &&
                !printer.outputFileName().isEmpty())
                QFile::remove(printer.outputFileName());
            return false;
        }
        if (page > first)
            printer.newPage();
        const qreal bottom = bands.bandEnd(top);
        const QRectF band(0, top, kPrintableWidth, bottom - top);
        painter.save();
        painter.scale(devicePerPoint * scale, devicePerPoint * scale);
        painter.translate(0, -top);
        painter.setClipRect(
            QRectF(-sideRoom, top, printable.width() / scale + 2 * sideRoom, bottom - top));
        content.paint(painter, band, kPrintableWidth);
        painter.restore();
        top = bottom;
    }
    return painter.end();
}

} // namespace corvane
