#pragma once

#include "platform/icu/CalendarContext.h"
#include "ui/export/CsvExport.h"

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <chrono>
#include <limits>
#include <memory>

class QThread;
class QTimer;
class QWidget;

namespace corvane {

// How an export is cut into steps.
struct CsvExportPace {
    // The longest one step of taking rows lasts before the window sees its events again.
    std::chrono::milliseconds step{20};
    // Tests take a few rows per step.
    qsizetype rowsPerStep = std::numeric_limits<qsizetype>::max();
    // An export that ends sooner than this shows no progress dialog.
    std::chrono::milliseconds progressDelay{300};
    // How often the progress dialog follows the writing.
    std::chrono::milliseconds progressInterval{100};
};

// The Export command's work once a file is chosen: takes the tab's rows on the main thread in
// steps between the window's events, then formats and writes them on a thread of its own, so
// that a store of a million events never holds the window up. A long export shows a
// window-modal progress dialog whose Cancel (or Escape) stops it and leaves no file behind. A
// write that fails says why in a message that does not wait for an answer. The job ends with
// the widget it belongs to, stopping a write still under way.
class CsvExportJob final : public QObject {
    Q_OBJECT
public:
    // Starts writing `table` to `path`, with times in the calendar's zone, owned by `owner`.
    static CsvExportJob *start(ExportTable table, const QString &path,
                               const CalendarContext &calendar, QWidget *owner,
                               CsvExportPace pace = {});
    ~CsvExportJob() override;
    Q_DISABLE_COPY_MOVE(CsvExportJob)

    // Stops the export; nothing is written. The job then deletes itself.
    void cancel();
    QProgressDialog *progressDialog() const { return m_dialog; }
    const QString &path() const { return m_path; }

Q_SIGNALS:
    // The export is over: `written` says whether the file is there, complete.
    void finished(bool written);

private:
    CsvExportJob(ExportTable table, const QString &path, const CalendarContext &calendar,
                 CsvExportPace pace, QWidget *owner);
    void takeStep();
    void startWriting();
    void followProgress();
    void showProgress();
    void writingDone(CsvWriteResult result, const QString &error);
    void showFailure(const QString &error);
    void finish(bool written);

    ExportTable m_table;
    QString m_path;
    CalendarContext m_calendar;
    CsvExportPace m_pace;
    QWidget *m_owner;
    QTimer *m_timer;
    QThread *m_thread = nullptr;
    std::shared_ptr<CsvWriteProgress> m_progress;
    QPointer<QProgressDialog> m_dialog;
    std::chrono::steady_clock::time_point m_started;
    qsizetype m_taken = 0;
    bool m_over = false;
};

} // namespace corvane
