#include "ui/print/Printing.h"

#include <QDir>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QTemporaryFile>
#include <algorithm>

namespace corvane {

namespace {

constexpr qreal kPointsPerInch = 72;

// The bands of content that make the pages, top to bottom: each ends where the content asks
// so that no line of text is cut, unless one block is taller than a page. The pages end with
// the last thing painted: the content's padding below it is left off rather than given a
// blank page of its own.
class PageBands final {
public:
    PageBands(const PrintableDocument &content, qreal pageHeight)
        : m_content(content)
        , m_height(content.heightForWidth(kPrintableWidth))
        , m_contentBottom(std::min(m_height, content.contentBottom(kPrintableWidth)))
        , m_pageHeight(pageHeight) {}

    // Whether there is anything to print at all.
    bool isEmpty() const { return !(m_contentBottom > 0); }

    // The end of the band that starts at `top`.
    qreal bandEnd(qreal top) const {
        const qreal end = top + m_pageHeight;
        // The rest of the content fits: this is the last page, with as much of the padding
        // as the page holds.
        if (end >= m_contentBottom)
            return std::min(end, m_height);
        const qreal cut = m_content.pageBreak(top, end, kPrintableWidth);
        return cut > top && cut <= end ? cut : end;
    }

    int count() const {
        int pages = 0;
        for (qreal top = 0; top < m_contentBottom; top = bandEnd(top))
            ++pages;
        return pages;
    }

private:
    const PrintableDocument &m_content;
    qreal m_height;
    qreal m_contentBottom;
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

    std::unique_ptr<PrintDestination> destination;
    if (!printer.outputFileName().isEmpty())
        destination = pdfFileDestination(printer.outputFileName());
    else if (printer.outputFormat() == QPrinter::NativeFormat)
        destination = printerDestination(printer);
    else
        return false; // a PDF without a file name
    return printPages(printer, content, progress, *destination);
}

bool printPages(const QPrinter &settings, const PrintableDocument &content,
                const std::function<bool(int page, int pageCount)> &progress,
                PrintDestination &destination) {
    const QPageLayout layout = settings.pageLayout();
    const QRectF printable = layout.paintRect(QPageLayout::Point);
    if (printable.width() <= 0 || printable.height() <= 0)
        return false;
    // Narrower paper scales the whole width down to fit; wider paper never scales it up.
    const qreal scale = std::min<qreal>(1, printable.width() / kPrintableWidth);
    const PageBands bands(content, printable.height() / scale);
    if (bands.isEmpty())
        return false;
    const int pageCount = bands.count();
    // The pages the print dialog asked for, counted from 0; all of them unless a range.
    int first = 0;
    int last = pageCount - 1;
    if (settings.printRange() == QPrinter::PageRange && settings.fromPage() > 0) {
        first = settings.fromPage() - 1;
        last = std::min(last, std::max(settings.toPage(), settings.fromPage()) - 1);
    }
    if (first > last)
        return false;

    // The pages go into a private temporary file, removed unless the job is complete.
    QTemporaryFile staged(
        QDir(QDir::tempPath()).filePath(QStringLiteral("CorvaneLicenseMonitor-XXXXXX.pdf")));
    if (!staged.open())
        return false;
    QPdfWriter writer(&staged);
    writer.setResolution(settings.resolution());
    writer.setPageLayout(layout);
    writer.setTitle(settings.docName());
    writer.setCreator(settings.creator());

    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    const qreal devicePerPoint = writer.resolution() / kPointsPerInch;
    // Only the band is shown; sideways the paper's edges are the limit, so nothing of the
    // content's width is lost.
    const qreal sideRoom = kPrintMargin / scale;

    qreal top = 0;
    for (int page = 0; page < first; ++page)
        top = bands.bandEnd(top);
    for (int page = first; page <= last; ++page) {
        if (progress && !progress(page - first, last - first + 1)) {
            painter.end();
            return false;
        }
        if (page > first)
            writer.newPage();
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
    if (!painter.end() || !staged.flush())
        return false;
    staged.close();
    staged.setAutoRemove(false);
    return destination.deliver(staged.fileName());
}

} // namespace corvane
