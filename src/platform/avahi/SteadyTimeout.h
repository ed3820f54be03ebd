#pragma once

#include <QtGlobal>
#include <avahi-common/watch.h>

namespace corvane {

// A one-shot timeout for an Avahi poll that runs on the steady clock (CLOCK_BOOTTIME, see
// Clock.h). Avahi's own timeouts are absolute times of the wall clock (gettimeofday), so a step
// of that clock back by an hour holds them an hour; this one is a timerfd watched by the poll,
// which no step of the wall clock moves, and which is due at a wake when it ran out during the
// sleep.
//
// Used on the poll's thread only, like Avahi's timeouts; destroyed before the poll.
class SteadyTimeout final {
public:
    using Callback = void (*)(void *userdata);

    SteadyTimeout(const AvahiPoll *api, Callback callback, void *userdata);
    ~SteadyTimeout();
    Q_DISABLE_COPY_MOVE(SteadyTimeout)

    // False when the timer or its watch could not be made.
    bool isValid() const { return m_watch != nullptr; }
    // Fires once, `ms` from now (0: at the poll's next turn); a negative `ms` stops it.
    void start(int ms);
    void stop() { start(-1); }

private:
    static void onReadable(AvahiWatch *, int fd, AvahiWatchEvent, void *userdata);

    const AvahiPoll *m_api;
    Callback m_callback;
    void *m_userdata;
    int m_fd = -1;
    AvahiWatch *m_watch = nullptr;
};

} // namespace corvane
