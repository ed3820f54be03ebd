/*
 * Decides which sightings hold one of the limited resolvers and which count as gone, from a map of
 * entries and the times the caller passes in. The event methods each touch one entry; step() turns
 * the resulting flags into a plan and marks entries as if that plan were already carried out. A
 * resolver that could not be made is therefore given back through notOpened(). nextStepAt()
 * mirrors step()'s conditions without changing anything, so the two must change together.
 */
#include "platform/PresenceWatch.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace corvane {

bool PresenceWatch::listed(const Key &k) {
    auto &e = m_entries[k];
    const bool back = e.vanished;
    e.vanished = false;
    // Listed anew: whatever doubt there was belongs to the old listing.
    if (back)
        e.doubt.reset();
    return back;
}

bool PresenceWatch::unlisted(const Key &k) {
    const auto it = m_entries.find(k);
    if (it == m_entries.end())
        return false;
    const bool watched = it->second.watched;
    // The turn history goes too: listed again, the sighting counts as never watched.
    m_entries.erase(it);
    return watched;
}

bool PresenceWatch::found(const Key &k) {
    const auto it = m_entries.find(k);
    // An answer arriving between turns is dropped, so it cannot confirm an entry that holds no
    // resolver.
    if (it == m_entries.end() || !it->second.watched)
        return false;
    auto &e = it->second;
    e.confirmed = true;
    e.doubt.reset();
    return std::exchange(e.vanished, false);
}

void PresenceWatch::failed(const Key &k, std::int64_t now) {
    const auto it = m_entries.find(k);
    if (it == m_entries.end() || !it->second.watched)
        return;
    auto &e = it->second;
    e.confirmed = false;
    // Repeated failures do not extend the grace: it runs from the first one.
    if (!e.doubt)
        e.doubt = now;
}

void PresenceWatch::notOpened(const Key &k, std::int64_t now) {
    const auto it = m_entries.find(k);
    if (it == m_entries.end())
        return;
    auto &e = it->second;
    e.watched = false;
    e.confirmed = false;
    e.doubt.reset();
    // Counts as a turn just ended, so the sighting waits out the gap instead of being asked for
    // again at once.
    e.turnEnded = now;
}

bool PresenceWatch::turnDone(const Entry &e) const {
    // Confirmed, or known gone and not answering: either way nothing more to learn this turn.
    return (e.confirmed && !e.doubt) || (e.vanished && e.doubt);
}

bool PresenceWatch::mayStart(const Entry &e, std::int64_t now) const {
    return !e.turnEnded || now - *e.turnEnded >= m_limits.turnGapMs;
}

PresenceWatch::Plan PresenceWatch::step(std::int64_t now) {
    Plan plan;
    for (auto &[k, e] : m_entries) {
        // Doubt since 1000 with a grace of 25000 vanishes at 26000. This pass runs first, so an
        // entry that vanishes here can give up its resolver below in the same step.
        if (e.watched && e.doubt && !e.vanished && now - *e.doubt >= m_limits.graceMs) {
            // The resolver stays open while there is room: it keeps asking, and hears the copy
            // if it comes back.
            e.vanished = true;
            plan.vanished.push_back(k);
        }
    }

    const bool turns = takingTurns();
    std::size_t watched = 0;
    std::vector<std::pair<std::int64_t, const Key *>> waiting;
    for (auto &[k, e] : m_entries) {
        if (e.watched && turns && turnDone(e)) {
            e.watched = false;
            e.confirmed = false;
            e.doubt.reset();
            // Keeps the entry from winning its place straight back below, unless the gap is 0. The
            // vanished flag stays, so a later answer still reads as a return.
            e.turnEnded = now;
            plan.close.push_back(k);
        }
        if (e.watched)
            ++watched;
        else if (mayStart(e, now))
            waiting.emplace_back(e.turnEnded.value_or(std::numeric_limits<std::int64_t>::min()),
                                 &k);
    }

    // Oldest turn first; sightings never watched before anything else.
    const std::size_t room = m_limits.resolvers > watched ? m_limits.resolvers - watched : 0;
    const std::size_t n = std::min(room, waiting.size());
    std::partial_sort(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(n),
                      waiting.end(), [](const auto &x, const auto &y) {
                          // Equal times fall back to key order, which makes the choice repeatable.
                          return x.first != y.first ? x.first < y.first : *x.second < *y.second;
                      });
    for (std::size_t i = 0; i < n; ++i) {
        auto &e = m_entries.find(*waiting[i].second)->second;
        e.watched = true;
        e.confirmed = false;
        e.doubt.reset();
        plan.open.push_back(*waiting[i].second);
    }
    return plan;
}

std::optional<std::int64_t> PresenceWatch::nextStepAt() const {
    std::optional<std::int64_t> next;
    const auto consider = [&next](std::int64_t at) {
        if (!next || at < *next)
            next = at;
    };
    const bool turns = takingTurns();
    // Without room a waiting entry sets no time, as waking for it would achieve nothing; a
    // finished turn is due at once and makes the room.
    const bool room = watchedCount() < m_limits.resolvers;
    for (const auto &[k, e] : m_entries) {
        if (e.watched) {
            if (e.doubt && !e.vanished)
                consider(*e.doubt + m_limits.graceMs);
            if (turns && turnDone(e))
                consider(std::numeric_limits<std::int64_t>::min());
        } else if (room) {
            consider(e.turnEnded ? *e.turnEnded + m_limits.turnGapMs
                                 : std::numeric_limits<std::int64_t>::min());
        }
    }
    return next;
}

bool PresenceWatch::isWatched(const Key &k) const {
    const auto it = m_entries.find(k);
    return it != m_entries.end() && it->second.watched;
}

bool PresenceWatch::isVanished(const Key &k) const {
    const auto it = m_entries.find(k);
    return it != m_entries.end() && it->second.vanished;
}

std::size_t PresenceWatch::watchedCount() const {
    return static_cast<std::size_t>(
        std::count_if(m_entries.begin(), m_entries.end(),
                      [](const auto &entry) { return entry.second.watched; }));
}

} // namespace corvane
