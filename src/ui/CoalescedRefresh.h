#pragma once

#include <QObject>
#include <functional>

namespace corvane {

// Runs a piece of work once when control returns to the event loop, however often it was
// asked for before then: a handling of the network or a delivery of history that changes the
// store many times in a row costs one refresh of a view, not one per change. Belongs to the
// view it refreshes (as a child), so a run never outlives it.
class CoalescedRefresh final : public QObject {
    Q_OBJECT
public:
    CoalescedRefresh(std::function<void()> work, QObject *parent);
    Q_DISABLE_COPY_MOVE(CoalescedRefresh)

    // Asks for a run when control is back in the event loop; asking again before then adds
    // nothing. Asking during a run asks for one more run.
    void schedule();
    // Whether a run was asked for and has not happened yet.
    bool isPending() const { return m_pending; }
    // Runs the work now if it was asked for, instead of when the event loop turns.
    void flush();
    // Drops a run asked for: the caller has just done the work by other means.
    void cancel() { m_pending = false; }

private:
    void run();

    std::function<void()> m_work;
    bool m_pending = false;
    bool m_posted = false; // a call of run() waits in the event queue
};

} // namespace corvane
