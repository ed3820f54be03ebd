// The rules of the Avahi side of a browse: what the session does and reports after each thing
// that happens to its client and browser. Pure; the end-to-end tests run them against a real
// daemon.

#include "platform/avahi/AvahiSessionState.h"

#include <algorithm>
#include <avahi-common/error.h>
#include <gtest/gtest.h>
#include <ostream>
#include <sstream>

using namespace Qt::StringLiterals;

namespace corvane {

// Readable failures.
void PrintTo(const AvahiSessionAction &a, std::ostream *out) {
    // The names are looked up by the numeric value of the kind, so they must stand in the order in
    // which the enum declares its kinds. A kind added to the enum needs its name at the same
    // position, or failures would print the wrong action or read past the end of the array.
    static const char *const names[] = {"MakeClient",
                                        "MakeBrowser",
                                        "Probe",
                                        "FreeFailedBrowser",
                                        "DropBrowser",
                                        "FreeAll",
                                        "ReportReady",
                                        "ReportAway",
                                        "ReportNoBus",
                                        "ReportClientFailed",
                                        "ReportBrowseFailed",
                                        "ReconcileIn",
                                        "ProbeIn",
                                        "StopProbe"};
    *out << names[static_cast<int>(a.kind)];
    // Zero is left out, so a ReconcileIn without delay prints as the bare name, while a failure
    // report prints its error code in brackets after it.
    if (a.value != 0)
        *out << '(' << a.value << ')';
}

// GoogleTest finds this by argument-dependent lookup, which is why it has to be in the namespace
// of the type it prints. The rules test also calls it directly to describe the state it started
// from.
void PrintTo(const AvahiSessionState &s, std::ostream *out) {
    // Indexed by phase, so the order must follow the enum. Ended has to stay the last phase,
    // because everyState() counts up to it.
    static const char *const phases[] = {"Idle",          "Connecting", "Waiting", "Browsing",
                                         "BrowserFailed", "Stalled",    "Failed",  "Ended"};
    // Indexed by the away value, in the order of the enum, like the phases above.
    static const char *const aways[] = {"None", "NotRunning", "NotAnswering"};
    *out << '{' << phases[static_cast<int>(s.phase)] << ", away " << aways[static_cast<int>(s.away)]
         << ' ' << s.awayError << ", browser " << s.browser << '}';
}

} // namespace corvane

