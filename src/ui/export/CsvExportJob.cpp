#include "ui/export/CsvExportJob.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace corvane {

namespace {
// Rows taken between two looks at the clock.
constexpr qsizetype kRowsBetweenDeadlines = 1024;
const QString kProgressTitle = QStringLiteral("Export");
} // namespace

CsvExportJob *CsvExportJob::start(ExportTable table, const QString &path,
                                  const CalendarContext &calendar, QWidget *owner,
                                  CsvExportPace pace) {
    auto *job = new CsvExportJob(std::move(table), path, calendar, pace, owner);
    job->takeStep();
    return job;
}

CsvExportJob::CsvExportJob(ExportTable table, const QString &path, const CalendarContext &calendar,
                           CsvExportPace pace, QWidget *owner)
    : QObject(owner)
    , m_table(std::move(table))
    , m_path(path)
    , m_calendar(calendar)
    , m_pace(pace)
    , m_owner(owner)
    , m_timer(new QTimer(this))
    , m_progress(std::make_shared<CsvWriteProgress>())
    , m_started(std::chrono::steady_clock::now()) {
    // A zero timer while rows are taken: each step waits until the window has handled its
    // pending events. Then it follows the writing at a calmer pace.
    m_timer->setInterval(0);
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_thread)
            followProgress();
        else
            takeStep();
    });
}

CsvExportJob::~CsvExportJob() {
    if (m_thread) {
        // The owner is going away: the writer stops at its next look at Cancel, within a few
        // hundred rows, and removes its temporary file.
        m_progress->cancelled = true;
        m_thread->wait();
        delete m_thread;
    }
    delete m_dialog.data();
}

void CsvExportJob::takeStep() {
    if (m_over)
        return;
    if (m_table.take) {
        const QDeadlineTimer deadline(m_pace.step);
        const qsizetype last = m_pace.rowsPerStep >= m_table.rowCount - m_taken
                                   ? m_table.rowCount
                                   : m_taken + m_pace.rowsPerStep;
        while (m_taken < last) {
            const qsizetype to = std::min(last, m_taken + kRowsBetweenDeadlines);
            m_table.take(m_taken, to);
            m_taken = to;
            if (deadline.hasExpired())
                break;
        }
    } else {
        m_taken = m_table.rowCount;
    }
    if (m_taken < m_table.rowCount) {
        followProgress();
        m_timer->start();
        return;
    }
    startWriting();
}

void CsvExportJob::startWriting() {
    // Everything is taken: what it was taken from can go.
    m_table.take = nullptr;
    m_thread = QThread::create([this, progress = m_progress] {
        QString error;
        const CsvWriteResult result = writeCsvFile(m_path, m_table, m_calendar, *progress, &error);
        // Queued to the job: dropped if the job is gone by then.
        QMetaObject::invokeMethod(
            this, [this, result, error] { writingDone(result, error); }, Qt::QueuedConnection);
    });
    m_thread->start();
    m_timer->setInterval(static_cast<int>(m_pace.progressInterval.count()));
    m_timer->start();
}

void CsvExportJob::followProgress() {
    if (m_over)
        return;
    if (!m_dialog && std::chrono::steady_clock::now() - m_started >= m_pace.progressDelay)
        showProgress();
    if (m_dialog) {
        // Taking and writing each count for one half of the bar.
        const qsizetype done = m_taken + m_progress->rowsWritten.load(std::memory_order_relaxed);
        const qsizetype total = std::max<qsizetype>(2 * m_table.rowCount, 1);
        m_dialog->setValue(static_cast<int>(done * 1000 / total));
    }
}

void CsvExportJob::showProgress() {
    auto *dialog = new QProgressDialog(m_owner);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(kProgressTitle);
    dialog->setLabelText(QStringLiteral("Exporting to “%1”…").arg(QFileInfo(m_path).fileName()));
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    dialog->setRange(0, 1000);
    // Cancel and Escape (which rejects the dialog) both stop the export.
    connect(dialog, &QProgressDialog::canceled, this, &CsvExportJob::cancel);
    connect(dialog, &QDialog::rejected, this, &CsvExportJob::cancel);
    m_dialog = dialog;
    dialog->show();
}

void CsvExportJob::writingDone(CsvWriteResult result, const QString &error) {
    if (m_thread) {
        m_thread->wait(); // it has only to return
        delete m_thread;
        m_thread = nullptr;
    }
    if (result == CsvWriteResult::failed)
        showFailure(error);
    finish(result == CsvWriteResult::written);
}

void CsvExportJob::showFailure(const QString &error) {
    auto *box = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("Export Failed"),
        QStringLiteral("“%1” could not be written.").arg(QFileInfo(m_path).fileName()),
        QMessageBox::Ok, m_owner);
    box->setInformativeText(error);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void CsvExportJob::cancel() {
    if (m_over)
        return;
    if (m_thread) {
        // The writer sees it and removes its temporary file; its answer comes as usual.
        m_progress->cancelled = true;
        if (m_dialog)
            m_dialog->hide();
        return;
    }
    finish(false);
}

void CsvExportJob::finish(bool written) {
    if (m_over)
        return;
    m_over = true;
    m_timer->stop();
    if (m_dialog)
        m_dialog->hide();
    // The rows taken go now rather than when the event loop deletes the job.
    m_table = {};
    Q_EMIT finished(written);
    deleteLater();
}

} // namespace corvane
