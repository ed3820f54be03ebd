#include "platform/avahi/AvahiBrowser.h"

#include "platform/avahi/AvahiLink.h"
#include "platform/avahi/AvahiSession.h"
#include "platform/avahi/AvahiSessionState.h"
#include "platform/avahi/BrowseResultSet.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <map>
#include <utility>

using namespace Qt::StringLiterals;

namespace corvane {
namespace {

// How often the main thread looks whether the Avahi thread has waited too long on the daemon.
constexpr int kWatchdogTickMs = 250;

// One browse of one service type through avahi-daemon.
//
// The Avahi client lives in an AvahiSession on Avahi's own thread, which decides what happens
// to it; this main-thread half turns its reports into result sets and states. Reports arrive
// queued through the link, and the batcher's timers fire from the event loop, so the user's
// handlers are always called from the event loop, and each handler call is the last thing a
// task does: a handler may cancel or destroy this object. Ending a browse hands the session to
// a thread of its own, as freeing it may wait on the daemon.
class AvahiDnsSdBrowser final : public ServiceBrowser {
public:
    explicit AvahiDnsSdBrowser(const QString &type)
        : m_type(type) {
        setUp(m_windowTimer, kAvahiBatchWindowMs, [this] { apply(m_batcher.windowEnded()); });
        setUp(m_firstListingTimer, kAvahiFirstListingTimeoutMs,
              [this] { apply(m_batcher.settle()); });
        m_watchdog.setInterval(kWatchdogTickMs);
        QObject::connect(&m_watchdog, &QTimer::timeout, &m_watchdog, [this] { watch(); });
    }

    ~AvahiDnsSdBrowser() override {
        m_phase = Phase::Cancelled;
        endSession();
    }

    Q_DISABLE_COPY_MOVE(AvahiDnsSdBrowser)

    void start(StateHandler onState, ResultsHandler onResults) override {
        if (m_phase != Phase::Idle)
            return;
        m_onState = std::move(onState);
        m_onResults = std::move(onResults);
        m_phase = Phase::Running;

        m_link = AvahiLink::create(&m_inbox, [this](const AvahiReport &r) { receive(r); });
        m_session = std::make_unique<AvahiSession>(m_type, m_link);
        // Setup, like everything after it, comes from the event loop, after start() returned,
        // and before the session's first report.
        later({BrowserState::Kind::Setup, {}});
        if (!m_session->start()) {
            endSession();
            later({BrowserState::Kind::Failed,
                   u"Cannot start the thread that talks to avahi-daemon"_s});
            return;
        }
        m_watchdog.start();
    }

    void cancel() override {
        if (m_phase == Phase::Cancelled)
            return;
        m_phase = Phase::Cancelled;
        for (QTimer *t : {&m_windowTimer, &m_firstListingTimer, &m_watchdog})
            t->stop();
        endSession();
        m_onResults = {};
        if (auto onState = std::exchange(m_onState, {}))
            onState(BrowserState{BrowserState::Kind::Cancelled, {}});
    }

private:
    enum class Phase { Idle, Running, Cancelled };

    template <typename F> void setUp(QTimer &timer, int ms, F &&f) {
        timer.setSingleShot(true);
        timer.setInterval(ms);
        QObject::connect(&timer, &QTimer::timeout, &timer, std::forward<F>(f));
    }

    // Returns at once whatever the daemon does: nothing is reported after this.
    void endSession() {
        if (m_link)
            m_link->close();
        AvahiSession::release(std::move(m_session));
    }

    void receive(const AvahiReport &report) {
        if (m_phase != Phase::Running)
            return;
        switch (report.kind) {
        case AvahiReport::Kind::Ready:
            // A new browser lists everything again; the batcher holds back what it already
            // delivered until the listing is complete.
            m_browser = report.browser;
            m_batcher.restart();
            m_departures.clear();
            m_windowTimer.stop();
            m_firstListingTimer.start();
            publish({BrowserState::Kind::Ready, {}});
            break;
        case AvahiReport::Kind::Away:
            // The daemon is gone or not answering. The user keeps the last result set; none
            // is delivered until a new browser has listed everything again.
            m_batcher.restart();
            m_departures.clear();
            m_windowTimer.stop();
            m_firstListingTimer.stop();
            publish({BrowserState::Kind::Failed, report.text});
            break;
        case AvahiReport::Kind::Failed:
            publish({BrowserState::Kind::Failed, report.text});
            break;
        case AvahiReport::Kind::Added:
        case AvahiReport::Kind::Removed:
        case AvahiReport::Kind::AllForNow:
        case AvahiReport::Kind::CacheExhausted:
            if (report.browser != m_browser)
                return; // from a browser that is gone
            noteDeparture(report);
            apply(batch(report));
            break;
        }
    }

