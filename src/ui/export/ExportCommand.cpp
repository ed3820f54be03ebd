/*
 * Carries an export from the file dialog to the writing job. The caller gets the dialog back at
 * once; later, when a file is chosen, its folder becomes the process's last one, and only then is
 * the table built and handed to CsvExportJob.
 */
#include "ui/export/ExportCommand.h"

#include "ui/export/CsvExportJob.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace corvane {

namespace {
// Shared by every window of the process: where the user put the last export is where the next
// one most likely goes.
QString &rememberedFolder() {
    static QString folder;
    return folder;
}
} // namespace

QString lastExportFolder() {
    if (!rememberedFolder().isEmpty())
        return rememberedFolder();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::homePath() : documents;
}

QFileDialog *exportTab(QWidget &tab, const QString &fileName, std::function<ExportTable()> tableNow,
                       const CalendarContext &calendar) {
    auto *dialog =
        new QFileDialog(&tab, QStringLiteral("Export"), QDir(lastExportFolder()).filePath(fileName),
                        QStringLiteral("CSV files (*.csv)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The tab is the connection's context, so once it is destroyed the lambda and its captured
    // reference are no longer used. The calendar is captured by value because the caller's
    // reference may be gone by then.
    QObject::connect(dialog, &QFileDialog::fileSelected, &tab,
                     [&tab, tableNow = std::move(tableNow), calendar](const QString &path) {
                         if (path.isEmpty())
                             return;
                         rememberedFolder() = QFileInfo(path).absolutePath();
                         CsvExportJob::start(tableNow(), path, calendar, &tab);
                     });
    dialog->open();
    return dialog;
}

} // namespace corvane
