#pragma once

#include <QHash>
#include <QUuid>
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace corvane {

class LicenseEvent;

// Events by id, kept in a few shards that each grow on their own: a hash of a million entries
// grown in one go would hold the thread for tens of milliseconds, a sixteenth of it does not.
// Ids are spread over the shards by a hash of their own, apart from the one each shard uses.
class IdIndex final {
public:
    LicenseEvent *find(const QUuid &id) const { return shardOf(id).value(id); }
    void insert(const QUuid &id, LicenseEvent *event) { shardOf(id).insert(id, event); }
    void remove(const QUuid &id) { shardOf(id).remove(id); }
    void clear() {
        for (auto &shard : m_shards)
            shard.clear();
    }
    void reserve(std::size_t entries) {
        for (auto &shard : m_shards)
            shard.reserve(qsizetype(entries / kShards + 1));
    }

    // Whether `more` new ids fit without any shard growing (with room for an uneven spread).
    bool hasRoomFor(std::size_t more) const {
        return std::all_of(m_shards.begin(), m_shards.end(),
                           [&](const auto &shard) { return hasRoom(shard, more); });
    }
    // Grows the first shard short of room for `more`; called until hasRoomFor(more).
    void growOneShardFor(std::size_t more) {
        for (auto &shard : m_shards)
            if (!hasRoom(shard, more)) {
                shard.reserve(std::max(2 * shard.capacity(), shard.size() + share(more)));
                return;
            }
    }

private:
    using Shard = QHash<QUuid, LicenseEvent *>;
    static constexpr std::size_t kShards = 16;
    static_assert(kShards == 16, "the top four bits of a mixed hash choose the shard");

    static qsizetype share(std::size_t more) { return qsizetype(2 * more / kShards + 64); }
    static bool hasRoom(const Shard &shard, std::size_t more) {
        return shard.capacity() >= shard.size() + share(more);
    }
    // Qt's hash of a QUuid is the XOR of its fields, 32 bits wide: its high bits say nothing.
    // It is mixed (splitmix64's finalizer) before its top bits choose the shard.
    static std::size_t shardIndex(const QUuid &id) {
        std::uint64_t h = qHash(id, 0);
        h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9u;
        h = (h ^ (h >> 27)) * 0x94d049bb133111ebu;
        h ^= h >> 31;
        return std::size_t(h >> 60);
    }
    const Shard &shardOf(const QUuid &id) const { return m_shards[shardIndex(id)]; }
    Shard &shardOf(const QUuid &id) { return m_shards[shardIndex(id)]; }

    std::array<Shard, kShards> m_shards;
};

} // namespace corvane
