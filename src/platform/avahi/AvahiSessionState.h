#pragma once

#include <QString>
#include <QtGlobal>
#include <vector>

namespace corvane {

// After the daemon went away, before a new client looks for it: a bus that keeps dropping us
// cannot make the thread spin.
inline constexpr int kAvahiReconnectDelayMs = 200;
// After a client could not be made because the daemon did not answer.
inline constexpr int kAvahiRetryAfterStallMs = 500;
// How often the Avahi thread asks the daemon whether it still answers, while browsing.
inline constexpr int kAvahiProbeIntervalMs = 2000;

// Where the Avahi side of one browse stands, as one value: the client, the browser, and what
// the main thread was last told about the daemon. next() holds every rule of how it changes;
// AvahiSession only carries out the actions and feeds back what happened.
struct AvahiSessionState {
    enum class Phase {
        Idle,          // not started
        Connecting,    // no client: the next reconcile makes one
        Waiting,       // the client waits for the daemon to appear
        Browsing,      // the client and the browser run; Ready was reported
        BrowserFailed, // the client runs, the browser failed; a new daemon gets a new one
        Stalled,       // a call to the daemon took too long: everything goes, a fresh client comes
        Failed,        // the client failed for good
        Ended,         // the browse ended: nothing is made or reported any more
    };
    // Why the main thread was told that the daemon is away; None once it answers again.
    enum class Away { None, NotRunning, NotAnswering };

    Phase phase = Phase::Idle;
    Away away = Away::None;
    int awayError = 0;   // NotRunning: the client's error, which the text names
    quint64 browser = 0; // the newest browser; Ready and the browse reports name it

    // Browse and resolver events count only while browsing.
    bool listening() const { return phase == Phase::Browsing; }
    // A call that stalls now is reported at once by the main thread, which can see it while
    // Avahi's thread cannot; not when the daemon was reported not answering already.
    bool stallNeedsReport() const { return away != Away::NotAnswering; }

    friend bool operator==(const AvahiSessionState &, const AvahiSessionState &) = default;
};

// What happened: a callback, one of the session's timeouts, or what an action's call returned.
struct AvahiSessionInput {
    enum class Kind {
        Start,              // the session's thread is about to run
        End,                // the browse ended (the link is closed)
        ClientChanged,      // the client's state callback (also called inside avahi_client_new)
        Reconcile,          // the reconcile timeout; `client` says what the client says now
        ClientMade,         // MakeClient returned: `client` (None: not made), `slow`, `error`
        BrowserMade,        // MakeBrowser returned: `made`, `slow`, `error` (the client's)
        BrowserFailed,      // the browser reported a failure; `error` (the client's)
        FailedBrowserFreed, // FreeFailedBrowser returned: `slow`
        ProbeDue,           // the probe timeout
        Probed,             // Probe returned: `slow`
        Stalled,            // another call to the daemon (the watch's resolvers) took too long
        StallReported,      // the main thread said that the daemon is not answering
    };
    // What avahi_client_get_state() says, boiled down.
    enum class Client { None, Connecting, Running, Disconnected, Failure };

    Kind kind = Kind::Start;
    Client client = Client::None;
    bool made = false;
    bool slow = false;
    int error = 0; // an Avahi error code

    static AvahiSessionInput of(Kind kind) { return {kind}; }
    static AvahiSessionInput reconcile(Client client, int error = 0) {
        return {Kind::Reconcile, client, false, false, error};
    }
    static AvahiSessionInput clientMade(Client client, bool slow, int error = 0) {
        return {Kind::ClientMade, client, client != Client::None, slow, error};
    }
    static AvahiSessionInput browserMade(bool made, bool slow, int error = 0) {
        return {Kind::BrowserMade, Client::Running, made, slow, error};
    }
    static AvahiSessionInput browserFailed(int error) {
        return {Kind::BrowserFailed, Client::Running, false, false, error};
    }
    static AvahiSessionInput returned(Kind kind, bool slow) {
        return {kind, Client::None, false, slow, 0};
    }

    friend bool operator==(const AvahiSessionInput &, const AvahiSessionInput &) = default;
};

struct AvahiSessionAction {
    enum class Kind {
        MakeClient,         // answered with ClientMade
        MakeBrowser,        // answered with BrowserMade
        Probe,              // an entry group made and freed at once; answered with Probed
        FreeFailedBrowser,  // answered with FailedBrowserFreed
        DropBrowser,        // the watch and the browser go; the client is not connected, so
                            // this asks the daemon nothing
        FreeAll,            // the probe and the watch stop; the watch, browser and client go
        ReportReady,        // Ready, naming the state's browser
        ReportAway,         // Away, with avahiAwayText() of the state
        ReportNoBus,        // Failed: the system bus cannot be reached; `value` is the error
        ReportClientFailed, // Failed: the client failed; `value` is the error
        ReportBrowseFailed, // Failed: browsing failed; `value` is the error
        ReconcileIn,        // the reconcile timeout, in `value` ms
        ProbeIn,            // the probe timeout, in `value` ms
        StopProbe,
    };
    Kind kind = Kind::MakeClient;
    int value = 0;

    friend bool operator==(const AvahiSessionAction &, const AvahiSessionAction &) = default;
};

struct AvahiSessionStep {
    AvahiSessionState state;
    // In order. An action answered with an input comes last; inputs from Avahi's callbacks
    // yield none that makes or frees anything (Avahi forbids that inside its callbacks).
    std::vector<AvahiSessionAction> actions;
};

// The rules: the state after `input`, and what to do. Pure.
AvahiSessionStep next(const AvahiSessionState &state, const AvahiSessionInput &input);

// The readable texts of the reports.
QString avahiAwayText(AvahiSessionState::Away away, int error);
QString avahiFailureText(const AvahiSessionAction &report, const QString &typeName);

} // namespace corvane
