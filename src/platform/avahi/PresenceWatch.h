#pragma once

#include <QSet>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

namespace corvane {

// How the Avahi thread keeps confirming the copies its browser lists. A copy that vanishes
// without a goodbye (power lost, asleep, cable pulled) stays in the daemon's browse results
// until its PTR record expires, which can take 75 minutes; its SRV record lives 120 seconds
// from its last answer.
//
// Every listed sighting is resolved again every `pulseMs` with a short-lived service resolver.
// Each new resolver makes the daemon send one query for the SRV record (its querier for the
// record is new; the resolver is held open half a second so that the query goes out), which
// the copy answers once half of the record's lifetime has passed (known-answer suppression).
// So a running copy has its record refreshed by one of about three queries in that last half,
// even when some queries or answers are lost. A resolver kept open instead leaves the asking to
// the daemon's cache refresh: four queries near expiry, and once the record has expired none
// for a long time (the daemon's querier for it has backed off), so a grace would not help.
//
// A resolver that finds the record (from the cache or from an answer) confirms the copy. One
// that fails (the record expired and nobody answered for five seconds) raises doubt, and the
// sighting is resolved again every `doubtPulseMs`; a sighting still unanswered `graceMs` after
// the first failure has vanished, which the session reports as if the daemon had removed it. A
// vanished sighting keeps a resolver open, which hears the copy as soon as it announces itself
// again (or, when listed copies need the resolvers, is resolved every `vanishedPulseMs`); found
// again, or listed anew by the browser, it is back: a new appearance.
//
// At most `resolvers` are open at once (the daemon allows each client 1024 objects); sightings
// due wait, earliest due first. Pure bookkeeping over a caller's clock (milliseconds); the
// session makes and frees the resolvers and reports what step() decides.
class PresenceWatch final {
public:
    // interface, protocol, name, type, domain: one sighting, as the browser reports it
    using Key = std::tuple<int, int, QString, QString, QString>;

    struct Limits {
        std::size_t resolvers = 1000;
        std::int64_t pulseMs = 20000;
        std::int64_t doubtPulseMs = 4000;
        std::int64_t vanishedPulseMs = 60000;
        std::int64_t graceMs = 20000;
        // A resolver stays open at least this long: the daemon sends the query a moment after
        // the resolver is made, and drops it if the resolver is freed first. Under a second, the
        // querier's first repeat.
        std::int64_t holdMs = 500;
        // A copy that answers the direct queries (see heard()) is timed by them alone, as long
        // as it answered one of this many of the last ones: the daemon goes on finding a
        // silent copy in its cache for up to two minutes, six queries at one a pulse.
        std::uint16_t trustedAsks = 8;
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

    // The browser lists the sighting (NEW), which the copy's announcement (or the daemon's
    // cache of it) put there at `now`. True when it had vanished: it is back.
    bool listed(const Key &k, std::int64_t now);
    // The browser no longer lists it (REMOVE). True when a resolver was open on it: the caller
    // frees that resolver, and nothing is reported for it any more.
    bool unlisted(const Key &k);
    // The sighting's resolver found the service at `now`. True when it had vanished: it is
    // back.
    bool found(const Key &k, std::int64_t now);
    // The sighting's resolver failed: the record expired, or was never there, and nobody
    // answered.
    void failed(const Key &k, std::int64_t now);
    // A direct query went out to the network (see MdnsQuery.h), and then its answers came in:
    // the copies of these names answered at `now`, so they were alive then. An answer is the
    // only sure sign of life: the daemon finds a copy in its cache for minutes after the copy
    // went silent. So a copy that answers these queries has its last sighting set by them, and
    // a resolver that finds it keeps it listed without moving that instant.
    void asked() { ++m_asks; }
    void heard(const QSet<QString> &names, std::int64_t now);
    // The machine woke from a sleep: every listed copy is resolved again at once, to prove
    // that it is still there; those gone meanwhile keep their last sighting before the sleep.
    void reprove(std::int64_t now);
    // The resolver the last plan asked for could not be made; it is tried again later.
    void notOpened(const Key &k, std::int64_t now);
    // Forget everything: the browser is gone, and with it every resolver.
    void clear() { m_entries.clear(); }

    // What to do now. The caller carries out every part of the plan.
    Plan step(std::int64_t now);
    // When step() next has something to do on its own (besides after the calls above);
    // none while nothing waits on time.
    std::optional<std::int64_t> nextStepAt() const;

    // When the sighting was last confirmed alive (listed, or found by a resolver); with a
    // vanished verdict, the instant the copy was last seen, which is when its run ended. Kept
    // until it is heard again.
    std::optional<std::int64_t> lastSeen(const Key &k) const;

    bool isOpen(const Key &k) const;
    bool isVanished(const Key &k) const;
    std::size_t openCount() const;
    std::size_t size() const { return m_entries.size(); }

private:
    // Kept small: a step walks every entry, and with ten thousand copies a larger entry
    // doubles the step's time.
    struct Entry {
        bool open = false;     // a resolver is open on it
        bool answered = false; // that resolver has reported
        bool vanished = false; // reported as removed
        bool dueSet = false;   // false: due at once
        bool seen = false;     // lastSeen holds an instant
        bool heard = false;    // answered a direct query
        // The last direct query it answered, counted modulo 2^16 (fits beside the flags).
        std::uint16_t heardAsk = 0;
        std::optional<std::int64_t> doubt; // when a resolver first failed; none once found
        std::int64_t lastSeen = 0;         // when it was last confirmed alive
        std::int64_t opened = 0;           // when the open resolver was made
        std::int64_t due = 0;              // when the next resolver is due
    };

    std::int64_t pulseAfter(const Entry &e) const;

    Limits m_limits;
    std::map<Key, Entry> m_entries;
    std::uint16_t m_asks = 0; // direct queries sent, modulo 2^16
};

} // namespace corvane
