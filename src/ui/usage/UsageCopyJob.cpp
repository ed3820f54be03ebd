#include "ui/usage/UsageCopyJob.h"

#include "ui/print/Clipboard.h"
#include "ui/usage/UsagePicture.h"

#include <QDeadlineTimer>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>

namespace corvane {

UsageCopyJob *UsageCopyJob::start(std::shared_ptr<const UsageChartSet> charts,
                                  const CalendarContext &calendar, QWidget *owner,
                                  UsageCopyPace pace) {
    // The newest command wins: a copy still under way would otherwise overwrite it later.
    for (UsageCopyJob *earlier : owner->findChildren<UsageCopyJob *>(Qt::FindDirectChildrenOnly))
        earlier->cancel();

    auto picture = std::make_unique<UsagePicture>(std::move(charts), calendar);
    if (!picture->isValid())
        return nullptr; // too large to allocate: nothing to copy
    if (picture->chartCount() <= pace.chartsAtOnce) {
        picture->paintMore(QDeadlineTimer(QDeadlineTimer::Forever), picture->chartCount());
        copyImageToPasteboard(picture->image());
        return nullptr;
    }
    auto *job = new UsageCopyJob(std::move(picture), pace, owner);
    if (job->paintStep()) {
        job->finish(true);
        return nullptr;
    }
    job->m_timer->start();
    return job;
}

UsageCopyJob::UsageCopyJob(std::unique_ptr<UsagePicture> picture, UsageCopyPace pace,
                           QWidget *owner)
    : QObject(owner)
    , m_picture(std::move(picture))
    , m_pace(pace)
    , m_owner(owner)
    , m_timer(new QTimer(this))
    , m_started(std::chrono::steady_clock::now()) {
    // A zero timer: each step waits until the window has handled its pending events.
    m_timer->setInterval(0);
    connect(m_timer, &QTimer::timeout, this, &UsageCopyJob::step);
}

UsageCopyJob::~UsageCopyJob() {
    delete m_dialog.data();
}

qsizetype UsageCopyJob::chartsPainted() const {
    return m_picture ? m_picture->chartsPainted() : 0;
}

qsizetype UsageCopyJob::chartCount() const {
    return m_picture ? m_picture->chartCount() : 0;
}

bool UsageCopyJob::paintStep() {
    m_picture->paintMore(QDeadlineTimer(m_pace.step), m_pace.chartsPerStep);
    return m_picture->isComplete();
}

void UsageCopyJob::step() {
    if (m_over)
        return;
    if (paintStep()) {
        finish(true);
        return;
    }
    if (!m_dialog && std::chrono::steady_clock::now() - m_started >= m_pace.progressDelay)
        showProgress();
    if (m_dialog) {
        m_dialog->setLabelText(QStringLiteral("Copying chart %1 of %2…")
                                   .arg(m_picture->chartsPainted() + 1)
                                   .arg(m_picture->chartCount()));
        m_dialog->setValue(static_cast<int>(m_picture->chartsPainted()));
    }
}

void UsageCopyJob::showProgress() {
    auto *dialog = new QProgressDialog(m_owner);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(usage::kPrintTitle);
    // Wide enough that the title bar shows the whole title beside its buttons.
    dialog->setMinimumWidth(dialog->fontMetrics().horizontalAdvance(usage::kPrintTitle) + 160);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    dialog->setRange(0, static_cast<int>(m_picture->chartCount()));
    // Cancel and Escape (which rejects the dialog) both stop the copy.
    connect(dialog, &QProgressDialog::canceled, this, &UsageCopyJob::cancel);
    connect(dialog, &QDialog::rejected, this, &UsageCopyJob::cancel);
    m_dialog = dialog;
    dialog->show();
}

void UsageCopyJob::cancel() {
    finish(false);
}

void UsageCopyJob::finish(bool copied) {
    if (m_over)
        return;
    m_over = true;
    m_timer->stop();
    if (copied)
        copyImageToPasteboard(m_picture->image());
    // The picture's memory goes now rather than when the event loop deletes the job.
    m_picture.reset();
    if (m_dialog)
        m_dialog->hide();
    Q_EMIT finished(copied);
    deleteLater();
}

} // namespace corvane
