#pragma once

#include "core/LicenseEvent.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <vector>

namespace corvane {

// What the main context changed since the last save: new events, new stops (each event
// once) and a reset with its instant. The save writes exactly this.
class PendingChanges final {
public:
    bool empty() const { return !m_resetAt && m_inserts.empty() && m_stops.empty(); }

    const std::vector<EventPtr> &inserts() const { return m_inserts; }
    const std::vector<EventPtr> &stops() const { return m_stops; }
    // A reset made here: every event stored before it goes with the save.
    const std::optional<Instant> &resetAt() const { return m_resetAt; }
    // The events whose state the save writes, inserts first.
    std::vector<EventPtr> changed() const {
        std::vector<EventPtr> all = m_inserts;
        all.insert(all.end(), m_stops.begin(), m_stops.end());
        return all;
    }

    void noteInsert(const EventPtr &event) { m_inserts.push_back(event); }
    void noteStop(const EventPtr &event) {
        if (m_stopped.insert(event.get()).second)
            m_stops.push_back(event);
    }
    // Every event goes: the changes to them are void.
    void noteReset(Instant at) {
        clearEvents();
        m_resetAt = at;
    }
    // A reset made elsewhere removed these.
    void dropStartedBefore(Instant at) {
        dropIf([at](const EventPtr &event) { return event->start() < at; });
    }
    // Events that left the store (merged into another run): nothing of them is written.
    void drop(const std::unordered_set<const LicenseEvent *> &gone) {
        dropIf([&](const EventPtr &event) { return gone.contains(event.get()); });
    }
    void clear() {
        clearEvents();
        m_resetAt.reset();
    }

private:
    void clearEvents() {
        m_inserts.clear();
        m_stops.clear();
        m_stopped.clear();
    }
    template <typename Gone> void dropIf(Gone gone) {
        std::erase_if(m_inserts, gone);
        std::erase_if(m_stops, [&](const EventPtr &event) {
            return gone(event) && m_stopped.erase(event.get()) > 0;
        });
    }

    std::vector<EventPtr> m_inserts;
    std::vector<EventPtr> m_stops;
    std::unordered_set<const LicenseEvent *> m_stopped;
    std::optional<Instant> m_resetAt;
};

} // namespace corvane
