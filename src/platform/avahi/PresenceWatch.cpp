/*
 * Keeps one entry for each listed sighting and decides, from the caller's clock, which resolvers
 * to open or close and which sightings to report gone. The browser's and resolvers' events change
 * only flags and instants in the entries; step() turns those into a plan. It books the plan as
 * done while building it, so the caller has to carry out all of it and call notOpened() for a
 * resolver it could not make. nextStepAt() repeats the conditions of step() to tell when the next
 * call is worthwhile.
 */
#include "platform/avahi/PresenceWatch.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace corvane {
namespace {
// Sorts before every real due time, so a sighting never resolved goes first. nextStepAt() can
// return it too: it means now, and is no instant to calculate with.
constexpr std::int64_t kAtOnce = std::numeric_limits<std::int64_t>::min();
}

bool PresenceWatch::listed(const Key &k, std::int64_t now) {
    auto &e = m_entries[k];
    e.lastSeen = now;
    e.seen = true;
    const bool back = e.vanished;
    if (back) {
        // Listed anew: whatever doubt there was belongs to the old listing.
        e.vanished = false;
        // Left set, this doubt would already be older than the grace, and the next step() would
        // report the sighting vanished again.
        e.doubt.reset();
    }
    return back;
}

bool PresenceWatch::unlisted(const Key &k) {
    const auto it = m_entries.find(k);
    if (it == m_entries.end())
        return false;
    const bool open = it->second.open;
    m_entries.erase(it);
    return open;
}

bool PresenceWatch::found(const Key &k, std::int64_t now) {
    const auto it = m_entries.find(k);
    // A late result for a sighting whose resolver was closed, or that is no longer listed, is
    // ignored.
    if (it == m_entries.end() || !it->second.open)
        return false;
    auto &e = it->second;
    e.answered = true;
    // Heard at ask 10, a sighting keeps its instant through asks 11 to 17 with the default of 8;
    // from ask 18 a resolver's find moves it again. The cast keeps the difference right when the
    // counter wraps: 2 - 65534 gives 4.
    if (!e.heard || static_cast<std::uint16_t>(m_asks - e.heardAsk) >= m_limits.trustedAsks) {
        e.lastSeen = now;
        e.seen = true;
    }
    e.doubt.reset();
    return std::exchange(e.vanished, false);
}

void PresenceWatch::failed(const Key &k, std::int64_t now) {
    const auto it = m_entries.find(k);
    if (it == m_entries.end() || !it->second.open)
        return;
    auto &e = it->second;
    e.answered = true;
    // Repeated failures do not extend the grace: it runs from the first one.
    if (!e.doubt)
        e.doubt = now;
}

// Refreshes the sightings of a name on every interface and protocol. Only the last sighting moves;
// a doubt stays until a resolver finds the copy.
void PresenceWatch::heard(const QSet<QString> &names, std::int64_t now) {
    if (names.isEmpty())
        return;
    for (auto &[k, e] : m_entries) {
        // The query asks the local domain only.
        if (e.vanished || !names.contains(std::get<2>(k)) ||
            std::get<4>(k).compare(u"local", Qt::CaseInsensitive) != 0)
            continue;
        e.lastSeen = now;
        e.seen = true;
        e.heard = true;
        e.heardAsk = m_asks;
    }
}

void PresenceWatch::reprove(std::int64_t now) {
    for (auto &[k, e] : m_entries) {
        // An open resolver is already asking, and a vanished sighting has nothing left to prove.
        if (e.vanished || e.open)
            continue;
        e.due = now;
        e.dueSet = true;
    }
}

void PresenceWatch::notOpened(const Key &k, std::int64_t now) {
    const auto it = m_entries.find(k);
    if (it == m_entries.end())
        return;
    auto &e = it->second;
    // step() has already booked the resolver as open; left so, it would hold a place for good. The
    // delay keeps a lasting failure from being retried at every step.
    e.open = false;
    e.answered = false;
    e.due = now + m_limits.doubtPulseMs;
    e.dueSet = true;
}

std::int64_t PresenceWatch::pulseAfter(const Entry &e) const {
    // Tested first, because a vanished entry still carries its doubt.
    if (e.vanished)
        return m_limits.vanishedPulseMs;
    return e.doubt ? m_limits.doubtPulseMs : m_limits.pulseMs;
}

