#include "platform/avahi/AvahiSessionState.h"

#include <avahi-common/error.h>

using namespace Qt::StringLiterals;

namespace corvane {
namespace {

using State = AvahiSessionState;
using Phase = State::Phase;
using Away = State::Away;
using Input = AvahiSessionInput;
using Client = Input::Client;
using Action = AvahiSessionAction;
using Do = Action::Kind;

// Builds one step from the state before it.
class Step {
public:
    explicit Step(const State &s)
        : m_step{s, {}} {}

    State &state() { return m_step.state; }
    void add(Do kind, int value = 0) { m_step.actions.push_back({kind, value}); }

    // The main thread hears of the daemon being away only when what it would hear is new.
    void away(Away why, int error) {
        State &s = m_step.state;
        if (s.away == why && s.awayError == error)
            return;
        s.away = why;
        s.awayError = error;
        add(Do::ReportAway);
    }

    // The daemon did not answer in time. The client may be left waiting for answers that never
    // come, so it goes, and a fresh one is made: at once, or after a pause when there is none.
    void stalled(bool holdsClient) {
        m_step.state.phase = Phase::Stalled;
        away(Away::NotAnswering, 0);
        add(Do::StopProbe);
        add(Do::ReconcileIn, holdsClient ? 0 : kAvahiRetryAfterStallMs);
    }

    AvahiSessionStep take() { return std::move(m_step); }

private:
    AvahiSessionStep m_step;
};

// A running client needs a browser, unless it has one.
void clientRuns(Step &step) {
    switch (step.state().phase) {
    case Phase::Browsing:
        return;
    case Phase::BrowserFailed:
        // It stays failed until the daemon comes back; the failed one goes now.
        step.add(Do::FreeFailedBrowser);
        return;
    default:
        step.add(Do::MakeBrowser);
        return;
    }
}

// Brings the client and the browser in line with what the client says. Runs from the
// session's own timeout, never inside an Avahi callback, so it may make and free them.
void reconcile(Step &step, Client client, int error) {
    State &s = step.state();
    if (s.phase == Phase::Stalled) {
        // A stalled client goes, whatever it says now.
        step.add(Do::FreeAll);
        s.phase = Phase::Connecting;
        client = Client::None;
    }
    switch (client) {
    case Client::None:
        s.phase = Phase::Connecting;
        step.add(Do::MakeClient);
        return;
    case Client::Disconnected:
        // The daemon went away. A new client waits until it is back.
        step.add(Do::FreeAll);
        s.phase = Phase::Connecting;
        step.away(Away::NotRunning, error);
        step.add(Do::ReconcileIn, kAvahiReconnectDelayMs);
        return;
    case Client::Failure:
        step.add(Do::FreeAll);
        s.phase = Phase::Failed;
        step.add(Do::ReportClientFailed, error);
        return;
    case Client::Connecting:
        step.add(Do::DropBrowser);
        step.add(Do::StopProbe);
        s.phase = Phase::Waiting;
        step.away(Away::NotRunning, error == AVAHI_OK ? AVAHI_ERR_NO_DAEMON : error);
        return;
    case Client::Running:
        clientRuns(step);
        return;
    }
}

// What avahi_client_new returned.
void clientMade(Step &step, const Input &made) {
    if (made.client == Client::None) {
        if (made.slow || made.error == AVAHI_ERR_TIMEOUT) {
            step.stalled(false);
        } else {
            step.state().phase = Phase::Failed;
            step.add(Do::ReportNoBus, made.error);
        }
    } else if (made.slow && made.client == Client::Connecting) {
        // A client whose first calls timed out waits for a new daemon that never comes, as the
        // stalled one still owns its name.
        step.stalled(true);
    } else {
        reconcile(step, made.client, made.error);
    }
}

// What avahi_service_browser_new returned. Either way the main thread hears something other
// than Away: the daemon answered.
void browserMade(Step &step, const Input &made) {
    State &s = step.state();
    if (made.slow) {
        step.stalled(true);
        return;
    }
    s.away = Away::None;
    s.awayError = 0;
    if (!made.made) {
        s.phase = Phase::BrowserFailed;
        step.add(Do::ReportBrowseFailed, made.error);
        return;
    }
    s.phase = Phase::Browsing;
    ++s.browser;
    step.add(Do::ReportReady);
    step.add(Do::ProbeIn, kAvahiProbeIntervalMs);
}

} // namespace

AvahiSessionStep next(const AvahiSessionState &state, const AvahiSessionInput &input) {
    Step step(state);
    State &s = step.state();
    if (input.kind == Input::Kind::End) {
        s.phase = Phase::Ended;
        return step.take();
    }
    // Not started, ended, or failed for good: nothing happens any more.
    if (s.phase == Phase::Ended || s.phase == Phase::Failed ||
        (s.phase == Phase::Idle && input.kind != Input::Kind::Start))
        return step.take();

    switch (input.kind) {
    case Input::Kind::Start:
        if (s.phase == Phase::Idle) {
            s.phase = Phase::Connecting;
            step.add(Do::ReconcileIn, 0);
        }
        break;
    case Input::Kind::End:
        break;
    case Input::Kind::ClientChanged:
        // Only note that there is work: this may run inside avahi_client_new.
        step.add(Do::ReconcileIn, 0);
        break;
    case Input::Kind::Reconcile:
        reconcile(step, input.client, input.error);
        break;
    case Input::Kind::ClientMade:
        clientMade(step, input);
        break;
    case Input::Kind::BrowserMade:
        browserMade(step, input);
        break;
    case Input::Kind::BrowserFailed:
        // From inside the browser's callback: the browser is freed at the next reconcile.
        if (s.phase == Phase::Browsing) {
            s.phase = Phase::BrowserFailed;
            step.add(Do::ReportBrowseFailed, input.error);
            step.add(Do::ReconcileIn, 0);
        }
        break;
    case Input::Kind::FailedBrowserFreed:
    case Input::Kind::Probed:
        if (input.slow)
            step.stalled(true);
        else if (input.kind == Input::Kind::Probed && s.phase == Phase::Browsing)
            step.add(Do::ProbeIn, kAvahiProbeIntervalMs);
        break;
    case Input::Kind::ProbeDue:
        if (s.phase == Phase::Browsing)
            step.add(Do::Probe);
        break;
    case Input::Kind::Stalled:
        step.stalled(true);
        break;
    case Input::Kind::StallReported:
        s.away = Away::NotAnswering;
        s.awayError = 0;
        break;
    }
    return step.take();
}

QString avahiAwayText(AvahiSessionState::Away away, int error) {
    switch (away) {
    case Away::None:
        break;
    case Away::NotRunning:
        return u"avahi-daemon is not running (%1); browsing resumes when it is back"_s.arg(
            QString::fromUtf8(avahi_strerror(error)));
    case Away::NotAnswering:
        return u"avahi-daemon is not answering; browsing resumes when it answers again"_s;
    }
    return {};
}

QString avahiFailureText(const AvahiSessionAction &report, const QString &typeName) {
    const QString why = QString::fromUtf8(avahi_strerror(report.value));
    switch (report.kind) {
    case Do::ReportNoBus:
        return u"Cannot reach avahi-daemon over the D-Bus system bus: %1"_s.arg(why);
    case Do::ReportClientFailed:
        return u"avahi-daemon client failed: %1"_s.arg(why);
    case Do::ReportBrowseFailed:
        return u"Browsing for %1 failed: %2"_s.arg(typeName, why);
    default:
        return {};
    }
}

} // namespace corvane
