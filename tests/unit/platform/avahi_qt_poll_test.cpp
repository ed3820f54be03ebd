/*
 * Drives the AvahiPoll function table of an AvahiQtPoll with real sockets and short timers, and
 * checks which callbacks the Qt event loop then makes. A test creates watches or timeouts through
 * the table, hands each a log object as userdata, and spins the loop until the log shows what it
 * waits for. The static callbacks record the call first and then do what the log asks, such as
 * draining the socket, freeing a watch or re-arming. The adapter's stats() show the bookkeeping
 * that callbacks cannot, and a Qt message handler makes a test fail when Qt warned during it.
 */
#include "QtAppEnvironment.h"
#include "platform/AvahiQtPoll.h"

#include <QString>
#include <QStringList>
#include <avahi-common/timeval.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using corvane::AvahiQtPoll;

namespace {

// The initializer runs before main, so the environment is registered by the time GoogleTest starts
// the tests; notifiers and timers need the application object.
[[maybe_unused]] const bool kApp = (QtAppEnvironment::install(), true);

// Two connected sockets, closed at the end unless closed earlier.
struct SocketPair {
    // -1 marks an end as closed, so the destructor skips it and cannot close a number that has
    // since been given to another descriptor.
    int fd[2] = {-1, -1};
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0); }
    ~SocketPair() {
        close(0);
        close(1);
    }
    void close(int i) {
        if (fd[i] >= 0)
            ::close(fd[i]);
        fd[i] = -1;
    }
    // A failed ASSERT leaves only this helper, not the calling test.
    void send(int i) { ASSERT_EQ(::write(fd[i], "x", 1), 1); }
    // Reads once, up to 64 bytes, which is enough for the single bytes that send() writes. The
    // sockets are blocking, so call this only when data is waiting.
    void drain(int i) {
        char buf[64];
        (void)::read(fd[i], buf, sizeof buf);
    }
};

// Everything Qt warns about while a test runs; a second notifier of one type on a socket is
// one such warning with Qt's own event dispatcher.
class WarningTrap {
public:
    // The handler is process-wide and the previous one is kept in a single static, so two traps
    // must not overlap.
    WarningTrap() { s_previous = qInstallMessageHandler(&WarningTrap::handle); }
    ~WarningTrap() { qInstallMessageHandler(s_previous); }
    static QStringList &messages() {
        static QStringList m;
        return m;
    }

private:
    // Nothing is passed on to the previous handler; a trapped warning shows up only in the failure
    // text of TearDown().
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            messages().append(text);
    }
    static inline QtMessageHandler s_previous = nullptr;
};

class AvahiQtPollTest : public ::testing::Test {
protected:
    // The list is static and outlives each test. Clearing it here also drops what was logged while
    // the fixture's members were constructed.
    void SetUp() override { WarningTrap::messages().clear(); }
    // Runs after the test body's locals are gone but before poll is destroyed, so warnings from
    // the fixture adapter's own destructor are not checked.
    void TearDown() override {
        EXPECT_TRUE(WarningTrap::messages().isEmpty())
            << WarningTrap::messages().join(u'\n').toStdString();
    }

    // Avahi timeouts take an absolute wall-clock time, not a duration: in(20) is now plus 20 ms.
    // The last argument, 0, turns off random jitter.
    static timeval in(unsigned ms) {
        timeval tv{};
        avahi_elapse_time(&tv, ms, 0);
        return tv;
    }

    // Declared before poll so that it is destroyed after it and the handler stays installed for
    // the adapter's whole life.
    WarningTrap trap;
    AvahiQtPoll poll;
    const AvahiPoll *api = poll.api();
};

// What one watch callback saw.
struct WatchLog {
    std::vector<int> events = {};   // the event argument of each call
    std::vector<int> reported = {}; // watch_get_events() inside each call
    const AvahiPoll *api = nullptr;
    bool freeSelf = false;
    AvahiWatch *freeOther = nullptr;
    SocketPair *drainFrom = nullptr;
    int drainSide = 0;

    // The order matters: w is used for watch_get_events() first and freed last, because it must
    // not be touched after watch_free().
    static void callback(AvahiWatch *w, int, AvahiWatchEvent event, void *userdata) {
        auto *log = static_cast<WatchLog *>(userdata);
        log->events.push_back(event);
        log->reported.push_back(log->api->watch_get_events(w));
        // Unread data keeps the socket readable, so without draining the watch would be called on
        // every turn of the loop.
        if (log->drainFrom)
            log->drainFrom->drain(log->drainSide);
        // Cleared after the free, since this callback may run again and would otherwise free the
        // same watch twice.
        if (log->freeOther) {
            log->api->watch_free(log->freeOther);
            log->freeOther = nullptr;
        }
        if (log->freeSelf)
            log->api->watch_free(w);
    }
};

