/*
 * Hands a finished staging PDF to its final place, either a file or the print service. The file
 * variant copies it through a QSaveFile and removes the staged copy whether or not that worked.
 * The printer variant takes the name, title and options from the QPrinter when constructed and
 * keeps no reference to the printer itself.
 */
#include "ui/print/PrintDestination.h"

#include "platform/cups/PrintService.h"
#include "ui/print/PrinterJobOptions.h"

#include <QFile>
#include <QPrinter>
#include <QSaveFile>

namespace corvane {

namespace {

class PdfFileDestination final : public PrintDestination {
public:
    explicit PdfFileDestination(QString path)
        : m_path(std::move(path)) {}

    bool deliver(const QString &stagedPdf) override {
        // Written beside the chosen file and renamed over it once complete, with the mode a
        // new file of the user's gets.
        QFile staged(stagedPdf);
        QSaveFile target(m_path);
        // The chain stops at the first failure, so commit() runs only after a full copy; without
        // it QSaveFile drops its temporary file and leaves m_path untouched.
        const bool delivered = staged.open(QIODevice::ReadOnly) &&
                               target.open(QIODevice::WriteOnly) && copy(staged, target) &&
                               target.commit();
        staged.close();
        QFile::remove(stagedPdf);
        return delivered;
    }

private:
    static bool copy(QFile &from, QSaveFile &to) {
        constexpr qint64 kChunk = 1 << 16;
        while (!from.atEnd()) {
            const QByteArray chunk = from.read(kChunk);
            // Data was still expected here, so an empty chunk means a failed read. A 150,000-byte
            // file passes as chunks of 65,536, 65,536 and 18,928 bytes.
            if (chunk.isEmpty() || to.write(chunk) != chunk.size())
                return false;
        }
        return true;
    }

    QString m_path;
};

class PrinterDestination final : public PrintDestination {
public:
    explicit PrinterDestination(QPrinter &printer)
        // The print service knows a printer by its name without an instance ("/…").
        : m_printer(printer.printerName().section(QLatin1Char('/'), 0, 0))
        , m_title(printer.docName())
        , m_options(printerJobOptions(printerSettings(printer))) {}

    bool deliver(const QString &stagedPdf) override {
        if (m_printer.isEmpty()) {
            QFile::remove(stagedPdf);
            return false;
        }
        // The job refers to the staged file by path, so it is not removed here as it is above.
        submitPrintJob({m_printer, m_title, stagedPdf, m_options});
        return true;
    }

private:
    QString m_printer;
    QString m_title;
    std::vector<std::pair<QByteArray, QByteArray>> m_options;
};

} // namespace

std::unique_ptr<PrintDestination> pdfFileDestination(QString path) {
    return std::make_unique<PdfFileDestination>(std::move(path));
}

std::unique_ptr<PrintDestination> printerDestination(QPrinter &printer) {
    return std::make_unique<PrinterDestination>(printer);
}

} // namespace corvane
