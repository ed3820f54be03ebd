#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QtGlobal>
#include <avahi-common/watch.h>
#include <cstdint>
#include <functional>

namespace corvane {

// Asks the local network directly which instances of a service type are alive (see
// MdnsQuery.h): one query per call from a UDP socket of its own, sent to the mDNS group on
// every IPv4 interface that is up, and the names in the answers handed to `onHeard`. The
// answers come by unicast to the socket, watched by the Avahi poll, so everything happens on
// the poll's thread without blocking. A network where nobody answers (a firewall that drops
// unicast replies, IPv6 only) just hears nothing; the daemon's confirmations still hold.
//
// Used on the poll's thread only; destroyed before the poll.
class InstanceQuerier final {
public:
    using Heard = std::function<void(const QSet<QString> &names)>;

    // `service`: the type and domain, e.g. "_corvane._tcp.local".
    InstanceQuerier(const AvahiPoll *api, QByteArray service, Heard onHeard);
    ~InstanceQuerier();
    Q_DISABLE_COPY_MOVE(InstanceQuerier)

    // False when the socket or its watch could not be made.
    bool isValid() const { return m_watch != nullptr; }
    // Sends a new query; answers to earlier ones are ignored from now on.
    void ask();

private:
    static void onReadable(AvahiWatch *, int fd, AvahiWatchEvent, void *userdata);
    void readAnswers();

    const AvahiPoll *m_api;
    const QByteArray m_service;
    const Heard m_onHeard;
    int m_fd = -1;
    AvahiWatch *m_watch = nullptr;
    std::uint16_t m_id = 0;
    bool m_asked = false;
};

} // namespace corvane
