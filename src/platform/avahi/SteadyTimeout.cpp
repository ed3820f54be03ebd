#include "platform/avahi/SteadyTimeout.h"

#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

namespace corvane {

SteadyTimeout::SteadyTimeout(const AvahiPoll *api, Callback callback, void *userdata)
    : m_api(api)
    , m_callback(callback)
    , m_userdata(userdata)
    , m_fd(timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC)) {
    if (m_fd < 0 || !m_api)
        return;
    m_watch = m_api->watch_new(m_api, m_fd, AVAHI_WATCH_IN, &onReadable, this);
}

SteadyTimeout::~SteadyTimeout() {
    if (m_watch)
        m_api->watch_free(m_watch);
    if (m_fd >= 0)
        close(m_fd);
}

void SteadyTimeout::start(int ms) {
    if (m_fd < 0)
        return;
    itimerspec when{};
    if (ms >= 0) {
        when.it_value.tv_sec = ms / 1000;
        when.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
        // A zero value would disarm the timer.
        if (ms == 0)
            when.it_value.tv_nsec = 1;
    }
    timerfd_settime(m_fd, 0, &when, nullptr);
}

void SteadyTimeout::onReadable(AvahiWatch *, int fd, AvahiWatchEvent, void *userdata) {
    std::uint64_t expirations = 0;
    // Nothing to read: the timer was set again after it ran out, and is not due yet.
    if (read(fd, &expirations, sizeof expirations) != static_cast<ssize_t>(sizeof expirations))
        return;
    auto *self = static_cast<SteadyTimeout *>(userdata);
    self->m_callback(self->m_userdata);
}

} // namespace corvane
