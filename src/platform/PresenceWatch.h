#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

namespace corvane {

// How the Avahi thread keeps confirming the copies its browser lists, for a copy that vanishes
// without a goodbye (power lost, asleep, cable pulled) stays in the daemon's browse results
// until its PTR record expires, which can take 75 minutes.
//
// Each listed sighting is watched through a service resolver kept open on it: while it is open
// the daemon re-queries the service's SRV record before it expires, and reports a failure when
// the record expired and nobody answered. A failure is doubt, not departure: the resolver keeps
// asking, and only a sighting that stays unanswered for the grace period has vanished, which
// the session reports as if the daemon had removed it. A vanished sighting that answers again,
// or that the browser lists anew, is back: a new appearance.
//
// The daemon allows each client a limited number of objects, so at most `resolvers` are open.
// With more sightings than that they take turns: a sighting's turn ends once its resolver has
// confirmed it (from the daemon's cache or from an answer), and the next turn of the same
// sighting comes no sooner than `turnGapMs` later, oldest first. A sighting whose records
// expired between turns is asked for on its next turn.
//
// Pure bookkeeping over a caller's clock (milliseconds); the session makes and frees the
// resolvers and reports what step() decides.
class PresenceWatch final {
public:
    // interface, protocol, name, type, domain: one sighting, as the browser reports it
    using Key = std::tuple<int, int, QString, QString, QString>;

    struct Limits {
        std::size_t resolvers = 1000; // the daemon allows 1024 objects per client by default
        std::int64_t graceMs = 25000;
        std::int64_t turnGapMs = 20000;
    };

    struct Plan {
        std::vector<Key> close;    // free these resolvers
        std::vector<Key> vanished; // report these as removed
        std::vector<Key> open;     // make a resolver for each
        bool empty() const { return close.empty() && vanished.empty() && open.empty(); }
    };

    PresenceWatch() = default;
    explicit PresenceWatch(Limits limits)
        : m_limits(limits) {}

    // The browser lists the sighting (NEW). True when it had vanished: it is back.
    bool listed(const Key &k);
    // The browser no longer lists it (REMOVE). True when a resolver was open on it: the caller
    // frees that resolver, and nothing is reported for it any more.
    bool unlisted(const Key &k);
    // The sighting's resolver found the service. True when it had vanished: it is back.
    bool found(const Key &k);
    // The sighting's resolver failed: no answer after the record expired, or none at all.
    void failed(const Key &k, std::int64_t now);
    // The resolver the last plan asked for could not be made; try again on a later turn.
    void notOpened(const Key &k, std::int64_t now);
    // Forget everything: the browser is gone, and with it every resolver.
    void clear() { m_entries.clear(); }

    // What to do now. The caller carries out every part of the plan.
    Plan step(std::int64_t now);
    // When step() next has something to do on its own (besides after the calls above);
    // none while nothing waits on time.
    std::optional<std::int64_t> nextStepAt() const;

    bool isWatched(const Key &k) const;
    bool isVanished(const Key &k) const;
    std::size_t watchedCount() const;
    std::size_t size() const { return m_entries.size(); }

private:
    struct Entry {
        bool watched = false;              // a resolver is open on it
        bool confirmed = false;            // this turn's resolver found it
        bool vanished = false;             // reported as removed
        std::optional<std::int64_t> doubt; // when its resolver failed; none once it answers
        std::optional<std::int64_t> turnEnded;
    };

    bool takingTurns() const { return m_entries.size() > m_limits.resolvers; }
    bool turnDone(const Entry &e) const;
    bool mayStart(const Entry &e, std::int64_t now) const;

    Limits m_limits;
    std::map<Key, Entry> m_entries;
};

} // namespace corvane
