/*
 * Writes the DNS question for a service type and picks the instance names out of a response. The
 * response is read strictly in wire order, header, questions, then records, because the start of
 * each part is known only after the one before it has been read. A matching record's target is
 * read by a second Reader over the whole packet, which leaves the main one at the next record.
 * Labels are views into the packet or the service name, and only the names returned are copied.
 */
#include "platform/mdns/MdnsQuery.h"

#include <optional>

namespace corvane {
namespace {

constexpr std::uint16_t kTypePtr = 12;
constexpr std::uint16_t kClassIn = 1;
constexpr std::uint16_t kResponse = 0x8000; // QR
// Covers the opcode (0x7800) and the response code (0x000f); both must be zero in a successful
// answer to a standard query.
constexpr std::uint16_t kOpcodeAndRcode = 0x780f;
constexpr std::size_t kMaxNameSize = 255; // RFC 1035, section 3.1
constexpr int kMaxPointers = 64;          // more than any real name; ends loops early

using Labels = std::vector<QByteArrayView>;

// The labels point into `dotted`, which must outlive them. A final dot adds no empty label, and
// empty text gives an empty list.
Labels split(QByteArrayView dotted) {
    Labels labels;
    qsizetype from = 0;
    while (from < dotted.size()) {
        qsizetype dot = dotted.indexOf('.', from);
        if (dot < 0)
            dot = dotted.size();
        labels.push_back(dotted.sliced(from, dot - from));
        from = dot + 1;
    }
    return labels;
}

bool sameLabel(QByteArrayView a, QByteArrayView b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Compares `a` without its first `skip` labels to `b`. `skip` must not exceed a.size(), since the
// subtraction is unsigned.
bool sameName(const Labels &a, std::size_t skip, const Labels &b) {
    if (a.size() - skip != b.size())
        return false;
    for (std::size_t i = 0; i < b.size(); ++i)
        if (!sameLabel(a[skip + i], b[i]))
            return false;
    return true;
}

// Reads through the packet; every read is checked against its end.
class Reader {
public:
    explicit Reader(QByteArrayView packet)
        : m_packet(packet) {}

    // A read that fails leaves the position where it was, so a further u16() fails as well.
    // Callers rely on this to test only the last of several reads.
    std::optional<std::uint16_t> u16() {
        if (m_at + 2 > m_packet.size())
            return std::nullopt;
        const auto value = static_cast<std::uint16_t>(byte(m_at) << 8 | byte(m_at + 1));
        m_at += 2;
        return value;
    }
    std::optional<std::uint32_t> u32() {
        const auto high = u16();
        const auto low = u16();
        if (!high || !low)
            return std::nullopt;
        return std::uint32_t{*high} << 16 | *low;
    }
    bool skip(qsizetype n) {
        if (n > m_packet.size() - m_at)
            return false;
        m_at += n;
        return true;
    }
    qsizetype at() const { return m_at; }

    // A name at the current position, following compression pointers (each to an earlier
    // place, so that none loops); the position moves past the name as written here.
    std::optional<Labels> name() {
        Labels labels;
        // The count starts at 1 for the closing zero byte, and each label adds its length byte:
        // "local" adds 6.
        std::size_t size = 1;
        qsizetype at = m_at;
        std::optional<qsizetype> end;
        for (int pointers = 0;;) {
            if (at >= m_packet.size())
                return std::nullopt;
            const int length = byte(at);
            if (length == 0) {
                // Once a pointer has been followed, reading resumes right after the first one,
                // where the field behind the name begins.
                m_at = end.value_or(at + 1);
                return labels;
            }
            if ((length & 0xc0) == 0xc0) {
                if (at + 1 >= m_packet.size() || ++pointers > kMaxPointers)
                    return std::nullopt;
                // The low 14 bits are an offset from the packet's start: bytes c0 0c give 12, just
                // behind the header.
                const qsizetype target = (length & 0x3f) << 8 | byte(at + 1);
                // Labels after the target can still lead up to the same pointer again; the limits
                // on pointers and on name size end such a chain.
                if (target >= at)
                    return std::nullopt;
                if (!end)
                    end = at + 2;
                at = target;
                continue;
            }
            if ((length & 0xc0) != 0 || at + 1 + length > m_packet.size())
                return std::nullopt;
            size += 1 + static_cast<std::size_t>(length);
            if (size > kMaxNameSize)
                return std::nullopt;
            labels.push_back(m_packet.sliced(at + 1, length));
            at += 1 + length;
        }
    }

private:
    int byte(qsizetype i) const { return static_cast<unsigned char>(m_packet[i]); }

    QByteArrayView m_packet;
    qsizetype m_at = 0;
};

} // namespace

// Each label of `service` needs 1 to 63 bytes: a zero length would end the name early, and the top
// two bits of a length byte mark a pointer.
QByteArray mdnsInstanceQuery(std::uint16_t id, QByteArrayView service) {
    QByteArray packet;
    const auto u16 = [&](std::uint16_t v) {
        packet.append(char(v >> 8));
        packet.append(char(v & 0xff));
    };
    u16(id);
    u16(0); // a standard query
    u16(1); // one question
    u16(0);
    u16(0);
    u16(0);
    for (const QByteArrayView label : split(service)) {
        packet.append(char(label.size()));
        packet.append(label);
    }
    packet.append('\0');
    u16(kTypePtr);
    u16(kClassIn); // unicast response asked for by the port alone
    return packet;
}

std::vector<QByteArray> mdnsAnsweredInstances(QByteArrayView packet, std::uint16_t id,
                                              QByteArrayView service) {
    std::vector<QByteArray> names;
    const Labels wanted = split(service);
    Reader in(packet);
    const auto packetId = in.u16();
    const auto flags = in.u16();
    const auto questions = in.u16();
    const auto answers = in.u16();
    const auto authorities = in.u16();
    const auto additional = in.u16();
    // If any of the six reads failed, the last one did too, so testing it makes the other values
    // usable.
    if (!additional || *packetId != id || !(*flags & kResponse) || (*flags & kOpcodeAndRcode))
        return names;
    for (int q = 0; q < *questions; ++q)
        if (!in.name() || !in.skip(4))
            return names;
    // The three sections share one record layout and are walked as one, so a matching record
    // counts in whichever it comes.
    const int records = *answers + *authorities + *additional;
    for (int r = 0; r < records; ++r) {
        const auto owner = in.name();
        const auto type = in.u16();
        const auto rclass = in.u16();
        const auto ttl = in.u32();
        const auto length = in.u16();
        // A record cut short ends the walk; names already found are still returned.
        if (!owner || !length)
            return names;
        const qsizetype rdataAt = in.at();
        if (!in.skip(*length))
            return names;
        // The top bit of the class is mDNS's cache-flush flag and is masked off before comparing.
        if (*type != kTypePtr || (*rclass & 0x7fff) != kClassIn || *ttl == 0 ||
            !sameName(*owner, 0, wanted))
            continue;
        // The target may point into the rest of the packet, so it is read from the packet.
        Reader target(packet);
        target.skip(rdataAt);
        const auto instance = target.name();
        // The target must end within the record's data and be exactly one label in front of the
        // service, as "pc._x._tcp.local" is for "_x._tcp.local".
        if (instance && target.at() <= rdataAt + *length && instance->size() == wanted.size() + 1 &&
            sameName(*instance, 1, wanted))
            names.emplace_back(instance->front().toByteArray());
    }
    return names;
}

} // namespace corvane
