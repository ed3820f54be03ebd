#include "platform/avahi/InstanceQuerier.h"

#include "platform/Utf8Name.h"
#include "platform/mdns/MdnsQuery.h"

#include <QRandomGenerator>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <memory>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace corvane {
namespace {

constexpr std::uint16_t kMdnsPort = 5353;
constexpr const char *kMdnsGroup = "224.0.0.251";
// mDNS packets are at most 9000 bytes (RFC 6762, section 17).
constexpr std::size_t kMaxPacket = 9000;
// Read per wake of the poll, so that a flood cannot hold the thread.
constexpr int kMaxPacketsPerRead = 256;

struct IfAddrsDeleter {
    void operator()(ifaddrs *list) const { freeifaddrs(list); }
};

} // namespace

InstanceQuerier::InstanceQuerier(const AvahiPoll *api, QByteArray service, Heard onHeard)
    : m_api(api)
    , m_service(std::move(service))
    , m_onHeard(std::move(onHeard))
    , m_fd(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP)) {
    if (m_fd < 0 || !m_api)
        return;
    // Link-local, as every mDNS packet (RFC 6762, section 11); our own copies on this machine
    // hear it through the loop.
    const int ttl = 255, loop = 1;
    setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = 0; // any port but 5353: answers come by unicast, to it alone
    if (bind(m_fd, reinterpret_cast<const sockaddr *>(&any), sizeof any) != 0)
        return;
    m_watch = m_api->watch_new(m_api, m_fd, AVAHI_WATCH_IN, &onReadable, this);
}

InstanceQuerier::~InstanceQuerier() {
    if (m_watch)
        m_api->watch_free(m_watch);
    if (m_fd >= 0)
        close(m_fd);
}

void InstanceQuerier::ask() {
    if (!m_watch)
        return;
    m_id = static_cast<std::uint16_t>(QRandomGenerator::global()->generate());
    m_asked = true;
    const QByteArray query = mdnsInstanceQuery(m_id, m_service);
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(kMdnsPort);
    inet_pton(AF_INET, kMdnsGroup, &group.sin_addr);

    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return;
    const std::unique_ptr<ifaddrs, IfAddrsDeleter> owned(list);
    for (const ifaddrs *i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP) ||
            !(i->ifa_flags & (IFF_MULTICAST | IFF_LOOPBACK)))
            continue;
        const in_addr address = reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr;
        // A failure on one interface (no route, gone meanwhile) leaves the others.
        if (setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_IF, &address, sizeof address) != 0)
            continue;
        sendto(m_fd, query.constData(), static_cast<std::size_t>(query.size()), MSG_DONTWAIT,
               reinterpret_cast<const sockaddr *>(&group), sizeof group);
    }
}

void InstanceQuerier::onReadable(AvahiWatch *, int, AvahiWatchEvent, void *userdata) {
    static_cast<InstanceQuerier *>(userdata)->readAnswers();
}

void InstanceQuerier::readAnswers() {
    QSet<QString> names;
    QByteArray packet(static_cast<qsizetype>(kMaxPacket), Qt::Uninitialized);
    for (int n = 0; n < kMaxPacketsPerRead; ++n) {
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t size = recvfrom(m_fd, packet.data(), kMaxPacket, MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr *>(&from), &fromSize);
        if (size < 0)
            break;
        // Responders answer from the mDNS port; anything else is not an answer.
        if (!m_asked || from.sin_family != AF_INET || ntohs(from.sin_port) != kMdnsPort)
            continue;
        for (const QByteArray &name : mdnsAnsweredInstances(
                 QByteArrayView(packet.constData(), static_cast<qsizetype>(size)), m_id, m_service))
            names.insert(utf8Name(name));
    }
    if (!names.isEmpty())
        m_onHeard(names);
}

} // namespace corvane
