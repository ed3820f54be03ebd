#include "platform/AvahiBrowser.h"

#include "platform/AvahiLink.h"
#include "platform/AvahiSession.h"
#include "platform/BrowseResultSet.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace corvane {
namespace {

// How often the main thread looks whether the Avahi thread has waited too long on the daemon.
constexpr int kWatchdogTickMs = 250;

QString notAnsweringText() {
    return u"avahi-daemon is not answering; browsing resumes when it answers again"_s;
}

// One browse of one service type through avahi-daemon.
//
// The Avahi client lives in an AvahiSession on Avahi's own thread; this main-thread half turns
// its reports into result sets and states. The user's handlers are called from our own timer,
// so a handler may cancel or destroy this object. Ending a browse hands the session to a
// thread of its own, as freeing it may wait on the daemon.
class AvahiDnsSdBrowser final : public ServiceBrowser {
public:
    explicit AvahiDnsSdBrowser(const QString &type)
        : m_type(type) {
        setUp(m_outboxTimer, 0, [this] { drain(); });
        setUp(m_windowTimer, kAvahiBatchWindowMs, [this] { apply(m_batcher.windowEnded()); });
        setUp(m_firstListingTimer, kAvahiFirstListingTimeoutMs,
              [this] { apply(m_batcher.settle()); });
        m_watchdog.setInterval(kWatchdogTickMs);
        QObject::connect(&m_watchdog, &QTimer::timeout, &m_watchdog, [this] { watch(); });
    }

    ~AvahiDnsSdBrowser() override {
        *m_alive = false;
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
        publish({BrowserState::Kind::Setup, {}});

        m_link = AvahiLink::create(&m_inbox, [this](const AvahiReport &r) { receive(r); });
        m_session = std::make_unique<AvahiSession>(m_type, m_link);
        if (!m_session->start()) {
            endSession();
            fail(u"Cannot start the thread that talks to avahi-daemon"_s);
            return;
        }
        m_watchdog.start();
    }

    void cancel() override {
        if (m_phase == Phase::Cancelled)
            return;
        m_phase = Phase::Cancelled;
        for (QTimer *t : {&m_outboxTimer, &m_windowTimer, &m_firstListingTimer, &m_watchdog})
            t->stop();
        m_outbox.clear();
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
            m_away = false;
            m_awayText.clear();
            m_batcher.restart();
            m_windowTimer.stop();
            m_firstListingTimer.start();
            publish({BrowserState::Kind::Ready, {}});
            break;
        case AvahiReport::Kind::Away:
            away(report.text);
            break;
        case AvahiReport::Kind::Failed:
            fail(report.text);
            break;
        case AvahiReport::Kind::Added:
        case AvahiReport::Kind::Removed:
        case AvahiReport::Kind::AllForNow:
        case AvahiReport::Kind::CacheExhausted:
            if (m_away || report.browser != m_browser)
                return; // from a browser that is gone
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

    // The daemon is gone or not answering. The user keeps the last result set; none is
    // delivered until a new browser has listed everything again.
    void away(const QString &text) {
        if (!m_away) {
            m_away = true;
            m_batcher.restart();
            m_windowTimer.stop();
            m_firstListingTimer.stop();
        }
        if (text != m_awayText) {
            m_awayText = text;
            fail(text);
        }
    }

    // The Avahi thread cannot tell while it is stuck in a call to the daemon; this can.
    void watch() {
        if (!m_link)
            return;
        const auto now = AvahiLink::Clock::now();
        const auto since = m_link->waitingSince();
        if (!since || now - *since <= std::chrono::milliseconds(kAvahiStallMs))
            return;
        // Whatever that call returns, the session starts afresh and reports Ready.
        m_link->markStalled(*since);
        away(notAnsweringText());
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
            post([this, results = m_batcher.take()] {
                if (m_onResults)
                    m_onResults(results);
            });
            break;
        }
    }

    void fail(const QString &text) { publish({BrowserState::Kind::Failed, text}); }

    void publish(const BrowserState &state) {
        post([this, state] {
            if (m_onState)
                m_onState(state);
        });
    }

    void post(std::function<void()> f) {
        m_outbox.push_back(std::move(f));
        if (!m_outboxTimer.isActive())
            m_outboxTimer.start();
    }

    void drain() {
        const auto alive = m_alive;
        const auto batch = std::exchange(m_outbox, {});
        for (const auto &f : batch) {
            if (!*alive || m_phase != Phase::Running)
                return; // a handler cancelled or destroyed us
            f();
        }
    }

    const QString m_type;
    StateHandler m_onState;
    ResultsHandler m_onResults;
    Phase m_phase = Phase::Idle;
    quint64 m_browser = 0; // the Avahi browser whose events count
    bool m_away = false;   // Failed was published because the daemon is gone or not answering
    QString m_awayText;
    ResultBatcher m_batcher;
    std::vector<std::function<void()>> m_outbox;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QTimer m_outboxTimer;
    QTimer m_windowTimer;
    QTimer m_firstListingTimer;
    QTimer m_watchdog;

    QObject m_inbox; // receives the session's reports; outlives the open link
    std::shared_ptr<AvahiLink> m_link;
    std::unique_ptr<AvahiSession> m_session;
};

} // namespace

std::unique_ptr<ServiceBrowser> makeAvahiServiceBrowser(const QString &type) {
    return std::make_unique<AvahiDnsSdBrowser>(type);
}

} // namespace corvane
