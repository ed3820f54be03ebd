#pragma once

#include <QByteArray>
#include <QPageLayout>
#include <QPrinter>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace corvane {

// What the print dialog chose for a printer, beyond the pages themselves.
struct PrinterSettings {
    QString paper; // the paper's name for the print service ("Letter", "A4")
    int copies = 1;
    bool collate = true;
    QPrinter::DuplexMode duplex = QPrinter::DuplexNone;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QPrinter::ColorMode colorMode = QPrinter::Color;
    QStringList dialogOptions; // name, value, name, value… from the dialog's printer options
};

// The settings of a printer the print dialog has set up.
PrinterSettings printerSettings(QPrinter &printer);

// The options the print service gets with a job of these settings: the ones Qt's own printing
// sends (paper, copies, collation, sides, orientation), the colour mode, then the dialog's.
std::vector<std::pair<QByteArray, QByteArray>> printerJobOptions(const PrinterSettings &settings);

} // namespace corvane
