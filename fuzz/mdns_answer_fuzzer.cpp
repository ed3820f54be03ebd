// Packets as anyone on the network may send them to the direct query's port: reading them never
// reads outside the packet (the sanitizers check that), never loops, and names only instances
// that fit in one DNS label.
#include "platform/mdns/MdnsQuery.h"

#include <QByteArrayView>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArrayView packet(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    // The id the seeds were answered with: most inputs get past the header.
    for (const auto &name : corvane::mdnsAnsweredInstances(packet, 0x1234, "_corvane._tcp.local")) {
        if (name.isEmpty() || name.size() > 63) {
            std::fprintf(stderr, "an instance name of %lld bytes\n",
                         static_cast<long long>(name.size()));
            std::abort();
        }
    }
    return 0;
}
