#include "platform/AvahiQtPoll.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <avahi-common/timeval.h>
#include <map>
#include <memory>
#include <poll.h>
#include <vector>

using corvane::AvahiQtPoll;

// Avahi declares these two as opaque structs; their layout is ours.
struct AvahiWatch {
    AvahiQtPoll::Impl *owner = nullptr;
    int fd = -1;
    int wanted = 0;      // AvahiWatchEvent bits asked for
    int dispatching = 0; // the events of the dispatch now running, else 0
    AvahiWatchCallback callback = nullptr;
    void *userdata = nullptr;
    bool freed = false;
};

struct AvahiTimeout {
    AvahiQtPoll::Impl *owner = nullptr;
    QTimer timer;
    AvahiTimeoutCallback callback = nullptr;
    void *userdata = nullptr;
    bool freed = false;
};

namespace corvane {

struct AvahiQtPoll::Impl {
    // The notifiers of one socket and the watches that share them.
    struct Socket {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
        std::vector<AvahiWatch *> watches;
    };

    std::vector<std::unique_ptr<AvahiWatch>> watches;
    std::vector<std::unique_ptr<AvahiTimeout>> timeouts;
    std::map<int, Socket> sockets;
    // Notifiers of sockets no watch uses any more: disabled, deleted by the next sweep (one
    // of them may be emitting right now).
    std::vector<std::unique_ptr<QSocketNotifier>> retired;
    QTimer sweepTimer;
    int dispatchDepth = 0;
    bool sweepWanted = false;

    Impl() {
        sweepTimer.setSingleShot(true);
        sweepTimer.setInterval(0);
        QObject::connect(&sweepTimer, &QTimer::timeout, &sweepTimer, [this] { sweep(); });
    }

    void scheduleSweep() {
        sweepWanted = true;
        if (dispatchDepth == 0 && !sweepTimer.isActive())
            sweepTimer.start();
    }

    // Deletes what was freed, never while a callback runs: the object may still be on the
    // stack of the dispatch that called it.
    void sweep() {
        if (dispatchDepth > 0)
            return; // the outermost dispatch schedules it again when it ends
        sweepWanted = false;
        std::erase_if(watches, [](const auto &w) { return w->freed; });
        std::erase_if(timeouts, [](const auto &t) { return t->freed; });
        retired.clear();
    }

    void endDispatch() {
        if (--dispatchDepth == 0 && sweepWanted)
            scheduleSweep();
    }

    static int toPollEvents(int avahiEvents) {
        return ((avahiEvents & AVAHI_WATCH_IN) ? POLLIN : 0) |
               ((avahiEvents & AVAHI_WATCH_OUT) ? POLLOUT : 0);
    }

    // Makes the socket's notifiers match what its watches ask for now.
    void refresh(int fd) {
        auto it = sockets.find(fd);
        if (it == sockets.end())
            return;
        Socket &s = it->second;
        if (s.watches.empty()) {
            retire(s.read);
            retire(s.write);
            sockets.erase(it);
            return;
        }
        int wanted = 0;
        for (const AvahiWatch *w : s.watches)
            wanted |= w->wanted;
        setNotifier(s.read, fd, QSocketNotifier::Read, (wanted & AVAHI_WATCH_IN) != 0);
        setNotifier(s.write, fd, QSocketNotifier::Write, (wanted & AVAHI_WATCH_OUT) != 0);
    }

    void retire(std::unique_ptr<QSocketNotifier> &n) {
        if (!n)
            return;
        n->setEnabled(false);
        retired.push_back(std::move(n));
        scheduleSweep();
    }

    void setNotifier(std::unique_ptr<QSocketNotifier> &n, int fd, QSocketNotifier::Type type,
                     bool on) {
        if (!on) {
            if (n)
                n->setEnabled(false);
            return;
        }
        if (!n) {
            n = std::make_unique<QSocketNotifier>(fd, type);
            QObject::connect(n.get(), &QSocketNotifier::activated, n.get(),
                             [this, fd] { dispatchSocket(fd); });
        }
        n->setEnabled(true);
    }

    // A notifier of the socket fired: ask the kernel what really happened (a read notifier also
    // fires on hang-up and error) and call every watch that wants any of it.
    void dispatchSocket(int fd) {
        auto it = sockets.find(fd);
        if (it == sockets.end())
            return;
        int wanted = 0;
        for (const AvahiWatch *w : it->second.watches)
            wanted |= w->wanted;
        pollfd p{fd, static_cast<short>(toPollEvents(wanted)), 0};
        if (::poll(&p, 1, 0) <= 0)
            return;
        const int happened =
            p.revents & (AVAHI_WATCH_IN | AVAHI_WATCH_OUT | AVAHI_WATCH_ERR | AVAHI_WATCH_HUP);
        if (happened == 0)
            return;

        // A callback may free or add watches, even of this socket; freed ones stay allocated
        // until the sweep, which waits for the dispatch to end.
        const std::vector<AvahiWatch *> snapshot = it->second.watches;
        ++dispatchDepth;
        for (AvahiWatch *w : snapshot) {
            if (w->freed || w->wanted == 0)
                continue;
            const int events = happened & (w->wanted | AVAHI_WATCH_ERR | AVAHI_WATCH_HUP);
            if (events == 0)
                continue;
            w->dispatching = events;
            w->callback(w, fd, static_cast<AvahiWatchEvent>(events), w->userdata);
            w->dispatching = 0;
        }
        endDispatch();
    }

