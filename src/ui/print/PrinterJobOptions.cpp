#include "ui/print/PrinterJobOptions.h"

#include <QPrintEngine>

namespace corvane {

namespace {

// The print engine property under which Qt's print dialog leaves the printer options it sets
// (banner pages, page set, pages per sheet, the printer's own options…), as name and value
// pairs. Qt keeps the key private; its value is fixed by the CUPS print engine.
constexpr auto kDialogOptionsKey = QPrintEngine::PrintEnginePropertyKey(0xfe00);

QByteArray sides(QPrinter::DuplexMode duplex, QPageLayout::Orientation orientation) {
    switch (duplex) {
    case QPrinter::DuplexNone:
        break;
    case QPrinter::DuplexAuto:
        // Pages turn like a book's, whichever way round the paper is.
        return orientation == QPageLayout::Portrait ? "two-sided-long-edge"
                                                    : "two-sided-short-edge";
    case QPrinter::DuplexLongSide:
        return "two-sided-long-edge";
    case QPrinter::DuplexShortSide:
        return "two-sided-short-edge";
    }
    return "one-sided";
}

} // namespace

PrinterSettings printerSettings(QPrinter &printer) {
    PrinterSettings settings;
    const QPageLayout layout = printer.pageLayout();
    settings.paper = layout.pageSize().key();
    settings.copies = printer.copyCount();
    settings.collate = printer.collateCopies();
    settings.duplex = printer.duplex();
    settings.orientation = layout.orientation();
    settings.colorMode = printer.colorMode();
    if (QPrintEngine *engine = printer.printEngine())
        settings.dialogOptions = engine->property(kDialogOptionsKey).toStringList();
    return settings;
}

std::vector<std::pair<QByteArray, QByteArray>> printerJobOptions(const PrinterSettings &settings) {
    std::vector<std::pair<QByteArray, QByteArray>> options;
    options.emplace_back("media", settings.paper.toUtf8());
    if (settings.copies > 1) {
        options.emplace_back("copies", QByteArray::number(settings.copies));
        if (settings.collate)
            options.emplace_back("Collate", "True");
    }
    options.emplace_back("sides", sides(settings.duplex, settings.orientation));
    if (settings.orientation == QPageLayout::Landscape)
        options.emplace_back("landscape", QByteArray());
    // The pages are drawn in colour; a printer asked for grey is told so.
    if (settings.colorMode == QPrinter::GrayScale)
        options.emplace_back("print-color-mode", "monochrome");
    for (qsizetype i = 0; i + 1 < settings.dialogOptions.size(); i += 2)
        options.emplace_back(settings.dialogOptions[i].toUtf8(),
                             settings.dialogOptions[i + 1].toUtf8());
    return options;
}

} // namespace corvane
