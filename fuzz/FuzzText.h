#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane::fuzz {

// Instance names reach the program as UTF-8 from the daemon, decoded leniently; a QString can
// also hold what no decoding makes (lone surrogates). The first byte picks how the rest is read.
inline QString textFromBytes(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return {};
    const auto *rest = reinterpret_cast<const char *>(data + 1);
    const auto length = static_cast<qsizetype>(size - 1);
    if (data[0] & 1) {
        QString units;
        for (qsizetype i = 0; i + 1 < length; i += 2)
            units.append(QChar(static_cast<char16_t>(static_cast<std::uint8_t>(rest[i]) |
                                                     static_cast<std::uint8_t>(rest[i + 1]) << 8)));
        return units;
    }
    return QString::fromUtf8(rest, length);
}

} // namespace corvane::fuzz