TEST_F(AvahiQtPollTest, ReadWatchSeesDataAndReportsTheEventsOfItsDispatch) {
    SocketPair s;
    WatchLog log{.api = api, .drainFrom = &s, .drainSide = 1};
    AvahiWatch *w = api->watch_new(api, s.fd[1], AVAHI_WATCH_IN, &WatchLog::callback, &log);

    s.send(0);
    ASSERT_TRUE(spinUntil([&] { return !log.events.empty(); }));
    EXPECT_EQ(log.events[0], AVAHI_WATCH_IN);
    EXPECT_EQ(log.reported[0], AVAHI_WATCH_IN);
    // Between dispatches there are no current events.
    EXPECT_EQ(api->watch_get_events(w), 0);
    api->watch_free(w);
}

TEST_F(AvahiQtPollTest, WatchFreedInsideItsOwnCallbackIsNeverCalledAgainAndIsDeletedLater) {
    SocketPair s;
    WatchLog log{.api = api, .freeSelf = true};
    api->watch_new(api, s.fd[1], AVAHI_WATCH_IN, &WatchLog::callback, &log);

    s.send(0); // left unread: a live watch would be called again and again
    ASSERT_TRUE(spinUntil([&] { return !log.events.empty(); }));
    // Freeing inside the callback only marks the watch; freedPending returns to 0 once the event
    // loop has really deleted it.
    ASSERT_TRUE(spinUntil([&] { return poll.stats().freedPending == 0; }));
    spinFor(50);
    EXPECT_EQ(log.events.size(), 1u);
    EXPECT_EQ(poll.stats().watches, 0u);
    EXPECT_EQ(poll.stats().readNotifiers, 0u);
}

TEST_F(AvahiQtPollTest, WatchFreedByAnotherWatchOfTheSameSocketDuringDispatchIsSkipped) {
    SocketPair s;
    WatchLog second{.api = api};
    WatchLog first{.api = api};
    api->watch_new(api, s.fd[1], AVAHI_WATCH_IN, &WatchLog::callback, &first);
    // Both watches wait for the same readable socket, and the test relies on the one created first
    // being called first. Setting freeOther here is early enough, as no callback runs before the
    // loop spins.
    first.freeOther = api->watch_new(api, s.fd[1], AVAHI_WATCH_IN, &WatchLog::callback, &second);

    s.send(0);
    ASSERT_TRUE(spinUntil([&] { return !first.events.empty(); }));
    s.drain(1);
    spinFor(30);
    EXPECT_TRUE(second.events.empty());
    EXPECT_EQ(poll.stats().watches, 1u);
}

TEST_F(AvahiQtPollTest, WatchesSharingASocketShareOneNotifierPerDirection) {
    // libdbus keeps a reading and a writing watch on one socket; a third asks for both.
    SocketPair s;
    WatchLog reader{.api = api}, writer{.api = api}, both{.api = api};
    AvahiWatch *r = api->watch_new(api, s.fd[1], AVAHI_WATCH_IN, &WatchLog::callback, &reader);
    AvahiWatch *w = api->watch_new(api, s.fd[1], AVAHI_WATCH_OUT, &WatchLog::callback, &writer);
    AvahiWatch *b =
        api->watch_new(api, s.fd[1], static_cast<AvahiWatchEvent>(AVAHI_WATCH_IN | AVAHI_WATCH_OUT),
                       &WatchLog::callback, &both);
    EXPECT_EQ(poll.stats().readNotifiers, 1u);
    EXPECT_EQ(poll.stats().writeNotifiers, 1u);

    // The socket is writable at once; only the watches that asked for it hear so.
    ASSERT_TRUE(spinUntil([&] { return !writer.events.empty() && !both.events.empty(); }));
    EXPECT_TRUE(reader.events.empty());
    EXPECT_EQ(writer.events[0], AVAHI_WATCH_OUT);

    // With w asking for nothing and b only for reading, nobody wants writability any more, so the
    // write notifier must go while r and b keep the read one.
    api->watch_update(w, static_cast<AvahiWatchEvent>(0));
    api->watch_update(b, AVAHI_WATCH_IN);
    EXPECT_EQ(poll.stats().writeNotifiers, 0u);
    EXPECT_EQ(poll.stats().readNotifiers, 1u);

    // An idle socket stays writable, so writer may have been called many times by now; only growth
    // from here on would be wrong. The log of b is cleared because it holds earlier write events.
    const auto writes = writer.events.size();
    both.events.clear();
    s.send(0);
    ASSERT_TRUE(spinUntil([&] { return !reader.events.empty() && !both.events.empty(); }));
    EXPECT_EQ(reader.events[0], AVAHI_WATCH_IN);
    EXPECT_EQ(both.events[0], AVAHI_WATCH_IN);
    EXPECT_EQ(writer.events.size(), writes);

    for (AvahiWatch *x : {r, w, b})
        api->watch_free(x);
    // Checked without spinning the loop: the notifier goes with the last free, not with the later
    // deletion.
    EXPECT_EQ(poll.stats().readNotifiers, 0u);
}

