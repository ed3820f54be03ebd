/*
 * Folds repeated requests into one queued call, with separate flags for work owed and for a call
 * already posted.
 */
#include "ui/CoalescedRefresh.h"

namespace corvane {

CoalescedRefresh::CoalescedRefresh(std::function<void()> work, QObject *parent)
    : QObject(parent)
    , m_work(std::move(work)) {}

void CoalescedRefresh::schedule() {
    m_pending = true;
    if (m_posted)
        return;
    m_posted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_posted = false;
            run();
        },
        Qt::QueuedConnection);
}

void CoalescedRefresh::flush() {
    run();
}

void CoalescedRefresh::run() {
    if (!m_pending)
        return;
    // Cleared before the work, so that a schedule() made during it is kept for another run.
    m_pending = false;
    m_work();
}

} // namespace corvane