    ResultBatcher::Action batch(const AvahiReport &report) {
        switch (report.kind) {
        case AvahiReport::Kind::Added:
            return m_batcher.added(report.sighting);
        case AvahiReport::Kind::Removed:
            return m_batcher.removed(report.sighting);
        case AvahiReport::Kind::AllForNow:
            return m_batcher.allForNow();
        case AvahiReport::Kind::CacheExhausted:
            return m_batcher.cacheExhausted();
        default:
            return ResultBatcher::Action::None;
        }
    }

    // A service that leaves with this report left when it was last seen, if it was found gone;
    // the removal that takes its last sighting decides. Back again, it has not left.
    void noteDeparture(const AvahiReport &report) {
        if (report.kind != AvahiReport::Kind::Added && report.kind != AvahiReport::Kind::Removed)
            return;
        const auto service = BrowseResultSet::serviceOf(report.sighting);
        if (report.kind == AvahiReport::Kind::Removed && report.lastSeen) {
            // Another sighting of it found gone before counts too: the later sign of life.
            const auto [it, first] = m_departures.try_emplace(service, *report.lastSeen);
            if (!first)
                it->second = std::max(it->second, *report.lastSeen);
        } else
            m_departures.erase(service);
    }

    // The departures of the services missing from a result set about to go out.
    BrowseDepartures departuresFrom(const BrowseResults &results) {
        BrowseDepartures out;
        for (const auto &[service, lastSeen] : m_departures) {
            const auto &key = service;
            const bool listed =
                std::any_of(results.begin(), results.end(), [&key](const BrowseResult &r) {
                    return BrowseResultSet::Service{r.name, r.type, r.domain} == key;
                });
            if (!listed)
                out.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key), lastSeen});
        }
        m_departures.clear();
        return out;
    }

    // The Avahi thread cannot tell while it is stuck in a call to the daemon; this can. The
    // session asked for the report when it began the call, and hears that it went out.
    void watch() {
        const auto since = m_link->waitingSince();
        if (!since || AvahiLink::Clock::now() - *since <= std::chrono::milliseconds(kAvahiStallMs))
            return;
        // Whatever that call returns, the session starts afresh and reports Ready.
        if (m_link->markStalled(*since))
            receive({AvahiReport::Kind::Away,
                     0,
                     avahiAwayText(AvahiSessionState::Away::NotAnswering, 0),
                     {},
                     {}});
    }

    void apply(ResultBatcher::Action action) {
        switch (action) {
        case ResultBatcher::Action::None:
            break;
        case ResultBatcher::Action::Deliver:
        case ResultBatcher::Action::DeliverOpen:
            if (action == ResultBatcher::Action::DeliverOpen)
                m_windowTimer.start();
            m_firstListingTimer.stop();
            // The last thing this task does: the handler may end the browse.
            if (auto onResults = m_onResults) {
                const BrowseResults results = m_batcher.take();
                onResults(results, departuresFrom(results));
            }
            break;
        }
    }

    // The last thing a task does: the handler may end the browse. The handler is called from a
    // copy, which lives on if it destroys this object.
    void publish(const BrowserState &state) {
        if (auto onState = m_onState)
            onState(state);
    }

    // Publishes the state from the event loop, unless the browse has ended by then.
    void later(BrowserState state) {
        QMetaObject::invokeMethod(
            &m_inbox,
            [this, state = std::move(state)] {
                if (m_phase == Phase::Running)
                    publish(state);
            },
            Qt::QueuedConnection);
    }

    const QString m_type;
    StateHandler m_onState;
    ResultsHandler m_onResults;
    Phase m_phase = Phase::Idle;
    quint64 m_browser = 0; // the Avahi browser whose events count
    ResultBatcher m_batcher;
    // Services found gone since the last delivery, with when they were last seen.
    std::map<BrowseResultSet::Service, SteadyTime> m_departures;
    QTimer m_windowTimer;
    QTimer m_firstListingTimer;
    QTimer m_watchdog;

    QObject m_inbox; // receives the session's reports and our own; outlives the open link
    std::shared_ptr<AvahiLink> m_link;
    std::unique_ptr<AvahiSession> m_session;
};

} // namespace

std::unique_ptr<ServiceBrowser> makeAvahiServiceBrowser(const QString &type) {
    return std::make_unique<AvahiDnsSdBrowser>(type);
}

} // namespace corvane
