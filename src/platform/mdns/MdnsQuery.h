#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <vector>

namespace corvane {

// A one-shot mDNS query for the instances of a service type, and what its answers name.
//
// Sent from a port other than 5353, a query is a "legacy unicast" one (RFC 6762, section 6.7):
// every responder that has instances of the type answers it straight away, by unicast to the
// asking port, whatever its records' lifetime in anyone's cache. The daemon's own queries carry
// the answers it knows, so a copy stays silent while its record is fresh there, and the daemon
// confirms a copy from its cache until the record expires (two minutes after its last answer).
// An answer to this query says that the copy is alive now.
//
// `service` is the type and domain as dotted labels, e.g. "_corvane._tcp.local".
QByteArray mdnsInstanceQuery(std::uint16_t id, QByteArrayView service);

// The instance names (the first label of each PTR record's target, raw bytes) that a response
// to the query with `id` names for `service`, in the order they come. Anything else yields
// nothing: another id, a query, an error, a record of another name, a goodbye (lifetime 0), a
// malformed or truncated packet. Names compare without regard to ASCII case, as in DNS.
std::vector<QByteArray> mdnsAnsweredInstances(QByteArrayView packet, std::uint16_t id,
                                              QByteArrayView service);

} // namespace corvane
