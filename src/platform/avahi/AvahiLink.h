#pragma once

#include "platform/Clock.h"
#include "platform/avahi/BrowseResultSet.h"

#include <QPointer>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QObject;

namespace corvane {

// A call to the daemon that has not returned after this long means the daemon is not
// answering (libdbus itself would wait 25 s).
inline constexpr int kAvahiStallMs = 1500;

// What the Avahi thread tells the main thread: plain values only.
struct AvahiReport {
    enum class Kind {
        Ready,          // a new Avahi browser runs; browse events name it from now on
        Away,           // the daemon is gone or not answering; `text` says which
        Failed,         // browsing failed for good (until the daemon comes back); `text` says why
        Added,          // AVAHI_BROWSER_NEW
        Removed,        // AVAHI_BROWSER_REMOVE
        AllForNow,      // AVAHI_BROWSER_ALL_FOR_NOW
        CacheExhausted, // AVAHI_BROWSER_CACHE_EXHAUSTED
    };
    Kind kind = Kind::Ready;
    quint64 browser = 0;                // which Avahi browser: Ready and the browse events
    QString text;                       // Away and Failed
    BrowseResultSet::Sighting sighting; // Added and Removed
    // Removed, when found gone by confirmation rather than by a goodbye: when the sighting was
    // last confirmed alive, on the steady clock.
    std::optional<SteadyTime> lastSeen;

    friend bool operator==(const AvahiReport &a, const AvahiReport &b) {
        return a.kind == b.kind && a.browser == b.browser && a.text == b.text &&
               a.sighting.interface == b.sighting.interface &&
               a.sighting.protocol == b.sighting.protocol && a.sighting.name == b.sighting.name &&
               a.sighting.type == b.sighting.type && a.sighting.domain == b.sighting.domain &&
               a.lastSeen == b.lastSeen;
    }
};

// The one link between a browser on the main thread and its Avahi session on Avahi's thread.
// Both hold it; whichever goes last frees it, so neither side ever points at a destroyed
// object.
//
// Reports travel as queued tasks to a receiver object on the main thread. close() cuts the
// link: after it returns nothing more is queued, and what is queued already is dropped, so
// the receiver may go away at once. The Avahi side also marks each call that waits for the
// daemon, so the main thread can see a daemon that stopped answering without waiting itself.
class AvahiLink final : public std::enable_shared_from_this<AvahiLink> {
public:
    using Handler = std::function<void(const AvahiReport &)>;
    using Clock = std::chrono::steady_clock;

    // The handler runs on the receiver's thread, for each report sent before close().
    static std::shared_ptr<AvahiLink> create(QObject *receiver, Handler handler);
    ~AvahiLink();
    Q_DISABLE_COPY_MOVE(AvahiLink)

    // Any thread. Queues the report for the receiver; nothing once the link is closed.
    void send(AvahiReport report);
    // The receiver's thread. Takes only this link's own lock, which the sender holds just while
    // it queues a report.
    void close();
    bool isClosed() const;

    // The Avahi thread, around a call that waits for the daemon. `reportStall`: the main thread
    // is to say at once that the daemon is not answering when this wait stalls, as the Avahi
    // thread cannot while it waits.
    void beginWait(bool reportStall);
    struct WaitEnd {
        bool stalled = false;  // it took too long, or the main thread saw it take too long
        bool reported = false; // the main thread said that the daemon is not answering
    };
    WaitEnd endWait();
    // When the current wait began; none while the Avahi thread is not waiting.
    std::optional<Clock::time_point> waitingSince() const;
    // The main thread has given up on the wait that began at `since`; the Avahi thread treats
    // that wait as a stall, however it ends. True when the main thread is now to say that the
    // daemon is not answering: that wait still lasts, asked for it, and was not given up on yet.
    bool markStalled(Clock::time_point since);

private:
    AvahiLink(QObject *receiver, Handler handler);
    void deliver(const AvahiReport &report);

    mutable std::mutex m_mutex;
    bool m_closed = false;        // under m_mutex
    QPointer<QObject> m_receiver; // read under m_mutex on the sending side; cleared by close()
    Handler m_handler;            // the receiver's thread only
    bool m_open = true;           // the receiver's thread only

    // The current wait in one word, so that both threads change it atomically: the ticks of
    // Clock when it began, shifted past the two flags below; 0 when not waiting.
    std::atomic<Clock::rep> m_wait{0};
};

} // namespace corvane
