#pragma once

#include "platform/icu/CalendarContext.h"
#include "ui/export/CsvExport.h"

#include <QString>
#include <functional>

class QFileDialog;
class QWidget;

namespace corvane {

// The File menu's "Export…" for one tab: asks where to save, without waiting (a window-modal
// file dialog, opened in the folder used last, the tab's file name filled in), then takes the
// tab's table as it is at that moment and writes it there (CsvExportJob). Returns the dialog.
QFileDialog *exportTab(QWidget &tab, const QString &fileName, std::function<ExportTable()> tableNow,
                       const CalendarContext &calendar);

// The folder the file dialog opens in: the one an export last went to in this process, at first
// the user's documents.
QString lastExportFolder();

} // namespace corvane