TEST_F(AvahiQtPollTest, UpdateToNoEventsSilencesAWatchAndUpdatingBackResumesIt) {
    SocketPair s;
    WatchLog log{.api = api, .drainFrom = &s, .drainSide = 1};
    AvahiWatch *w = api->watch_new(api, s.fd[1], AVAHI_WATCH_IN, &WatchLog::callback, &log);
    api->watch_update(w, static_cast<AvahiWatchEvent>(0));

    s.send(0);
    spinFor(50);
    EXPECT_TRUE(log.events.empty());

    // The byte sent during the silence is still in the socket's buffer, so no second send is
    // needed.
    api->watch_update(w, AVAHI_WATCH_IN);
    ASSERT_TRUE(spinUntil([&] { return !log.events.empty(); }));
    api->watch_free(w);
}

TEST_F(AvahiQtPollTest, HangUpReachesAReadWatch) {
    SocketPair s;
    // A socket whose peer has closed stays readable for good, and draining cannot stop that, so
    // the watch frees itself.
    WatchLog log{.api = api, .freeSelf = true};
    api->watch_new(api, s.fd[1], AVAHI_WATCH_IN, &WatchLog::callback, &log);

    s.close(0);
    ASSERT_TRUE(spinUntil([&] { return !log.events.empty(); }));
    // Tested as a bit, since a hang-up may be reported together with AVAHI_WATCH_IN.
    EXPECT_TRUE(log.events[0] & AVAHI_WATCH_HUP);
}

TEST_F(AvahiQtPollTest, SocketNumberReusedAfterAWatchWasFreedGetsWorkingNotifiers) {
    auto s = std::make_unique<SocketPair>();
    WatchLog first{.api = api, .freeSelf = true};
    api->watch_new(api, s->fd[1], AVAHI_WATCH_IN, &WatchLog::callback, &first);
    s->send(0);
    ASSERT_TRUE(spinUntil([&] { return !first.events.empty(); }));
    const int oldFd = s->fd[1];
    s.reset(); // closed right after the free, as libdbus does, before any sweep

    // The kernel hands out the lowest free descriptors, so the new pair normally gets the two
    // numbers just released, in either position.
    SocketPair again;
    ASSERT_TRUE(again.fd[0] == oldFd || again.fd[1] == oldFd)
        << "the kernel did not reuse the number";
    const int side = again.fd[0] == oldFd ? 0 : 1;
    WatchLog second{.api = api, .drainFrom = &again, .drainSide = side};
    AvahiWatch *w = api->watch_new(api, oldFd, AVAHI_WATCH_IN, &WatchLog::callback, &second);
    again.send(1 - side);
    ASSERT_TRUE(spinUntil([&] { return !second.events.empty(); }));
    api->watch_free(w);
}

// What one timeout callback saw and did.
struct TimeoutLog {
    int calls = 0;
    const AvahiPoll *api = nullptr;
    bool freeSelf = false;
    int rearmMs = -1; // re-arm from inside the callback, this many times
    int rearms = 0;

    static void callback(AvahiTimeout *t, void *userdata) {
        auto *log = static_cast<TimeoutLog *>(userdata);
        ++log->calls;
        // Each re-arm uses up one of rearms, so rearmMs = 1 with rearms = 2 gives three calls: the
        // first and two repeats.
        if (log->rearmMs >= 0 && log->rearms > 0) {
            --log->rearms;
            timeval tv{};
            avahi_elapse_time(&tv, static_cast<unsigned>(log->rearmMs), 0);
            log->api->timeout_update(t, &tv);
        }
        // Comes after the re-arm so that a log with both options frees a timeout that is armed
        // again.
        if (log->freeSelf)
            log->api->timeout_free(t);
    }
};

