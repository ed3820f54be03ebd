/*
 * Shared helpers for the printing tests: sample tables, a PDF printer with a page counter, and
 * recorders on both sides of a document. RecordingTable notes the rows a document asks its
 * provider for, and RecordingDocument notes the paint calls made on a document while passing them
 * on. TextCaptureDevice stands at the far end: its paint engine turns drawing calls into a
 * CapturedPaint of texts and filled rectangles, which tests read once the painter has ended.
 */
#pragma once

#include "TempDir.h"
#include "platform/icu/CalendarContext.h"
#include "ui/print/PrintableDocument.h"
#include "ui/print/TableDocument.h"

#include <QFile>
#include <QPageSize>
#include <QPaintEngine>
#include <QPainter>
#include <QPrinter>
#include <QTransform>
#include <memory>
#include <ostream>
#include <set>
#include <vector>

// Failures show texts as text.
inline void PrintTo(const QString &text, std::ostream *os) {
    *os << '"' << text.toStdString() << '"';
}

namespace corvane::print_test {

// Saturday 1 March 2025, 14:05 UTC.
inline constexpr Instant kGenerated = 1740837900;

// Fixes locale and time zone, so that formatted dates do not depend on the machine running the
// tests.
inline CalendarContext pinnedCalendar() {
    return CalendarContext(icu::Locale("en_US"), QStringLiteral("UTC"));
}

// A printer that writes a PDF file on the given paper.
inline std::unique_ptr<QPrinter> pdfPrinter(const QString &path, QPageSize::PageSizeId paper) {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(path);
    printer->setPageSize(QPageSize(paper));
    return printer;
}

// The pages of a PDF file: its page objects ("/Type /Page", not the "/Pages" tree).
inline int pdfPageCount(const QString &path) {
    QFile file(path);
    // No document has -1 pages, so a file that cannot be opened fails a comparison with a real
    // page count.
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = file.readAll();
    const QByteArray marker("/Type /Page");
    int pages = 0;
    for (qsizetype at = bytes.indexOf(marker); at >= 0; at = bytes.indexOf(marker, at + 1)) {
        const qsizetype after = at + marker.size();
        // The marker is also the beginning of "/Type /Pages", so the next byte decides. A file
        // with two pages and one page tree has three matches and counts 2.
        if (after >= bytes.size() || bytes.at(after) != 's')
            ++pages;
    }
    return pages;
}

// Columns like the events log's.
inline std::vector<PrintColumn> eventColumns(bool wrapMachine = false) {
    // The third value keeps a column on a single line. With wrapMachine set, Machine alone may
    // wrap, and its rows then have to be measured.
    return {
        {QStringLiteral("Serial#"), 60, true, true},
        {QStringLiteral("Machine"), 130, !wrapMachine, false},
        {QStringLiteral("User"), 100, true, false},
        {QStringLiteral("Start"), 105, true, true},
        {QStringLiteral("Stop"), 105, true, true},
    };
}

// Cells depend only on the row number. Serials repeat every 7 rows (row 7 is 100 again) and users
// every 13, but the machine is unique, so it identifies a row.
inline std::vector<PrintCell> eventRow(qsizetype row) {
    return {
        {QString::number(100 + row % 7)},
        {QStringLiteral("Studio %1").arg(row)},
        {QStringLiteral("user%1").arg(row % 13)},
        {QStringLiteral("03/01, 14:05")},
        {QStringLiteral("03/01, 15:30"), row % 2 == 1},
    };
}

// A table whose row provider notes every row it is asked for, under the page being printed.
struct RecordingTable {
    int page = -1;                                // set by the progress callback
    std::vector<std::pair<int, qsizetype>> asked; // (page, row)

    // The returned table's row provider keeps a pointer to this recorder, so the recorder must
    // stay in place and outlive the table and any document made from it.
    PrintTable table(qsizetype rows, std::vector<PrintColumn> columns,
                     std::function<std::vector<PrintCell>(qsizetype)> cells = eventRow) {
        PrintTable t;
        t.header = {QStringLiteral("License Events"), QString(), kGenerated};
        t.columns = std::move(columns);
        t.rowCount = rows;
        t.row = [this, cells = std::move(cells)](qsizetype row) {
            // Noted before the cells are made, under whatever page is set at that moment.
            asked.emplace_back(page, row);
            return cells(row);
        };
        return t;
    }
};

// Wraps a document and notes what each paint was asked for and how the painter maps it.
class RecordingDocument final : public PrintableDocument {
public:
    // Keeps only a reference, so the wrapped document must outlive this one.
    explicit RecordingDocument(const PrintableDocument &inner)
        : m_inner(inner) {}

