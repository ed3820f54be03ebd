#include "platform/avahi/AvahiSession.h"

#include "platform/Clock.h"
#include "platform/Utf8Name.h"

#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

namespace corvane {
namespace {

using Input = AvahiSessionInput;
using Action = AvahiSessionAction;

// Resolver and browse events wait this long for the watch's next step, so that a stream of them
// costs one step, not one each (a step looks at every listed copy).
constexpr int kWatchCoalesceMs = 20;

// How often the network is asked directly which copies are alive: the confirmation pulse.
constexpr std::int64_t kAskPeriodMs = PresenceWatch::Limits{}.pulseMs;
// A newly listed copy is asked about soon (its answer to an earlier query found it unlisted),
// but a crowd arriving together makes one query every couple of seconds, not one each.
constexpr std::int64_t kAskAgainMs = 2000;

// The watch's clock: the steady clock, which the session's timeouts run on too.
std::int64_t nowMs() {
    return steadyNow();
}

PresenceWatch::Key keyOf(AvahiIfIndex interface, AvahiProtocol protocol, const char *name,
                         const char *type, const char *domain) {
    return {interface, protocol, utf8Name(name), QString::fromUtf8(type),
            QString::fromUtf8(domain)};
}

void ignoreGroupState(AvahiEntryGroup *, AvahiEntryGroupState, void *) {}

} // namespace

void AvahiSession::ClientDeleter::operator()(AvahiClient *c) const {
    avahi_client_free(c);
}

void AvahiSession::BrowserDeleter::operator()(::AvahiServiceBrowser *b) const {
    avahi_service_browser_free(b);
}

void AvahiSession::ResolverDeleter::operator()(AvahiServiceResolver *r) const {
    avahi_service_resolver_free(r);
}

AvahiSession::AvahiSession(const QString &type, std::shared_ptr<AvahiLink> link)
    : m_typeName(type)
    , m_type(type.toUtf8())
    , m_link(std::move(link))
    , m_poll(avahi_threaded_poll_new()) {
    if (!m_poll)
        return;
    m_api = avahi_threaded_poll_get(m_poll);
    m_reconcileTimeout = std::make_unique<SteadyTimeout>(m_api, &onReconcile, this);
    m_probeTimeout = std::make_unique<SteadyTimeout>(m_api, &onProbe, this);
    m_watchTimeout = std::make_unique<SteadyTimeout>(m_api, &onWatch, this);
    m_querier = std::make_unique<InstanceQuerier>(
        m_api, m_type + ".local", [this](const QSet<QString> &names) {
            if (m_state.listening() && !m_link->isClosed())
                m_presence.heard(names, nowMs());
        });
}

AvahiSession::~AvahiSession() {
    if (!m_poll)
        return;
    if (m_started)
        avahi_threaded_poll_stop(m_poll); // waits for a call in progress on Avahi's thread
    // Avahi's thread is gone; what it owned is freed here, in dependency order. Freeing the
    // browser asks the daemon, which may take until libdbus gives up on it.
    forgetWatch();
    m_browser.reset();
    m_client.reset();
    // Their watches belong to the poll: freed before it.
    m_reconcileTimeout.reset();
    m_probeTimeout.reset();
    m_watchTimeout.reset();
    m_querier.reset();
    avahi_threaded_poll_free(m_poll);
}

bool AvahiSession::start() {
    if (m_started || !m_poll)
        return false;
    for (const auto *timeout : {&m_reconcileTimeout, &m_probeTimeout, &m_watchTimeout})
        if (!*timeout || !(*timeout)->isValid())
            return false;
    // No thread runs yet, so the poll may be used without its lock.
    handle(Input::of(Input::Kind::Start));
    m_started = avahi_threaded_poll_start(m_poll) == 0;
    return m_started;
}

void AvahiSession::release(std::unique_ptr<AvahiSession> session) {
    AvahiSession *owned = session.release();
    if (!owned)
        return;
    try {
        std::thread([owned] { delete owned; }).detach();
    } catch (const std::system_error &) {
        // No thread for the teardown: leaving the session is better than freezing the window.
    }
}

void AvahiSession::onReconcile(void *userdata) {
    auto *self = static_cast<AvahiSession *>(userdata);
    self->handle(Input::reconcile(self->clientNow(), self->clientError()));
}

void AvahiSession::onProbe(void *userdata) {
    static_cast<AvahiSession *>(userdata)->handle(Input::of(Input::Kind::ProbeDue));
}

void AvahiSession::onWatch(void *userdata) {
    static_cast<AvahiSession *>(userdata)->watch();
}

void AvahiSession::onResolver(AvahiServiceResolver *r, AvahiIfIndex, AvahiProtocol,
                              AvahiResolverEvent event, const char *, const char *, const char *,
                              const char *, const AvahiAddress *, uint16_t, AvahiStringList *,
                              AvahiLookupResultFlags, void *userdata) {
    auto *self = static_cast<AvahiSession *>(userdata);
    const auto it = self->m_resolverKeys.find(r);
    if (it == self->m_resolverKeys.end() || !self->m_state.listening())
        return;
    const PresenceWatch::Key key = it->second;
    if (event == AVAHI_RESOLVER_FOUND) {
        if (self->m_presence.found(key, nowMs()))
            self->sendSighting(AvahiReport::Kind::Added, key); // heard again: a new appearance
    } else {
        self->m_presence.failed(key, nowMs());
    }
    self->watchWithin(kWatchCoalesceMs);
}

void AvahiSession::onClient(AvahiClient *, AvahiClientState, void *userdata) {
    static_cast<AvahiSession *>(userdata)->handle(Input::of(Input::Kind::ClientChanged));
}

void AvahiSession::onBrowser(::AvahiServiceBrowser *b, AvahiIfIndex interface,
                             AvahiProtocol protocol, AvahiBrowserEvent event, const char *name,
                             const char *type, const char *domain, AvahiLookupResultFlags,
                             void *userdata) {
    auto *self = static_cast<AvahiSession *>(userdata);
    if (b != self->m_browser.get() || !self->m_state.listening())
        return;
    AvahiReport report;
    report.browser = self->m_state.browser;
    switch (event) {
    case AVAHI_BROWSER_NEW:
    case AVAHI_BROWSER_REMOVE: {
        const PresenceWatch::Key key = keyOf(interface, protocol, name, type, domain);
        if (event == AVAHI_BROWSER_NEW) {
            self->m_presence.listed(key, nowMs());
            self->askSoon(nowMs());
        } else if (self->m_presence.unlisted(key))
            self->retire(key);
        self->watchWithin(kWatchCoalesceMs);
        report.kind =
            event == AVAHI_BROWSER_NEW ? AvahiReport::Kind::Added : AvahiReport::Kind::Removed;
        report.sighting = {interface, protocol, utf8Name(name), QString::fromUtf8(type),
                           QString::fromUtf8(domain)};
        break;
    }
    case AVAHI_BROWSER_CACHE_EXHAUSTED:
        report.kind = AvahiReport::Kind::CacheExhausted;
        break;
    case AVAHI_BROWSER_ALL_FOR_NOW:
        report.kind = AvahiReport::Kind::AllForNow;
        break;
    case AVAHI_BROWSER_FAILURE:
        self->handle(Input::browserFailed(self->clientError()));
        return;
    }
    self->send(std::move(report));
}

// Applies the rules to what happened and carries out what they decide, feeding each call's
// outcome back in. From a callback only reports and timeouts follow (see next()).
void AvahiSession::handle(AvahiSessionInput input) {
    std::optional<AvahiSessionInput> happened = input;
    while (happened) {
        if (m_link->isClosed())
            happened = Input::of(Input::Kind::End);
        const AvahiSessionStep step = next(m_state, *happened);
        m_state = step.state;
        happened.reset();
        for (const AvahiSessionAction &action : step.actions) {
            if (m_link->isClosed())
                break;
            happened = perform(action);
        }
    }
}

std::optional<AvahiSessionInput> AvahiSession::perform(const AvahiSessionAction &action) {
    switch (action.kind) {
    case Action::Kind::MakeClient:
        return makeClient();
    case Action::Kind::MakeBrowser:
        return makeBrowser();
    case Action::Kind::Probe:
        return probe();
    case Action::Kind::FreeFailedBrowser: {
        const bool slow = m_browser && stalledDuring([&] {
                              forgetWatch();
                              m_browser.reset();
                          });
        return Input::returned(Input::Kind::FailedBrowserFreed, slow);
    }
    case Action::Kind::DropBrowser:
        forgetWatch();
        m_browser.reset();
        break;
    case Action::Kind::FreeAll:
        freeAll();
        break;
    case Action::Kind::ReportReady:
        send({AvahiReport::Kind::Ready, m_state.browser, {}, {}, {}});
        break;
    case Action::Kind::ReportAway:
        send({AvahiReport::Kind::Away, 0, avahiAwayText(m_state.away, m_state.awayError), {}, {}});
        break;
    case Action::Kind::ReportNoBus:
    case Action::Kind::ReportClientFailed:
    case Action::Kind::ReportBrowseFailed:
        send({AvahiReport::Kind::Failed, 0, avahiFailureText(action, m_typeName), {}, {}});
        break;
    case Action::Kind::ReconcileIn:
        m_reconcileTimeout->start(action.value);
        break;
    case Action::Kind::ProbeIn:
        m_probeTimeout->start(action.value);
        break;
    case Action::Kind::StopProbe:
        m_probeTimeout->stop();
        break;
    }
    return std::nullopt;
}

AvahiSessionInput AvahiSession::makeClient() {
    int error = AVAHI_OK;
    AvahiClient *client = nullptr;
    // NO_FAIL: a missing daemon is not an error; the client waits for it to appear.
    const bool slow = stalledDuring(
        [&] { client = avahi_client_new(m_api, AVAHI_CLIENT_NO_FAIL, &onClient, this, &error); });
    m_client.reset(client);
    return Input::clientMade(clientNow(), slow, m_client ? clientError() : error);
}

AvahiSessionInput AvahiSession::makeBrowser() {
    ::AvahiServiceBrowser *browser = nullptr;
    const bool slow = stalledDuring([&] {
        browser = avahi_service_browser_new(m_client.get(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                            m_type.constData(), nullptr,
                                            static_cast<AvahiLookupFlags>(0), &onBrowser, this);
    });
    m_browser.reset(browser);
    return Input::browserMade(m_browser != nullptr, slow, clientError());
}

// Asks the daemon whether it still answers: an entry group made and freed at once, never
// committed, so nothing is announced. A quick refusal means the client noticed something; its
// state callback says what.
AvahiSessionInput AvahiSession::probe() {
    const bool slow = stalledDuring([&] {
        if (AvahiEntryGroup *group =
                avahi_entry_group_new(m_client.get(), &ignoreGroupState, nullptr))
            avahi_entry_group_free(group);
    });
    return Input::returned(Input::Kind::Probed, slow);
}

AvahiSessionInput::Client AvahiSession::clientNow() const {
    if (!m_client)
        return Input::Client::None;
    switch (avahi_client_get_state(m_client.get())) {
    case AVAHI_CLIENT_FAILURE:
        return clientError() == AVAHI_ERR_DISCONNECTED ? Input::Client::Disconnected
                                                       : Input::Client::Failure;
    case AVAHI_CLIENT_CONNECTING:
        return Input::Client::Connecting;
    case AVAHI_CLIENT_S_REGISTERING:
    case AVAHI_CLIENT_S_RUNNING:
    case AVAHI_CLIENT_S_COLLISION:
        break;
    }
    return Input::Client::Running;
}

int AvahiSession::clientError() const {
    return m_client ? avahi_client_errno(m_client.get()) : AVAHI_OK;
}

// Runs one call that waits for the daemon, marked on the link so that the main thread sees
// how long it takes; returns whether it stalled.
template <typename F> bool AvahiSession::stalledDuring(F &&call) {
    m_link->beginWait(m_state.stallNeedsReport());
    std::forward<F>(call)();
    const AvahiLink::WaitEnd end = m_link->endWait();
    if (end.reported)
        m_state = next(m_state, Input::of(Input::Kind::StallReported)).state;
    return end.stalled;
}

// Everything goes; a stall meanwhile changes nothing, as a new client is made next.
void AvahiSession::freeAll() {
    m_probeTimeout->stop();
    m_watchTimeout->stop();
    m_watchAt.reset();
    stalledDuring([&] {
        forgetWatch();
        m_browser.reset();
        m_client.reset();
    });
}

// Keeps the listed copies confirmed (see PresenceWatch): frees the resolvers that are done,
// reports the copies that vanished, and opens the resolvers whose turn it is. Runs from our own
// timeout, never inside an Avahi callback, so it may make and free resolvers.
void AvahiSession::watch() {
    m_watchAt.reset();
    if (m_link->isClosed() || !m_state.listening())
        return;
    if (freeRetired())
        return;
    const std::int64_t now = nowMs();
    askAndReprove(now);
    PresenceWatch::Plan plan = m_presence.step(now);
    for (const auto &key : plan.close)
        retire(key);
    if (freeRetired())
        return;
    // A copy found gone left when it was last seen, not now: its run ends there.
    for (const auto &key : plan.vanished)
        sendSighting(AvahiReport::Kind::Removed, key, m_presence.lastSeen(key));
    for (const auto &key : plan.open) {
        const auto &[interface, protocol, name, type, domain] = key;
        const QByteArray n = name.toUtf8(), t = type.toUtf8(), d = domain.toUtf8();
        AvahiServiceResolver *resolver = nullptr;
        // The SRV record alone says whether the copy still answers; no TXT or address lookups,
        // so the daemon asks for nothing more.
        // Structured bindings are copied into the lambda: clang 14 cannot capture them.
        const bool slow = stalledDuring([&, ifIndex = interface, proto = protocol] {
            resolver = avahi_service_resolver_new(
                m_client.get(), ifIndex, proto, n.constData(), t.constData(), d.constData(),
                AVAHI_PROTO_UNSPEC,
                static_cast<AvahiLookupFlags>(AVAHI_LOOKUP_NO_TXT | AVAHI_LOOKUP_NO_ADDRESS),
                &onResolver, this);
        });
        if (resolver) {
            m_resolverKeys[resolver] = key;
            m_resolvers[key].reset(resolver);
        } else {
            m_presence.notOpened(key, now);
        }
        if (m_link->isClosed())
            return;
        if (slow) {
            handle(Input::of(Input::Kind::Stalled));
            return;
        }
    }
    std::optional<std::int64_t> due = m_presence.nextStepAt();
    if (m_askAt && (!due || *m_askAt < *due))
        due = m_askAt;
    if (due) {
        const std::int64_t wait = std::max<std::int64_t>(0, *due - nowMs());
        watchWithin(
            static_cast<int>(std::min<std::int64_t>(wait, std::numeric_limits<int>::max())));
    }
}

// Asks the network directly every pulse while copies are listed; after a sleep at once, and
// every listed copy is resolved again at once too.
void AvahiSession::askAndReprove(std::int64_t now) {
    if (m_sleep.observe(steadyNow(), awakeNow())) {
        m_presence.reprove(now);
        m_askAt = now;
    }
    if (m_presence.size() == 0 || !m_querier->isValid()) {
        m_askAt.reset();
        return;
    }
    if (m_askAt && now < *m_askAt)
        return;
    m_querier->ask();
    m_presence.asked();
    m_lastAskAt = now;
    m_askAt = now + kAskPeriodMs;
}

void AvahiSession::askSoon(std::int64_t now) {
    const std::int64_t soonest = m_lastAskAt ? std::max(now, *m_lastAskAt + kAskAgainMs) : now;
    if (!m_askAt || soonest < *m_askAt)
        m_askAt = soonest;
}

// Runs the watch within `ms`, or sooner if it is due sooner already: a later request never
// postpones an earlier one.
void AvahiSession::watchWithin(int ms) {
    const std::int64_t at = nowMs() + ms;
    if (m_watchAt && *m_watchAt <= at)
        return;
    m_watchAt = at;
    m_watchTimeout->start(ms);
}

void AvahiSession::retire(const PresenceWatch::Key &k) {
    const auto it = m_resolvers.find(k);
    if (it == m_resolvers.end())
        return;
    m_resolverKeys.erase(it->second.get());
    m_retired.push_back(std::move(it->second));
    m_resolvers.erase(it);
    watchWithin(kWatchCoalesceMs);
}

// Frees the retired resolvers; returns whether the daemon stalled meanwhile.
bool AvahiSession::freeRetired() {
    if (m_retired.empty())
        return false;
    const bool slow = stalledDuring([&] { m_retired.clear(); });
    if (slow)
        handle(Input::of(Input::Kind::Stalled));
    return slow;
}

// Every resolver goes with the browser: a new browser lists everything again.
void AvahiSession::forgetWatch() {
    m_resolverKeys.clear();
    m_resolvers.clear();
    m_retired.clear();
    m_presence.clear();
}

void AvahiSession::sendSighting(AvahiReport::Kind kind, const PresenceWatch::Key &k,
                                std::optional<SteadyTime> lastSeen) {
    const auto &[interface, protocol, name, type, domain] = k;
    AvahiReport report;
    report.kind = kind;
    report.browser = m_state.browser;
    report.sighting = {interface, protocol, name, type, domain};
    report.lastSeen = lastSeen;
    send(std::move(report));
}

void AvahiSession::send(AvahiReport report) {
    m_link->send(std::move(report));
}

} // namespace corvane
