#pragma once

#include "platform/SleepWatch.h"
#include "platform/avahi/AvahiLink.h"
#include "platform/avahi/AvahiSessionState.h"
#include "platform/avahi/InstanceQuerier.h"
#include "platform/avahi/PresenceWatch.h"
#include "platform/avahi/SteadyTimeout.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/thread-watch.h>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

// The Avahi side of one browse: the client and the service browser, on Avahi's own thread
// (avahi_threaded_poll), where their blocking D-Bus calls cannot reach the window. It makes,
// uses and frees them there only, and tells the main thread what happens through the link.
// What to make, free and report is decided by next() over one AvahiSessionState; this class
// carries out its actions and feeds back what Avahi said.
//
// While browsing it asks the daemon every couple of seconds whether it still answers (it
// creates and frees an empty entry group: three D-Bus round trips to the daemon, no mDNS
// traffic). A call that stalls, whichever it is, ends that client: the session reports Away,
// frees the browser and the client, and connects afresh once the daemon answers again, as
// after a daemon restart.
//
// It also keeps confirming what the browser lists (see PresenceWatch): a copy that vanished
// without a goodbye is reported removed once its records expired and it no longer answers,
// and added again when it answers. Beside the daemon it asks the network directly, every pulse,
// which copies are alive (see InstanceQuerier): the answers time a copy's last sighting to the
// pulse, where the daemon's cache would confirm a silent copy for minutes. After the machine
// slept, every listed copy proves itself again at once.
class AvahiSession final {
public:
    AvahiSession(const QString &type, std::shared_ptr<AvahiLink> link);
    // Stops Avahi's thread and frees the browser and the client, which may wait on the daemon
    // for a long time: run it through release(), never on the main thread.
    ~AvahiSession();
    Q_DISABLE_COPY_MOVE(AvahiSession)

    // Starts Avahi's thread, which connects and browses. False if it cannot start.
    bool start();

    // Ends the session on a thread of its own, so the caller never waits for the daemon. The
    // link should be closed first: an ended session reports nothing.
    static void release(std::unique_ptr<AvahiSession> session);

private:
    struct ClientDeleter {
        void operator()(AvahiClient *c) const;
    };
    struct BrowserDeleter {
        void operator()(::AvahiServiceBrowser *b) const;
    };
    using ClientPtr = std::unique_ptr<AvahiClient, ClientDeleter>;
    using BrowserPtr = std::unique_ptr<::AvahiServiceBrowser, BrowserDeleter>;
    struct ResolverDeleter {
        void operator()(AvahiServiceResolver *r) const;
    };
    using ResolverPtr = std::unique_ptr<AvahiServiceResolver, ResolverDeleter>;

    static void onReconcile(void *userdata);
    static void onProbe(void *userdata);
    static void onWatch(void *userdata);
    static void onResolver(AvahiServiceResolver *r, AvahiIfIndex interface, AvahiProtocol protocol,
                           AvahiResolverEvent event, const char *name, const char *type,
                           const char *domain, const char *host, const AvahiAddress *address,
                           uint16_t port, AvahiStringList *txt, AvahiLookupResultFlags,
                           void *userdata);
    static void onClient(AvahiClient *, AvahiClientState, void *userdata);
    static void onBrowser(::AvahiServiceBrowser *b, AvahiIfIndex interface, AvahiProtocol protocol,
                          AvahiBrowserEvent event, const char *name, const char *type,
                          const char *domain, AvahiLookupResultFlags, void *userdata);

    void handle(AvahiSessionInput input);
    std::optional<AvahiSessionInput> perform(const AvahiSessionAction &action);
    AvahiSessionInput makeClient();
    AvahiSessionInput makeBrowser();
    AvahiSessionInput probe();
    AvahiSessionInput::Client clientNow() const;
    int clientError() const;
    template <typename F> bool stalledDuring(F &&call);
    void watch();
    void watchWithin(int ms);
    void askAndReprove(std::int64_t now);
    void askSoon(std::int64_t now);
    void retire(const PresenceWatch::Key &k);
    bool freeRetired();
    void forgetWatch();
    void sendSighting(AvahiReport::Kind kind, const PresenceWatch::Key &k,
                      std::optional<SteadyTime> lastSeen = std::nullopt);
    void freeAll();
    void send(AvahiReport report);

    const QString m_typeName;
    const QByteArray m_type;
    const std::shared_ptr<AvahiLink> m_link;

    // Everything below belongs to Avahi's thread while it runs, and to the destructor after.
    AvahiThreadedPoll *m_poll = nullptr;
    const AvahiPoll *m_api = nullptr;
    // On the steady clock: a step of the wall clock holds none of them (see SteadyTimeout).
    std::unique_ptr<SteadyTimeout> m_reconcileTimeout;
    std::unique_ptr<SteadyTimeout> m_probeTimeout;
    std::unique_ptr<SteadyTimeout> m_watchTimeout;
    std::optional<std::int64_t> m_watchAt; // when m_watchTimeout fires; none when it does not
    std::unique_ptr<InstanceQuerier> m_querier;
    std::optional<std::int64_t> m_askAt;     // when the next direct query goes out
    std::optional<std::int64_t> m_lastAskAt; // when the last one did
    SleepWatch m_sleep;
    bool m_started = false; // Avahi's thread runs
    ClientPtr m_client;
    BrowserPtr m_browser;
    // Freed before the browser and the client: freeing the client would free them too.
    PresenceWatch m_presence;
    std::map<PresenceWatch::Key, ResolverPtr> m_resolvers;
    std::map<const AvahiServiceResolver *, PresenceWatch::Key> m_resolverKeys;
    std::vector<ResolverPtr> m_retired; // freed from our own timeout, never inside a callback
    AvahiSessionState m_state;
};

} // namespace corvane