    struct Paint {
        QRectF visible;
        QTransform transform; // content points to device pixels
        qreal deviceWidth = 0;
    };
    // Mutable because paint() is const and still has to add to it.
    mutable std::vector<Paint> paints;

    qreal heightForWidth(qreal width) const override { return m_inner.heightForWidth(width); }
    qreal contentBottom(qreal width) const override { return m_inner.contentBottom(width); }
    void paint(QPainter &painter, const QRectF &visible, qreal width) const override {
        // Recorded before the inner document paints, so the transform is the one the caller set
        // up, without changes made while painting.
        paints.push_back(
            {visible, painter.combinedTransform(), static_cast<qreal>(painter.device()->width())});
        m_inner.paint(painter, visible, width);
    }
    // Passed on unchanged, like the heights, so that the wrapped document is paginated just as it
    // would be alone.
    qreal pageBreak(qreal top, qreal y, qreal width) const override {
        return m_inner.pageBreak(top, y, width);
    }

private:
    const PrintableDocument &m_inner;
};

// What was painted: each text, where (in device pixels, the baseline's left end), in which
// colour and at which pixel size; and the filled rectangles.
struct CapturedPaint {
    struct Text {
        QString text;
        QPointF position;
        QColor color;
        qreal pixelSize = 0; // in device pixels
        bool bold = false;
    };
    std::vector<Text> texts;
    std::vector<QRectF> filledRects; // in device pixels

    // The texts in painting order.
    std::vector<QString> strings() const {
        std::vector<QString> result;
        for (const Text &t : texts)
            result.push_back(t.text);
        return result;
    }
};

// A paint device that keeps what is painted on it.
class TextCaptureDevice final : public QPaintDevice {
public:
    // The defaults give one pixel a point and a device tall enough for long bands. The engine gets
    // this before the other members are set, which works because its constructor only stores the
    // pointer.
    explicit TextCaptureDevice(int dpi = 72, QSize size = QSize(2000, 20000))
        : m_engine(this)
        , m_dpi(dpi)
        , m_size(size) {}

    CapturedPaint captured;

    QPaintEngine *paintEngine() const override { return &m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        // Logical and physical resolution are the same.
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return m_dpi;
        case PdmWidthMM:
            // Derived from pixels and dpi so that the metrics agree: 2000 pixels at 72 dpi are
            // 2000 * 25.4 / 72 = 705.6, rounded to 706 mm.
            return qRound(m_size.width() * 25.4 / m_dpi);
        case PdmHeightMM:
            return qRound(m_size.height() * 25.4 / m_dpi);
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        default:
            return QPaintDevice::metric(metric);
        }
    }

private:
    class Engine final : public QPaintEngine {
    public:
        explicit Engine(TextCaptureDevice *device)
            : m_device(device) {}
        // Must return true, or QPainter would not become active and nothing would be captured.
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        // Nothing is kept here, as the drawing functions read pen and transform from the painter
        // when they run.
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        // Paths, polygons and pixmaps are dropped, so a shape drawn that way leaves no trace in
        // the capture.
        void drawPath(const QPainterPath &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawRects(const QRectF *rects, int count) override {
            for (int i = 0; i < count; ++i)
                m_device->captured.filledRects.push_back(
                    painter()->combinedTransform().mapRect(rects[i]));
        }
        void drawTextItem(const QPointF &p, const QTextItem &item) override {
            const QTransform transform = painter()->combinedTransform();
            const QFont font = item.font();
            // pixelSize() is -1 for a font set in points, which is then converted with the
            // device's dpi: 12 points at 144 dpi are 24 pixels.
            const qreal pixels =
                font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * m_device->m_dpi / 72;
            // m22 is the transform's vertical scale, so a font of 10 pixels under a painter scaled
            // by 2 is recorded as 20.
            m_device->captured.texts.push_back({item.text(), transform.map(p),
                                                painter()->pen().color(), pixels * transform.m22(),
                                                font.bold()});
        }
        Type type() const override { return User; }

    private:
        TextCaptureDevice *m_device;
    };

    // Mutable because paintEngine() is const but must hand out a pointer to an engine that can be
    // changed.
    mutable Engine m_engine;
    int m_dpi;
    QSize m_size;
};

} // namespace corvane::print_test