TEST_F(AvahiQtPollTest, FiredTimeoutStaysOffUntilItIsUpdated) {
    TimeoutLog log{.api = api};
    const timeval soon = in(5);
    AvahiTimeout *t = api->timeout_new(api, &soon, &TimeoutLog::callback, &log);

    ASSERT_TRUE(spinUntil([&] { return log.calls == 1; }));
    // A timeout that has fired still exists but no longer counts as armed.
    EXPECT_EQ(poll.stats().armedTimeouts, 0u);
    spinFor(60);
    EXPECT_EQ(log.calls, 1);

    const timeval again = in(5);
    api->timeout_update(t, &again);
    ASSERT_TRUE(spinUntil([&] { return log.calls == 2; }));
    spinFor(30);
    EXPECT_EQ(log.calls, 2);
    api->timeout_free(t);
}

TEST_F(AvahiQtPollTest, TimeoutUpdatedInsideItsCallbackFiresAgain) {
    TimeoutLog log{.api = api, .rearmMs = 1, .rearms = 2};
    const timeval now = in(0);
    AvahiTimeout *t = api->timeout_new(api, &now, &TimeoutLog::callback, &log);

    ASSERT_TRUE(spinUntil([&] { return log.calls == 3; }));
    spinFor(30);
    EXPECT_EQ(log.calls, 3);
    api->timeout_free(t);
}

TEST_F(AvahiQtPollTest, TimeoutFreedInsideItsOwnCallbackIsDeletedLater) {
    TimeoutLog log{.api = api, .freeSelf = true, .rearmMs = 0, .rearms = 1};
    const timeval now = in(0);
    api->timeout_new(api, &now, &TimeoutLog::callback, &log);

    // It re-arms itself and then frees itself in the same call: the free wins.
    ASSERT_TRUE(spinUntil([&] { return log.calls == 1; }));
    ASSERT_TRUE(spinUntil([&] { return poll.stats().freedPending == 0; }));
    spinFor(30);
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(poll.stats().timeouts, 0u);
}

// A null time means disabled, both at creation and in an update. The two disabled timeouts share
// one log, so a single count of 0 covers both.
TEST_F(AvahiQtPollTest, DisabledTimeoutNeverFiresAndPastDeadlineFiresAtOnce) {
    TimeoutLog idle{.api = api}, late{.api = api};
    AvahiTimeout *off = api->timeout_new(api, nullptr, &TimeoutLog::callback, &idle);
    const timeval soon = in(20);
    AvahiTimeout *disarmed = api->timeout_new(api, &soon, &TimeoutLog::callback, &idle);
    api->timeout_update(disarmed, nullptr);

    timeval past{};
    gettimeofday(&past, nullptr);
    past.tv_sec -= 10;
    AvahiTimeout *overdue = api->timeout_new(api, &past, &TimeoutLog::callback, &late);

    ASSERT_TRUE(spinUntil([&] { return late.calls == 1; }, 1000));
    // Longer than the 20 ms that disarmed was first set to, so a deadline that survived the update
    // would show.
    spinFor(60);
    EXPECT_EQ(idle.calls, 0);
    for (AvahiTimeout *t : {off, disarmed, overdue})
        api->timeout_free(t);
}

TEST_F(AvahiQtPollTest, DestroyingTheAdapterReleasesWhatWasNeverFreed) {
    // Run under AddressSanitizer this shows no leak and no use after free.
    auto own = std::make_unique<AvahiQtPoll>();
    const AvahiPoll *a = own->api();
    SocketPair s;
    TimeoutLog tl{.api = a};
    WatchLog wl{.api = a};
    // Ten seconds ahead, so the timeout is still armed when the adapter is destroyed.
    const timeval later = in(10000);
    a->timeout_new(a, &later, &TimeoutLog::callback, &tl);
    a->watch_new(a, s.fd[1], AVAHI_WATCH_IN, &WatchLog::callback, &wl);
    AvahiWatch *freed = a->watch_new(a, s.fd[0], AVAHI_WATCH_OUT, &WatchLog::callback, &wl);
    // No loop runs between this and the reset, so the adapter is destroyed holding an armed
    // timeout, a live watch and a freed watch not yet deleted.
    a->watch_free(freed);
    own.reset();
    // Gives events still queued for the destroyed adapter a chance to run and do harm.
    spinFor(20);
    EXPECT_TRUE(wl.events.empty());
}

} // namespace