// The closes have to be carried out before the opens, or the number of resolvers can pass the
// limit for a moment.
PresenceWatch::Plan PresenceWatch::step(std::int64_t now) {
    Plan plan;
    std::size_t open = 0;
    std::vector<std::pair<std::int64_t, const Key *>> due;
    std::vector<const Key *> listening; // vanished, with a resolver open
    for (auto &[k, e] : m_entries) {
        // With a grace of 20000, a first failure at 10000 makes the sighting vanish at the first
        // step from 30000 on.
        if (e.doubt && !e.vanished && now - *e.doubt >= m_limits.graceMs) {
            e.vanished = true;
            plan.vanished.push_back(k);
        }
        if (e.open && e.vanished) {
            // Kept open: a copy that comes back announces itself, and the open resolver hears
            // it at once. Its failures change nothing.
            e.answered = false;
            listening.push_back(&k);
        } else if (e.open && e.answered && now - e.opened >= m_limits.holdMs) {
            // Done: the next resolver is a new one, so that the daemon asks the network again.
            e.open = false;
            e.answered = false;
            // The pulse counts from the closing: opened at 0 and closed at 500, a sighting without
            // doubt is due at 20500.
            e.due = now + pulseAfter(e);
            e.dueSet = true;
            plan.close.push_back(k);
        }
        if (e.open)
            ++open;
        else if (!e.dueSet || e.due <= now)
            due.emplace_back(e.dueSet ? e.due : kAtOnce, &k);
    }

    // Copies still listed come first: vanished ones give up their resolvers to them and are
    // resolved now and then instead.
    std::size_t room = m_limits.resolvers > open ? m_limits.resolvers - open : 0;
    // Closes no more than needed: with 1000 of 1000 open, 5 of them on vanished sightings, and 3
    // due, room grows from 0 to 3 and 2 stay open.
    for (std::size_t i = 0; i < listening.size() && room < due.size(); ++i, ++room) {
        auto &e = m_entries.find(*listening[i])->second;
        e.open = false;
        e.due = now + m_limits.vanishedPulseMs;
        e.dueSet = true;
        plan.close.push_back(*listening[i]);
    }

    // Earliest due first; ties in key order.
    const std::size_t n = std::min(room, due.size());
    // Only the first n need an order; the others keep their due time and compete again in the next
    // step.
    std::partial_sort(due.begin(), due.begin() + static_cast<std::ptrdiff_t>(n), due.end(),
                      [](const auto &x, const auto &y) {
                          return x.first != y.first ? x.first < y.first : *x.second < *y.second;
                      });
    for (std::size_t i = 0; i < n; ++i) {
        auto &e = m_entries.find(*due[i].second)->second;
        e.open = true;
        e.answered = false;
        e.opened = now;
        plan.open.push_back(*due[i].second);
    }
    return plan;
}

// Due sightings count only while there is room; otherwise the caller would wake at once, again and
// again, with nothing to open. An open resolver that has not reported sets no time, since its
// result comes as an event.
std::optional<std::int64_t> PresenceWatch::nextStepAt() const {
    std::optional<std::int64_t> next;
    const auto consider = [&next](std::int64_t at) {
        if (!next || at < *next)
            next = at;
    };
    // A vanished copy's resolver makes room when one is needed.
    const bool room = openCount() < m_limits.resolvers ||
                      std::any_of(m_entries.begin(), m_entries.end(), [](const auto &entry) {
                          return entry.second.open && entry.second.vanished;
                      });
    for (const auto &[k, e] : m_entries) {
        if (e.doubt && !e.vanished)
            consider(*e.doubt + m_limits.graceMs);
        if (e.open && e.answered && !e.vanished)
            consider(e.opened + m_limits.holdMs);
        else if (!e.open && room)
            consider(e.dueSet ? e.due : kAtOnce);
    }
    return next;
}

std::optional<std::int64_t> PresenceWatch::lastSeen(const Key &k) const {
    const auto it = m_entries.find(k);
    if (it == m_entries.end())
        return std::nullopt;
    if (!it->second.seen)
        return std::nullopt;
    return it->second.lastSeen;
}

bool PresenceWatch::isOpen(const Key &k) const {
    const auto it = m_entries.find(k);
    return it != m_entries.end() && it->second.open;
}

bool PresenceWatch::isVanished(const Key &k) const {
    const auto it = m_entries.find(k);
    return it != m_entries.end() && it->second.vanished;
}

// Includes resolvers on vanished sightings, which take up a place like the others.
std::size_t PresenceWatch::openCount() const {
    return static_cast<std::size_t>(std::count_if(
        m_entries.begin(), m_entries.end(), [](const auto &entry) { return entry.second.open; }));
}

} // namespace corvane
