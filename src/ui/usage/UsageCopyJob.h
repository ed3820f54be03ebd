#pragma once

#include "platform/icu/CalendarContext.h"
#include "ui/usage/UsageCharts.h"

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <chrono>
#include <limits>
#include <memory>

class QTimer;
class QWidget;

namespace corvane {

class UsagePicture;

// How a copy is cut into steps.
struct UsageCopyPace {
    // The longest one step paints before the window sees its events again.
    std::chrono::milliseconds step{20};
    // Tests cut a copy into steps of a chart or two.
    qsizetype chartsPerStep = std::numeric_limits<qsizetype>::max();
    // A copy that ends sooner than this shows no progress dialog.
    std::chrono::milliseconds progressDelay{300};
    // A copy of at most this many charts is done at once, however long its step takes: it is
    // quick in any case, and whoever copies a few charts finds them on the clipboard at once.
    qsizetype chartsAtOnce = 12;
};

// The Usage tab's Copy command: paints the picture of all charts and puts it on the clipboard.
// A copy of a few charts, or one that fits in one step, is done before start() returns; a longer
// one goes on in steps between the window's events, with a window-modal progress dialog whose
// Cancel (or Escape) stops it and leaves the clipboard as it was. It paints the charts as they were
// when the command ran, whatever the store does meanwhile, and ends with the widget it belongs to.
class UsageCopyJob final : public QObject {
    Q_OBJECT
public:
    // Starts a copy owned by `owner`, replacing (cancelling) one of the owner's still under
    // way. Returns the copy while it goes on, or nullptr when it is already over.
    static UsageCopyJob *start(std::shared_ptr<const UsageChartSet> charts,
                               const CalendarContext &calendar, QWidget *owner,
                               UsageCopyPace pace = {});
    ~UsageCopyJob() override;
    Q_DISABLE_COPY_MOVE(UsageCopyJob)

    // Stops the copy, leaving the clipboard alone; the job then deletes itself.
    void cancel();
    // The progress dialog, once the copy has lasted long enough to show progress.
    QProgressDialog *progressDialog() const { return m_dialog; }
    qsizetype chartsPainted() const;
    qsizetype chartCount() const;

Q_SIGNALS:
    // The copy is over: `copied` says whether the picture reached the clipboard.
    void finished(bool copied);

private:
    UsageCopyJob(std::unique_ptr<UsagePicture> picture, UsageCopyPace pace, QWidget *owner);
    // Paints one step; true when the picture is complete.
    bool paintStep();
    void step();
    void showProgress();
    void finish(bool copied);

    std::unique_ptr<UsagePicture> m_picture;
    UsageCopyPace m_pace;
    QWidget *m_owner;
    QTimer *m_timer;
    QPointer<QProgressDialog> m_dialog;
    std::chrono::steady_clock::time_point m_started;
    bool m_over = false;
};

} // namespace corvane