namespace {

using corvane::AvahiSessionAction;
using corvane::AvahiSessionInput;
using corvane::AvahiSessionState;
using State = AvahiSessionState;
using Phase = State::Phase;
using Away = State::Away;
using Input = AvahiSessionInput;
using In = Input::Kind;
using Client = Input::Client;
using Do = AvahiSessionAction::Kind;
using Actions = std::vector<AvahiSessionAction>;

// The error kept in the state while the client waits for a daemon. It is there even when the
// client was made with AVAHI_OK and merely came back as still connecting.
constexpr int kNoDaemon = AVAHI_ERR_NO_DAEMON;
// Comes with a disconnected client and is kept as the away error. As it differs from kNoDaemon,
// moving from one to the other counts as news and is reported again.
constexpr int kGone = AVAHI_ERR_DISCONNECTED;
// With no client made, this error ends the session for good, whereas AVAHI_ERR_TIMEOUT in the same
// place is treated as a stall and tried again.
constexpr int kNoBus = AVAHI_ERR_DBUS_ERROR;
// Serves as the sample error wherever a test checks that the code from the input reaches the value
// of the report unchanged.
constexpr int kNoMemory = AVAHI_ERR_NO_MEMORY;

// The browser number defaults to 3 rather than 0, so that a step that makes a browser shows as 4,
// and a step that wrongly reset or raised the number would fail the comparison of states.
State at(Phase phase, Away away = Away::None, int awayError = 0, quint64 browser = 3) {
    return {phase, away, awayError, browser};
}

// What the value means depends on the kind: a delay in milliseconds for ReconcileIn and ProbeIn,
// an Avahi error code for the failure reports. Kinds that need neither keep 0.
AvahiSessionAction act(Do kind, int value = 0) {
    return {kind, value};
}

const Input kStart = Input::of(In::Start);
const Input kEnd = Input::of(In::End);
// Carries no client state. The session answers it with an immediate ReconcileIn, and the state of
// the client arrives with that reconcile.
const Input kClientChanged = Input::of(In::ClientChanged);
const Input kProbeDue = Input::of(In::ProbeDue);
// A stall noticed outside a probe, for example by a slow resolver. It moves a browsing session to
// Stalled, just as a slow probe does.
const Input kStalled = Input::of(In::Stalled);
// Says that the main thread has already announced the stall. It changes the away value alone and
// leaves the phase at Browsing, so that the stall that follows starts afresh without a second
// ReportAway.
const Input kStallReported = Input::of(In::StallReported);
// The answer to a Probe action. A quick one schedules the next probe, a slow one is a stall.
Input probed(bool slow) {
    return Input::returned(In::Probed, slow);
}
// The answer to FreeFailedBrowser. Freeing also talks to the daemon, so a slow return counts as a
// stall, while a quick one changes nothing.
Input freed(bool slow) {
    return Input::returned(In::FailedBrowserFreed, slow);
}

// What a stall does: the main thread hears that the daemon is not answering (once), and the
// client goes at the next reconcile.
const Actions kStallWithClient{act(Do::ReportAway), act(Do::StopProbe), act(Do::ReconcileIn, 0)};

// One step of the state machine, independent of the other cases. The name becomes part of the test
// name, so it must be unique within its suite and a valid identifier.
struct TransitionCase {
    const char *name;
    State before;
    Input input;
    // Compared as a whole, including the away error and the browser number, not just the phase.
    State after;
    // Compared in order as well as content. An empty list demands that the step asks for nothing
    // at all.
    Actions actions;
};

// Without this, GoogleTest would dump the bytes of the parameter, as the struct has no stream
// operator.
void PrintTo(const TransitionCase &c, std::ostream *out) {
    *out << c.name;
}

class AvahiSessionTransitionTest : public ::testing::TestWithParam<TransitionCase> {};

// Runs next() once on a state built by hand, so a case can begin in the middle of a session
// without replaying how it got there.
TEST_P(AvahiSessionTransitionTest, FollowsTheRule) {
    const auto &c = GetParam();
    const auto step = next(c.before, c.input);
    // Both checks are EXPECT rather than ASSERT, so a wrong state does not hide a wrong list of
    // actions.
    EXPECT_EQ(step.state, c.after);
    EXPECT_EQ(step.actions, c.actions);
}

// Browsing with browser 3 and the daemon not away, the usual starting point for the cases below.
const State kBrowsing = at(Phase::Browsing);
// The error is part of the value: the same phase with another away error would compare as
// different, and going there would have to be reported.
const State kNotRunning = at(Phase::Waiting, Away::NotRunning, kNoDaemon);

// Asking for a browser does not change the phase. The session stays Connecting after MakeBrowser
// and becomes Browsing when browserMade reports success, which also raises the browser number from
// 3 to 4 and starts the probe timer. A slow clientMade is accepted if the client runs, because the
// daemon did answer in the end. A browser that could not be made leaves a session that can
// recover, while a missing bus leaves one that cannot.
INSTANTIATE_TEST_SUITE_P(
    Start, AvahiSessionTransitionTest,
    ::testing::Values(
        TransitionCase{"StartConnectsAtOnce",
                       at(Phase::Idle),
                       kStart,
                       at(Phase::Connecting),
                       {act(Do::ReconcileIn, 0)}},
        TransitionCase{
            "StartTwiceChangesNothing", at(Phase::Connecting), kStart, at(Phase::Connecting), {}},
        TransitionCase{"NothingHappensBeforeStart",
                       at(Phase::Idle),
                       Input::reconcile(Client::Running),
                       at(Phase::Idle),
                       {}},
        TransitionCase{"NoClientMakesOne",
                       at(Phase::Connecting),
                       Input::reconcile(Client::None),
                       at(Phase::Connecting),
                       {act(Do::MakeClient)}},
        TransitionCase{"AClientOfARunningDaemonGetsABrowser",
                       at(Phase::Connecting),
                       Input::clientMade(Client::Running, false),
                       at(Phase::Connecting),
                       {act(Do::MakeBrowser)}},
        TransitionCase{"AClientMadeSlowlyThatRunsIsKept",
                       at(Phase::Connecting),
                       Input::clientMade(Client::Running, true),
                       at(Phase::Connecting),
                       {act(Do::MakeBrowser)}},
        TransitionCase{"ANewBrowserIsReadyAndProbed",
                       at(Phase::Connecting),
                       Input::browserMade(true, false),
                       at(Phase::Browsing, Away::None, 0, 4),
                       {act(Do::ReportReady), act(Do::ProbeIn, corvane::kAvahiProbeIntervalMs)}},
        TransitionCase{"ABrowserNotMadeFails",
                       at(Phase::Connecting),
                       Input::browserMade(false, false, kNoMemory),
                       at(Phase::BrowserFailed),
                       {act(Do::ReportBrowseFailed, kNoMemory)}},
        TransitionCase{"NoBusFailsForGood",
                       at(Phase::Connecting),
                       Input::clientMade(Client::None, false, kNoBus),
                       at(Phase::Failed),
                       {act(Do::ReportNoBus, kNoBus)}}),
    [](const auto &c) { return std::string(c.param.name); });

// There are two ways to lose the daemon. A client that is Connecting can wait for the next daemon,
// so it is kept and just the browser and the probe go. A Disconnected client is of no more use, so
// everything is freed and a new attempt follows after kAvahiReconnectDelayMs. Seeing the same
// absence again still repeats DropBrowser and StopProbe, but not ReportAway. When the daemon
// returns, the away value stays until the new browser is made, so ReportReady is what ends it.
INSTANTIATE_TEST_SUITE_P(
    DaemonUpAndDown, AvahiSessionTransitionTest,
    ::testing::Values(
        TransitionCase{"NoDaemonTheClientWaitsAndSaysSo",
                       at(Phase::Connecting),
                       Input::clientMade(Client::Connecting, false, AVAHI_OK),
                       kNotRunning,
                       {act(Do::DropBrowser), act(Do::StopProbe), act(Do::ReportAway)}},
        TransitionCase{"ARunningClientChangesNothing",
                       kBrowsing,
                       Input::reconcile(Client::Running),
                       kBrowsing,
                       {}},
        TransitionCase{"TheClientCallbackOnlyAsksForAReconcile",
                       kBrowsing,
                       kClientChanged,
                       kBrowsing,
                       {act(Do::ReconcileIn, 0)}},
        TransitionCase{"DaemonGoneTheClientWaitsForIt",
                       kBrowsing,
                       Input::reconcile(Client::Connecting, kNoDaemon),
                       kNotRunning,
                       {act(Do::DropBrowser), act(Do::StopProbe), act(Do::ReportAway)}},
        TransitionCase{"DaemonGoneTheClientIsDisconnected",
                       kBrowsing,
                       Input::reconcile(Client::Disconnected, kGone),
                       at(Phase::Connecting, Away::NotRunning, kGone),
                       {act(Do::FreeAll), act(Do::ReportAway),
                        act(Do::ReconcileIn, corvane::kAvahiReconnectDelayMs)}},
        TransitionCase{"StillNoDaemonSaysNothingNew",
                       kNotRunning,
                       Input::reconcile(Client::Connecting, kNoDaemon),
                       kNotRunning,
                       {act(Do::DropBrowser), act(Do::StopProbe)}},
        TransitionCase{"DaemonBackGetsABrowserAndIsAwayUntilItRuns",
                       kNotRunning,
                       Input::reconcile(Client::Running),
                       kNotRunning,
                       {act(Do::MakeBrowser)}},
        TransitionCase{"DaemonBackAndBrowsingIsReadyNotAway",
                       kNotRunning,
                       Input::browserMade(true, false),
                       at(Phase::Browsing, Away::None, 0, 4),
                       {act(Do::ReportReady), act(Do::ProbeIn, corvane::kAvahiProbeIntervalMs)}},
        TransitionCase{"AClientFailureIsForGood",
                       kBrowsing,
                       Input::reconcile(Client::Failure, kNoMemory),
                       at(Phase::Failed),
                       {act(Do::FreeAll), act(Do::ReportClientFailed, kNoMemory)}}),
    [](const auto &c) { return std::string(c.param.name); });

// Probing keeps itself going: ProbeIn leads to kProbeDue, that to Probe, and a quick answer to the
// next ProbeIn. A timer that fires while the session is waiting breaks the chain without harm,
// since the next browser starts it again together with ReportReady.
INSTANTIATE_TEST_SUITE_P(
    Probe, AvahiSessionTransitionTest,
    ::testing::Values(
        TransitionCase{"DueWhileBrowsingProbes", kBrowsing, kProbeDue, kBrowsing, {act(Do::Probe)}},
        TransitionCase{"DueWhileAwayDoesNothing", kNotRunning, kProbeDue, kNotRunning, {}},
        TransitionCase{"AQuickAnswerProbesAgainLater",
                       kBrowsing,
                       probed(false),
                       kBrowsing,
                       {act(Do::ProbeIn, corvane::kAvahiProbeIntervalMs)}}),
    [](const auto &c) { return std::string(c.param.name); });

// A stall keeps 0 as its away error, even when it was recognised by AVAHI_ERR_TIMEOUT, so two
// stalls in a row compare as equal and the second is not news.
const State kStalledAway = at(Phase::Stalled, Away::NotAnswering);

// The delay depends on whether there is a client to get rid of. With one, the reconcile follows at
// once and frees it; without one, the next attempt waits kAvahiRetryAfterStallMs, which keeps a
// silent daemon from being asked in a tight loop. A browser that was made slowly is not counted,
// so its number stays 3. On the reconcile after a stall the client is replaced even if it says it
// is running, and the away value survives that until a browser is made in good time.
INSTANTIATE_TEST_SUITE_P(
    Stall, AvahiSessionTransitionTest,
    ::testing::Values(
        TransitionCase{"ASlowProbe", kBrowsing, probed(true), kStalledAway, kStallWithClient},
        TransitionCase{"ASlowResolver", kBrowsing, kStalled, kStalledAway, kStallWithClient},
        TransitionCase{"ABrowserMadeSlowly", at(Phase::Connecting), Input::browserMade(true, true),
                       kStalledAway, kStallWithClient},
        TransitionCase{"AClientMadeSlowlyThatWaitsForNoDaemon", at(Phase::Connecting),
                       Input::clientMade(Client::Connecting, true), kStalledAway, kStallWithClient},
        TransitionCase{"NoClientAfterAStallRetriesAfterAPause",
                       at(Phase::Connecting),
                       Input::clientMade(Client::None, true),
                       kStalledAway,
                       {act(Do::ReportAway), act(Do::StopProbe),
                        act(Do::ReconcileIn, corvane::kAvahiRetryAfterStallMs)}},
        TransitionCase{"NoClientAfterADBusTimeoutToo",
                       at(Phase::Connecting),
                       Input::clientMade(Client::None, false, AVAHI_ERR_TIMEOUT),
                       kStalledAway,
                       {act(Do::ReportAway), act(Do::StopProbe),
                        act(Do::ReconcileIn, corvane::kAvahiRetryAfterStallMs)}},
        TransitionCase{"NotRunningThenNotAnsweringIsNews", kNotRunning,
                       Input::browserMade(true, true), kStalledAway, kStallWithClient},
        TransitionCase{"ReportedByTheMainThreadIsNotReportedAgain",
                       kBrowsing,
                       kStallReported,
                       at(Phase::Browsing, Away::NotAnswering),
                       {}},
        TransitionCase{"AStallAlreadyReportedOnlyStartsAfresh",
                       at(Phase::Browsing, Away::NotAnswering),
                       probed(true),
                       kStalledAway,
                       {act(Do::StopProbe), act(Do::ReconcileIn, 0)}},
        TransitionCase{"TheStalledClientGoesWhateverItSays",
                       kStalledAway,
                       Input::reconcile(Client::Running),
                       at(Phase::Connecting, Away::NotAnswering),
                       {act(Do::FreeAll), act(Do::MakeClient)}},
        TransitionCase{
            "StillNotAnsweringIsNotReportedAgain",
            at(Phase::Connecting, Away::NotAnswering),
            Input::clientMade(Client::None, true),
            kStalledAway,
            {act(Do::StopProbe), act(Do::ReconcileIn, corvane::kAvahiRetryAfterStallMs)}},
        TransitionCase{"AnsweringAgainIsReady",
                       at(Phase::Connecting, Away::NotAnswering),
                       Input::browserMade(true, false),
                       at(Phase::Browsing, Away::None, 0, 4),
                       {act(Do::ReportReady), act(Do::ProbeIn, corvane::kAvahiProbeIntervalMs)}}),
    [](const auto &c) { return std::string(c.param.name); });

// The away value is None here: the browse failed, but the daemon is still taken to be running.
const State kBrowserFailed = at(Phase::BrowserFailed);

// The failure is reported at once, but the browser is freed on a later reconcile, because the
// failure arrives inside the browser's own callback. The phase does not record that the browser
// has been freed, so a further reconcile with a running client asks for FreeFailedBrowser again.
// No new browser is made while the same daemon runs; a daemon that goes away, or a slow free,
// leads out of this phase.
INSTANTIATE_TEST_SUITE_P(
    BrowserFailure, AvahiSessionTransitionTest,
    ::testing::Values(
        TransitionCase{"IsReportedAndTheBrowserFreedLater",
                       kBrowsing,
                       Input::browserFailed(kNoMemory),
                       kBrowserFailed,
                       {act(Do::ReportBrowseFailed, kNoMemory), act(Do::ReconcileIn, 0)}},
        TransitionCase{
            "IsReportedOnce", kBrowserFailed, Input::browserFailed(kNoMemory), kBrowserFailed, {}},
        TransitionCase{"TheFailedBrowserGoesWhileTheClientRuns",
                       kBrowserFailed,
                       Input::reconcile(Client::Running),
                       kBrowserFailed,
                       {act(Do::FreeFailedBrowser)}},
        TransitionCase{"FreedQuickly", kBrowserFailed, freed(false), kBrowserFailed, {}},
        TransitionCase{"FreedSlowlyIsAStall", kBrowserFailed, freed(true), kStalledAway,
                       kStallWithClient},
        TransitionCase{"TheDaemonGoneItWaitsForANewOne",
                       kBrowserFailed,
                       Input::reconcile(Client::Connecting, kNoDaemon),
                       kNotRunning,
                       {act(Do::DropBrowser), act(Do::StopProbe), act(Do::ReportAway)}}),
    [](const auto &c) { return std::string(c.param.name); });

// End gives an empty list, so freeing the client and the browser is not something the session asks
// for at that point. A call may still be under way when the end comes, and its answer must then be
// ignored: a clientMade with a running client would otherwise lead to MakeBrowser.
INSTANTIATE_TEST_SUITE_P(
    EndAndFailure, AvahiSessionTransitionTest,
    ::testing::Values(
        TransitionCase{"EndStopsBrowsing", kBrowsing, kEnd, at(Phase::Ended), {}},
        TransitionCase{"EndBeforeStart", at(Phase::Idle), kEnd, at(Phase::Ended), {}},
        TransitionCase{
            "EndedIgnoresTheClient", at(Phase::Ended), kClientChanged, at(Phase::Ended), {}},
        TransitionCase{"EndedIgnoresWhatACallReturns",
                       at(Phase::Ended),
                       Input::clientMade(Client::Running, false),
                       at(Phase::Ended),
                       {}},
        TransitionCase{"FailedForGoodIgnoresTheClient",
                       at(Phase::Failed),
                       kClientChanged,
                       at(Phase::Failed),
                       {}},
        TransitionCase{"FailedForGoodMakesNothing",
                       at(Phase::Failed),
                       Input::reconcile(Client::None),
                       at(Phase::Failed),
                       {}}),
    [](const auto &c) { return std::string(c.param.name); });

// Whole stories from the start: each input, the phase after it and what it leads to.
struct Turn {
    Input input;
    // The away value is not compared in a story, but it shows in the actions: a wrong one would
    // add or drop a ReportAway in a later turn.
    Phase phase;
    // Also lets the reader check that the input of the next turn is a possible answer to these
    // actions.
    Actions actions;
};

// A run of steps from the default state, each starting where the one before ended, which catches
// errors that single steps with hand-made states cannot show.
struct StoryCase {
    const char *name;
    std::vector<Turn> turns;
    // Counts the browsers that were made successfully, starting from 0: a story that never gets
    // one ends at 0, one that loses its first and makes another ends at 2.
    quint64 browser; // the browser Ready names at the end
};

void PrintTo(const StoryCase &c, std::ostream *out) {
    *out << c.name;
}

class AvahiSessionStoryTest : public ::testing::TestWithParam<StoryCase> {};

TEST_P(AvahiSessionStoryTest, RunsAsExpected) {
    // The stories rely on the default state being Idle with browser number 0, since their first
    // input is kStart and must lead to Connecting.
    State s;
    int i = 0;
    for (const auto &turn : GetParam().turns) {
        // The state goes in and a new one comes back, so s still holds the state before this turn
        // until it is assigned below.
        const auto step = next(s, turn.input);
        EXPECT_EQ(step.state.phase, turn.phase) << "turn " << i;
        EXPECT_EQ(step.actions, turn.actions) << "turn " << i;
        // Carries the whole state on, including the away value and its error, which decide whether
        // a later absence is news.
        s = step.state;
        ++i;
    }
    // Checked once after the last turn, as the number must survive stalls, waiting and
    // reconnecting without being reset.
    EXPECT_EQ(s.browser, GetParam().browser);
}

// What follows a browser made in good time, whether it is the first one or comes after the daemon
// was away.
const Actions kReady{act(Do::ReportReady), act(Do::ProbeIn, corvane::kAvahiProbeIntervalMs)};

// Started with the daemon running: browsing.
std::vector<Turn> browsing(std::vector<Turn> then) {
    // The client callback comes between MakeClient and clientMade because Avahi already calls it
    // while the client is being created. Its ReconcileIn is therefore still to come once the
    // session is browsing, and DaemonUpAtStart begins its own part with that reconcile, which must
    // change nothing.
    std::vector<Turn> turns{
        {kStart, Phase::Connecting, {act(Do::ReconcileIn, 0)}},
        {Input::reconcile(Client::None), Phase::Connecting, {act(Do::MakeClient)}},
        {kClientChanged, Phase::Connecting, {act(Do::ReconcileIn, 0)}},
        {Input::clientMade(Client::Running, false), Phase::Connecting, {act(Do::MakeBrowser)}},
        {Input::browserMade(true, false), Phase::Browsing, kReady},
    };
    // The opening takes turns 0 to 4, so the first turn a story passes in is reported as turn 5
    // when it fails.
    turns.insert(turns.end(), then.begin(), then.end());
    return turns;
}

// In DaemonRestarted the away report comes twice, first with kGone when the client is
// disconnected, then with kNoDaemon when the new client has to wait, because the error changed. In
// DaemonStoppedWhileBrowsing it does not come at all: kStallReported has set the away value before
// the slow probe returns, and the second stall, from the slow client, finds it still set. In
// DaemonStoppedBeforeStart nobody has announced the stall, so the first one is reported and the
// second is not.
INSTANTIATE_TEST_SUITE_P(
    Stories, AvahiSessionStoryTest,
    ::testing::Values(
        StoryCase{"DaemonUpAtStart",
                  browsing({
                      {Input::reconcile(Client::Running), Phase::Browsing, {}},
                      {kProbeDue, Phase::Browsing, {act(Do::Probe)}},
                      {probed(false),
                       Phase::Browsing,
                       {act(Do::ProbeIn, corvane::kAvahiProbeIntervalMs)}},
                  }),
                  1},
        StoryCase{"DaemonRestarted",
                  browsing({
                      {Input::reconcile(Client::Disconnected, kGone),
                       Phase::Connecting,
                       {act(Do::FreeAll), act(Do::ReportAway),
                        act(Do::ReconcileIn, corvane::kAvahiReconnectDelayMs)}},
                      {Input::reconcile(Client::None), Phase::Connecting, {act(Do::MakeClient)}},
                      {Input::clientMade(Client::Connecting, false, AVAHI_OK),
                       Phase::Waiting,
                       {act(Do::DropBrowser), act(Do::StopProbe), act(Do::ReportAway)}},
                      {kProbeDue, Phase::Waiting, {}},
                      {Input::reconcile(Client::Running), Phase::Waiting, {act(Do::MakeBrowser)}},
                      {Input::browserMade(true, false), Phase::Browsing, kReady},
                  }),
                  2},
        StoryCase{"NoDaemonAtStartThenItAppears",
                  {
                      {kStart, Phase::Connecting, {act(Do::ReconcileIn, 0)}},
                      {Input::reconcile(Client::None), Phase::Connecting, {act(Do::MakeClient)}},
                      {Input::clientMade(Client::Connecting, false, AVAHI_OK),
                       Phase::Waiting,
                       {act(Do::DropBrowser), act(Do::StopProbe), act(Do::ReportAway)}},
                      {Input::reconcile(Client::Running), Phase::Waiting, {act(Do::MakeBrowser)}},
                      {Input::browserMade(true, false), Phase::Browsing, kReady},
                  },
                  1},
        // Stopped with SIGSTOP while browsing: the probe stalls, the main thread reports it, and
        // the session starts afresh until the daemon answers again.
        StoryCase{"DaemonStoppedWhileBrowsing",
                  browsing({
                      {kProbeDue, Phase::Browsing, {act(Do::Probe)}},
                      {kStallReported, Phase::Browsing, {}},
                      {probed(true), Phase::Stalled, {act(Do::StopProbe), act(Do::ReconcileIn, 0)}},
                      {Input::reconcile(Client::Running),
                       Phase::Connecting,
                       {act(Do::FreeAll), act(Do::MakeClient)}},
                      {Input::clientMade(Client::Connecting, true),
                       Phase::Stalled,
                       {act(Do::StopProbe), act(Do::ReconcileIn, 0)}},
                      {Input::reconcile(Client::Connecting),
                       Phase::Connecting,
                       {act(Do::FreeAll), act(Do::MakeClient)}},
                      {Input::clientMade(Client::Running, false),
                       Phase::Connecting,
                       {act(Do::MakeBrowser)}},
                      {Input::browserMade(true, false), Phase::Browsing, kReady},
                  }),
                  2},
        StoryCase{
            "DaemonStoppedBeforeStart",
            {
                {kStart, Phase::Connecting, {act(Do::ReconcileIn, 0)}},
                {Input::reconcile(Client::None), Phase::Connecting, {act(Do::MakeClient)}},
                {Input::clientMade(Client::None, true),
                 Phase::Stalled,
                 {act(Do::ReportAway), act(Do::StopProbe),
                  act(Do::ReconcileIn, corvane::kAvahiRetryAfterStallMs)}},
                {Input::reconcile(Client::None),
                 Phase::Connecting,
                 {act(Do::FreeAll), act(Do::MakeClient)}},
                {Input::clientMade(Client::None, true),
                 Phase::Stalled,
                 {act(Do::StopProbe), act(Do::ReconcileIn, corvane::kAvahiRetryAfterStallMs)}},
                {Input::reconcile(Client::None),
                 Phase::Connecting,
                 {act(Do::FreeAll), act(Do::MakeClient)}},
                {Input::clientMade(Client::Running, false),
                 Phase::Connecting,
                 {act(Do::MakeBrowser)}},
                {Input::browserMade(true, false), Phase::Browsing, kReady},
            },
            1},
        StoryCase{"BrowserFailedThenANewDaemon",
                  browsing({
                      {Input::browserFailed(kNoMemory),
                       Phase::BrowserFailed,
                       {act(Do::ReportBrowseFailed, kNoMemory), act(Do::ReconcileIn, 0)}},
                      {Input::reconcile(Client::Running),
                       Phase::BrowserFailed,
                       {act(Do::FreeFailedBrowser)}},
                      {freed(false), Phase::BrowserFailed, {}},
                      {Input::reconcile(Client::Running),
                       Phase::BrowserFailed,
                       {act(Do::FreeFailedBrowser)}},
                      {freed(false), Phase::BrowserFailed, {}},
                      {Input::reconcile(Client::Connecting, kNoDaemon),
                       Phase::Waiting,
                       {act(Do::DropBrowser), act(Do::StopProbe), act(Do::ReportAway)}},
                      {Input::reconcile(Client::Running), Phase::Waiting, {act(Do::MakeBrowser)}},
                      {Input::browserMade(true, false), Phase::Browsing, kReady},
                  }),
                  2},
        StoryCase{"NoBusAtAll",
                  {
                      {kStart, Phase::Connecting, {act(Do::ReconcileIn, 0)}},
                      {Input::reconcile(Client::None), Phase::Connecting, {act(Do::MakeClient)}},
                      {Input::clientMade(Client::None, false, kNoBus),
                       Phase::Failed,
                       {act(Do::ReportNoBus, kNoBus)}},
                      {Input::reconcile(Client::None), Phase::Failed, {}},
                  },
                  0},
        StoryCase{"CancelledWhileTheClientIsMade",
                  {
                      {kStart, Phase::Connecting, {act(Do::ReconcileIn, 0)}},
                      {Input::reconcile(Client::None), Phase::Connecting, {act(Do::MakeClient)}},
                      {kEnd, Phase::Ended, {}},
                      {Input::clientMade(Client::Running, false), Phase::Ended, {}},
                      {Input::reconcile(Client::Running), Phase::Ended, {}},
                  },
                  0}),
    [](const auto &c) { return std::string(c.param.name); });

// Rules that hold in every state, for every input.
std::vector<State> everyState() {
    // Combines each of the 8 phases with each of the 3 away values, 24 states in all. Some of
    // them, such as Idle while not answering, need not occur in a real session; the rules have to
    // hold there too.
    std::vector<State> states;
    // The loop runs up to Ended, so a phase declared after it would be left out of the check.
    for (int p = 0; p <= static_cast<int>(Phase::Ended); ++p)
        for (const Away away : {Away::None, Away::NotRunning, Away::NotAnswering})
            states.push_back(
                at(static_cast<Phase>(p), away, away == Away::NotRunning ? kNoDaemon : 0));
    return states;
}

// Gives 30 inputs: 11 listed here, 15 from the five client states and 4 from browserMade. With the
// 24 states that makes 720 steps to check.
std::vector<Input> everyInput() {
    std::vector<Input> inputs{kStart,
                              kEnd,
                              kClientChanged,
                              kProbeDue,
                              kStalled,
                              kStallReported,
                              probed(false),
                              probed(true),
                              freed(false),
                              freed(true),
                              Input::browserFailed(kNoMemory)};
    for (const Client c : {Client::None, Client::Connecting, Client::Running, Client::Disconnected,
                           Client::Failure}) {
        // The error is passed with a running client as well, where it must have no influence on
        // the rules.
        inputs.push_back(Input::reconcile(c, c == Client::Disconnected ? kGone : kNoDaemon));
        // A missing client comes with kNoBus in both the quick and the slow form, so the boundary
        // between a failure for good and a stall is crossed here too.
        for (const bool slow : {false, true})
            inputs.push_back(Input::clientMade(c, slow, c == Client::None ? kNoBus : 0));
    }
    // The error also accompanies a browser that was made, so that all four combinations of made
    // and slow are tried with one in place.
    for (const bool made : {false, true})
        for (const bool slow : {false, true})
            inputs.push_back(Input::browserMade(made, slow, kNoMemory));
    return inputs;
}

// The four actions that come back as an input: clientMade, browserMade, probed and freed. A new
// kind that reports its result this way has to be added here, or the order rule below would not
// cover it.
bool answered(Do kind) {
    return kind == Do::MakeClient || kind == Do::MakeBrowser || kind == Do::Probe ||
           kind == Do::FreeFailedBrowser;
}

// Tests general rules instead of expected results, so a new phase or input that is added to the
// lists is checked without writing a case for it.
TEST(AvahiSessionRules, HoldInEveryStateForEveryInput) {
    for (const State &before : everyState()) {
        for (const Input &input : everyInput()) {
            // A single step from each state is enough, because the rules speak of the state
            // before, the input and the outcome, not of a history.
            const auto step = next(before, input);
            std::ostringstream where;
            corvane::PrintTo(before, &where);
            where << " input " << static_cast<int>(input.kind) << " client "
                  << static_cast<int>(input.client);
            // Adds the state and the input to the messages of the checks below. The slow flag and
            // the error are not included, so a quick and a slow probe give the same trace.
            SCOPED_TRACE(where.str());
            const auto &actions = step.actions;
            // An action answered with an input comes last, so its answer is the next input.
            for (std::size_t i = 0; i + 1 < actions.size(); ++i)
                EXPECT_FALSE(answered(actions[i].kind));
            // Inside Avahi's callbacks nothing is made or freed.
            if (input.kind == In::ClientChanged || input.kind == In::BrowserFailed) {
                // A failed browser leads to its report and a ReconcileIn, and the freeing is left
                // to that reconcile. An empty list passes as well, as when the failure had already
                // been reported.
                for (const auto &a : actions)
                    EXPECT_TRUE(a.kind == Do::ReconcileIn || a.kind == Do::ReportBrowseFailed);
            }
            // The main thread hears of the daemon being away only when that is news.
            const auto aways = std::count(actions.begin(), actions.end(), act(Do::ReportAway));
            // A change of the error alone counts: going from NotRunning with kNoDaemon to
            // NotRunning with kGone is news, while staying at the same pair or returning to None
            // is not.
            const bool news =
                step.state.away != Away::None &&
                (step.state.away != before.away || step.state.awayError != before.awayError);
            // StallReported changes the away value without a report, because it comes from the
            // main thread, which knows already. Comparing with a count of 1 also rules out the
            // same report twice in one step.
            EXPECT_EQ(aways, news && input.kind != In::StallReported ? 1 : 0);
            // Once ended, or failed for good, nothing more happens.
            if (before.phase == Phase::Ended || before.phase == Phase::Failed ||
                input.kind == In::End) {
                EXPECT_TRUE(actions.empty());
            }
            // Events count exactly while browsing, and a new browser is announced.
            EXPECT_EQ(step.state.listening(), step.state.phase == Phase::Browsing);
            // The number may rise by one in a step, here from 3 to 4, and may neither fall nor
            // skip. ReportReady has to come in the same step, otherwise the main thread would not
            // learn which browser the events now belong to.
            if (step.state.browser != before.browser) {
                EXPECT_EQ(step.state.browser, before.browser + 1);
                EXPECT_NE(std::find(actions.begin(), actions.end(), act(Do::ReportReady)),
                          actions.end());
            }
            // A stall is reported by the main thread unless it was reported already.
            EXPECT_EQ(step.state.stallNeedsReport(), step.state.away != Away::NotAnswering);
        }
    }
}

// The text is compared in full, so any change to the wording shown to the user has to be made here
// as well.
struct TextCase {
    const char *name;
    Away away;
    // Matters for NotRunning, where the text gives the reason in brackets; the text for
    // NotAnswering has none, and its case passes 0.
    int error;
    QString text;
};

class AvahiAwayTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(AvahiAwayTextTest, SaysWhyAndThatBrowsingResumes) {
    EXPECT_EQ(corvane::avahiAwayText(GetParam().away, GetParam().error), GetParam().text);
}

// The words in brackets are Avahi's own description of kNoDaemon, written out here, so this case
// also depends on the wording of the Avahi library.
INSTANTIATE_TEST_SUITE_P(
    Cases, AvahiAwayTextTest,
    ::testing::Values(
        TextCase{"NotRunning", Away::NotRunning, kNoDaemon,
                 u"avahi-daemon is not running (Daemon not running); browsing resumes when it "
                 u"is back"_s},
        TextCase{"NotAnswering", Away::NotAnswering, 0,
                 u"avahi-daemon is not answering; browsing resumes when it answers again"_s}),
    [](const auto &c) { return std::string(c.param.name); });

// The error is the same in all three checks, so the differences between the texts come from the
// kind of the action alone.
TEST(AvahiFailureText, NamesWhatFailedAndWhy) {
    // Asks Avahi for the description instead of spelling it out, so these checks do not depend on
    // how the library words it.
    const QString why = QString::fromUtf8(avahi_strerror(kNoMemory));
    EXPECT_EQ(corvane::avahiFailureText(act(Do::ReportNoBus, kNoMemory), u"_x._tcp"_s),
              u"Cannot reach avahi-daemon over the D-Bus system bus: "_s + why);
    EXPECT_EQ(corvane::avahiFailureText(act(Do::ReportClientFailed, kNoMemory), u"_x._tcp"_s),
              u"avahi-daemon client failed: "_s + why);
    // The service type is passed in all three calls but appears in this text alone, since the
    // other two failures concern the daemon and not one particular browse.
    EXPECT_EQ(corvane::avahiFailureText(act(Do::ReportBrowseFailed, kNoMemory), u"_x._tcp"_s),
              u"Browsing for _x._tcp failed: "_s + why);
}

} // namespace
