#pragma once

#include <QtGlobal>
#include <avahi-common/watch.h>
#include <cstddef>
#include <memory>

namespace corvane {

// Avahi's main-loop abstraction (AvahiPoll) on Qt's event loop of the thread that creates it:
// socket watches become QSocketNotifiers, timeouts become single-shot QTimers, so every Avahi
// and libdbus callback runs on that thread, without threads of our own.
//
// Avahi and libdbus free watches and timeouts from inside their own callbacks, so freeing only
// disables an object; it is deleted later, from the event loop, once no dispatch is running.
// Several watches may share one socket (libdbus keeps one for reading and one for writing);
// each socket gets at most one notifier per direction, shared by its watches.
class AvahiQtPoll final {
public:
    AvahiQtPoll();
    ~AvahiQtPoll();
    Q_DISABLE_COPY_MOVE(AvahiQtPoll)

    // The table to hand to avahi_client_new(); valid for this object's lifetime, which must
    // cover every Avahi object that uses it.
    const AvahiPoll *api() const { return &m_api; }

    // What the adapter holds now, for tests and diagnostics.
    struct Stats {
        std::size_t watches = 0;       // not yet freed
        std::size_t timeouts = 0;      // not yet freed
        std::size_t freedPending = 0;  // freed watches and timeouts not yet deleted
        std::size_t readNotifiers = 0; // enabled, one socket each at most
        std::size_t writeNotifiers = 0;
        std::size_t armedTimeouts = 0;
    };
    Stats stats() const;

    struct Impl;

private:
    AvahiPoll m_api{};
    std::unique_ptr<Impl> m_impl;
};

} // namespace corvane
