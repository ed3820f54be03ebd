#include "platform/AvahiBrowser.h"

#include "platform/AvahiQtPoll.h"
#include "platform/BrowseResultSet.h"

#include <QByteArray>
#include <QTimer>
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <functional>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace corvane {
namespace {

struct ClientDeleter {
    void operator()(AvahiClient *c) const { avahi_client_free(c); }
};
struct BrowserDeleter {
    void operator()(::AvahiServiceBrowser *b) const { avahi_service_browser_free(b); }
};
using ClientPtr = std::unique_ptr<AvahiClient, ClientDeleter>;
using AvahiBrowserPtr = std::unique_ptr<::AvahiServiceBrowser, BrowserDeleter>;

constexpr int kReconnectDelayMs = 200;

QString avahiText(int error) {
    return QString::fromUtf8(avahi_strerror(error));
}

// One browse of one service type through avahi-daemon.
//
// Avahi's callbacks only record what happened and schedule work on our own timers: the
// client and browser are made and freed there (never inside an Avahi callback, where freeing
// the client is not allowed), and the user's handlers are called from there too, so a handler
// may cancel or destroy this object.
class AvahiDnsSdBrowser final : public ServiceBrowser {
public:
    explicit AvahiDnsSdBrowser(const QString &type)
        : m_typeName(type)
        , m_type(type.toUtf8()) {
        setUp(m_reconcileTimer, 0, [this] { reconcile(); });
        setUp(m_reconnectTimer, kReconnectDelayMs, [this] { reconcile(); });
        setUp(m_outboxTimer, 0, [this] { drain(); });
        setUp(m_windowTimer, kAvahiBatchWindowMs, [this] { apply(m_batcher.windowEnded()); });
        setUp(m_firstListingTimer, kAvahiFirstListingTimeoutMs,
              [this] { apply(m_batcher.settle()); });
    }

    ~AvahiDnsSdBrowser() override {
        *m_alive = false;
        m_phase = Phase::Cancelled;
        m_browser.reset();
        m_client.reset();
    }

    Q_DISABLE_COPY_MOVE(AvahiDnsSdBrowser)

    void start(StateHandler onState, ResultsHandler onResults) override {
        if (m_phase != Phase::Idle)
            return;
        m_onState = std::move(onState);
        m_onResults = std::move(onResults);
        m_phase = Phase::Running;
        publish({BrowserState::Kind::Setup, {}});
        // avahi_client_new() blocks on D-Bus round trips: keep it out of the caller's path.
        m_reconcileTimer.start();
    }

    void cancel() override {
        if (m_phase == Phase::Cancelled)
            return;
        m_phase = Phase::Cancelled;
        for (QTimer *t : {&m_reconcileTimer, &m_reconnectTimer, &m_outboxTimer, &m_windowTimer,
                          &m_firstListingTimer})
            t->stop();
        m_outbox.clear();
        m_browser.reset();
        m_client.reset();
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

    static void onClient(AvahiClient *, AvahiClientState, void *userdata) {
        auto *self = static_cast<AvahiDnsSdBrowser *>(userdata);
        if (self->m_phase == Phase::Running)
            self->m_reconcileTimer.start();
    }

    static void onBrowser(::AvahiServiceBrowser *b, AvahiIfIndex interface, AvahiProtocol protocol,
                          AvahiBrowserEvent event, const char *name, const char *type,
                          const char *domain, AvahiLookupResultFlags, void *userdata) {
        auto *self = static_cast<AvahiDnsSdBrowser *>(userdata);
        if (self->m_phase != Phase::Running || b != self->m_browser.get())
            return;
        const auto sighting = [&] {
            return BrowseResultSet::Sighting{interface, protocol, QString::fromUtf8(name),
                                             QString::fromUtf8(type), QString::fromUtf8(domain)};
        };
        switch (event) {
        case AVAHI_BROWSER_NEW:
            self->apply(self->m_batcher.added(sighting()));
            break;
        case AVAHI_BROWSER_REMOVE:
            self->apply(self->m_batcher.removed(sighting()));
            break;
        case AVAHI_BROWSER_CACHE_EXHAUSTED:
            self->apply(self->m_batcher.cacheExhausted());
            break;
        case AVAHI_BROWSER_ALL_FOR_NOW:
            self->apply(self->m_batcher.allForNow());
            break;
        case AVAHI_BROWSER_FAILURE:
            // Stays failed until the daemon comes back; the browser is freed in reconcile().
            self->m_browserFailed = true;
            self->fail(u"Browsing for %1 failed: %2"_s.arg(
                self->m_typeName, avahiText(avahi_client_errno(self->m_client.get()))));
            self->m_reconcileTimer.start();
            break;
        }
    }

    // Brings the client and the browser in line with the daemon's state. Runs from our own
    // timer only, so it may make and free Avahi objects.
    void reconcile() {
        if (m_phase != Phase::Running || m_clientFailed)
            return;
        if (!m_client) {
            int error = AVAHI_OK;
            // NO_FAIL: a missing daemon is not an error; the client waits for it to appear.
            AvahiClient *client =
                avahi_client_new(m_poll.api(), AVAHI_CLIENT_NO_FAIL, &onClient, this, &error);
            if (!client) {
                m_clientFailed = true;
                fail(u"Cannot reach avahi-daemon over the D-Bus system bus: %1"_s.arg(
                    avahiText(error)));
                return;
            }
            m_client.reset(client);
        }

        switch (avahi_client_get_state(m_client.get())) {
        case AVAHI_CLIENT_FAILURE: {
            const int error = avahi_client_errno(m_client.get());
            m_browser.reset();
            m_client.reset();
            if (error == AVAHI_ERR_DISCONNECTED) {
                // The daemon went away. A new client waits until it is back; made after a
                // pause, so that a bus that keeps dropping us cannot spin the event loop.
                daemonAway(error);
                m_reconnectTimer.start();
                return;
            }
            m_clientFailed = true;
            fail(u"avahi-daemon client failed: %1"_s.arg(avahiText(error)));
            return;
        }
        case AVAHI_CLIENT_CONNECTING:
            m_browser.reset();
            daemonAway(avahi_client_errno(m_client.get()));
            return;
        case AVAHI_CLIENT_S_REGISTERING:
        case AVAHI_CLIENT_S_RUNNING:
        case AVAHI_CLIENT_S_COLLISION:
            break;
        }

        if (m_away) {
            m_away = false;
            m_browserFailed = false; // a new daemon gets a new browser
        }
        if (m_browserFailed) {
            m_browser.reset();
            return;
        }
        if (m_browser)
            return;

        ::AvahiServiceBrowser *browser = avahi_service_browser_new(
            m_client.get(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, m_type.constData(), nullptr,
            static_cast<AvahiLookupFlags>(0), &onBrowser, this);
        if (!browser) {
            m_browserFailed = true;
            fail(u"Browsing for %1 failed: %2"_s.arg(
                m_typeName, avahiText(avahi_client_errno(m_client.get()))));
            return;
        }
        m_browser.reset(browser);
        m_batcher.restart();
        m_windowTimer.stop();
        m_firstListingTimer.start();
        publish({BrowserState::Kind::Ready, {}});
    }

    // The daemon is gone. The user keeps the last result set; none is delivered until a new
    // browser has listed everything again.
    void daemonAway(int error) {
        if (m_away)
            return;
        m_away = true;
        m_batcher.restart();
        m_windowTimer.stop();
        m_firstListingTimer.stop();
        const int why = error == AVAHI_OK ? AVAHI_ERR_NO_DAEMON : error;
        fail(u"avahi-daemon is not running (%1); browsing resumes when it is back"_s.arg(
            avahiText(why)));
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

    const QString m_typeName;
    const QByteArray m_type;
    StateHandler m_onState;
    ResultsHandler m_onResults;
    Phase m_phase = Phase::Idle;
    bool m_away = false;          // Failed was published because the daemon is gone
    bool m_browserFailed = false; // not made again until the daemon comes back
    bool m_clientFailed = false;  // for good
    ResultBatcher m_batcher;
    std::vector<std::function<void()>> m_outbox;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QTimer m_reconcileTimer;
    QTimer m_reconnectTimer;
    QTimer m_outboxTimer;
    QTimer m_windowTimer;
    QTimer m_firstListingTimer;

    // Declared last so they go first: the browser, then the client, then the poll they use.
    AvahiQtPoll m_poll;
    ClientPtr m_client;
    AvahiBrowserPtr m_browser;
};

} // namespace

std::unique_ptr<ServiceBrowser> makeAvahiServiceBrowser(const QString &type) {
    return std::make_unique<AvahiDnsSdBrowser>(type);
}

} // namespace corvane