    void fireTimeout(AvahiTimeout *t) {
        if (t->freed)
            return;
        // The single-shot timer is off now and stays off until timeout_update() re-arms it.
        ++dispatchDepth;
        t->callback(t, t->userdata);
        endDispatch();
    }

    static void arm(AvahiTimeout *t, const struct timeval *tv) {
        if (!tv) {
            t->timer.stop();
            return;
        }
        // tv is an absolute gettimeofday() instant; avahi_age() is how long ago it was.
        const AvahiUsec remainingUs = -avahi_age(tv);
        const auto ms = remainingUs <= 0 ? 0 : (remainingUs + 999) / 1000;
        t->timer.start(static_cast<int>(std::min<AvahiUsec>(ms, 0x7fffffff)));
    }

    // --- the AvahiPoll table ------------------------------------------------------------------

    static Impl *of(const AvahiPoll *api) { return static_cast<Impl *>(api->userdata); }

    static AvahiWatch *watchNew(const AvahiPoll *api, int fd, AvahiWatchEvent event,
                                AvahiWatchCallback callback, void *userdata) {
        Impl *self = of(api);
        auto w = std::make_unique<AvahiWatch>();
        w->owner = self;
        w->fd = fd;
        w->wanted = event;
        w->callback = callback;
        w->userdata = userdata;
        AvahiWatch *raw = w.get();
        self->watches.push_back(std::move(w));
        self->sockets[fd].watches.push_back(raw);
        self->refresh(fd);
        return raw;
    }

    static void watchUpdate(AvahiWatch *w, AvahiWatchEvent event) {
        if (w->freed)
            return;
        w->wanted = event;
        w->owner->refresh(w->fd);
    }

    static AvahiWatchEvent watchGetEvents(AvahiWatch *w) {
        return static_cast<AvahiWatchEvent>(w->dispatching);
    }

    static void watchFree(AvahiWatch *w) {
        if (w->freed)
            return;
        w->freed = true;
        w->wanted = 0;
        Impl *self = w->owner;
        if (auto it = self->sockets.find(w->fd); it != self->sockets.end())
            std::erase(it->second.watches, w);
        self->refresh(w->fd);
        self->scheduleSweep();
    }

    static AvahiTimeout *timeoutNew(const AvahiPoll *api, const struct timeval *tv,
                                    AvahiTimeoutCallback callback, void *userdata) {
        Impl *self = of(api);
        auto t = std::make_unique<AvahiTimeout>();
        t->owner = self;
        t->callback = callback;
        t->userdata = userdata;
        t->timer.setSingleShot(true);
        t->timer.setTimerType(Qt::PreciseTimer);
        AvahiTimeout *raw = t.get();
        QObject::connect(&raw->timer, &QTimer::timeout, &raw->timer,
                         [self, raw] { self->fireTimeout(raw); });
        self->timeouts.push_back(std::move(t));
        arm(raw, tv);
        return raw;
    }

    static void timeoutUpdate(AvahiTimeout *t, const struct timeval *tv) {
        if (!t->freed)
            arm(t, tv);
    }

    static void timeoutFree(AvahiTimeout *t) {
        if (t->freed)
            return;
        t->freed = true;
        t->timer.stop();
        t->owner->scheduleSweep();
    }
};

AvahiQtPoll::AvahiQtPoll()
    : m_impl(std::make_unique<Impl>()) {
    m_api.userdata = m_impl.get();
    m_api.watch_new = &Impl::watchNew;
    m_api.watch_update = &Impl::watchUpdate;
    m_api.watch_get_events = &Impl::watchGetEvents;
    m_api.watch_free = &Impl::watchFree;
    m_api.timeout_new = &Impl::timeoutNew;
    m_api.timeout_update = &Impl::timeoutUpdate;
    m_api.timeout_free = &Impl::timeoutFree;
}

AvahiQtPoll::~AvahiQtPoll() = default;

AvahiQtPoll::Stats AvahiQtPoll::stats() const {
    Stats s;
    for (const auto &w : m_impl->watches)
        (w->freed ? s.freedPending : s.watches) += 1;
    for (const auto &t : m_impl->timeouts) {
        (t->freed ? s.freedPending : s.timeouts) += 1;
        if (!t->freed && t->timer.isActive())
            ++s.armedTimeouts;
    }
    for (const auto &[fd, socket] : m_impl->sockets) {
        if (socket.read && socket.read->isEnabled())
            ++s.readNotifiers;
        if (socket.write && socket.write->isEnabled())
            ++s.writeNotifiers;
    }
    return s;
}

} // namespace corvane
