#include "ui/print/Printing.h"

#include "ui/print/LocalePaper.h"

#include <QCoreApplication>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressDialog>

namespace corvane {

void printPaginated(const QString &title, const PrintableDocument &content, QWidget *parent,
                    const icu::Locale &locale) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(title);
    // Qt starts every printer on A4; the dialog offers the locale's paper instead, unless the
    // printer names its own.
    const QPageSize printerPaper = printer.outputFormat() == QPrinter::NativeFormat
                                       ? QPrinterInfo(printer).defaultPageSize()
                                       : QPageSize();
    printer.setPageSize(initialPaper(locale, printerPaper));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(kPrintMargin, kPrintMargin, kPrintMargin, kPrintMargin),
                           QPageLayout::Point);

    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Print"));
    if (dialog.exec() != QDialog::Accepted)
        return;

    QProgressDialog progress(parent);
    progress.setWindowModality(Qt::WindowModal);
    progress.setWindowTitle(title);
    // Wide enough that the title bar shows the whole title beside its buttons.
    progress.setMinimumWidth(progress.fontMetrics().horizontalAdvance(title) + 160);
    progress.setMinimumDuration(300);
    progress.setAutoClose(true);
    printDocument(printer, title, content, [&progress](int page, int pageCount) {
        progress.setMaximum(pageCount);
        progress.setLabelText(
            QStringLiteral("Printing page %1 of %2…").arg(page + 1).arg(pageCount));
        progress.setValue(page);
        // Keeps the window and the Cancel button alive between pages.
        QCoreApplication::processEvents();
        return !progress.wasCanceled();
    });
}

} // namespace corvane
