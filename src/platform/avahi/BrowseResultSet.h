#pragma once

#include "platform/ServiceBrowser.h"

#include <QString>
#include <map>
#include <set>
#include <tuple>

namespace corvane {

// The services a DNS-SD browser sees now. The daemon reports one service once per interface
// and protocol it was seen on; a result is the service itself (name, type, domain), present
// while any interface and protocol still has it. A repeated NEW and a REMOVE of something never
// seen change nothing.
class BrowseResultSet final {
public:
    struct Sighting {
        int interface = -1;
        int protocol = -1;
        QString name;
        QString type;
        QString domain;
    };

    // Both return whether the set of results changed.
    bool add(const Sighting &s);
    bool remove(const Sighting &s);
    void clear();

    using Service = std::tuple<QString, QString, QString>; // name, type, domain
    static Service serviceOf(const Sighting &s) { return {s.name, s.type, s.domain}; }

    // One result per service, ordered by name, then type, then domain.
    BrowseResults results() const;
    std::set<Service> services() const;
    std::size_t size() const { return m_services.size(); }

private:
    using Key = std::tuple<int, int, QString, QString, QString>;
    static Key keyOf(const Sighting &s);

    std::set<Key> m_sightings;
    std::map<Service, int> m_services; // service -> number of sightings
};

// Decides when the browser hands its complete result set to its user, so that a burst of
// NEW/REMOVE events becomes a few result sets instead of one per event, while a lone change
// goes out at once.
//
// A new browser first lists what is there, and nothing is delivered until that listing is
// complete: the daemon has said ALL_FOR_NOW and every service of the last delivered set is
// back, or the caller's first-listing timer ran out (settle()). A browser made again after a
// daemon restart thus does not report copies that are still advertised, but slower to
// re-announce, as gone and back.
//
// After that, deliveries are throttled by a short window the caller times: a change outside a
// window is delivered at once and opens one; changes inside it are collected and delivered
// when it ends (opening the next), or earlier when the daemon says ALL_FOR_NOW or
// CACHE_EXHAUSTED.
class ResultBatcher final {
public:
    enum class Action {
        None,        // nothing to do
        Deliver,     // deliver take() now
        DeliverOpen, // deliver take() now and (re)start the window timer
    };

    // A new browser: forget every sighting and wait for its first complete listing, which
    // should again hold what was delivered last.
    void restart();

    Action added(const BrowseResultSet::Sighting &s);
    Action removed(const BrowseResultSet::Sighting &s);
    Action allForNow();
    Action cacheExhausted();
    // The first listing took too long: treat it as complete.
    Action settle();
    // The window timer expired.
    Action windowEnded();

    // The complete current set; marks it delivered.
    BrowseResults take();
    bool listed() const { return m_listed; }
    bool pending() const { return m_dirty; }

private:
    Action changed(bool didChange);
    Action quiet();
    Action deliverListing();

    BrowseResultSet m_set;
    std::set<BrowseResultSet::Service> m_expected; // what the user last saw of the old browser
    std::set<BrowseResultSet::Service> m_missing;  // of those, not listed again yet
    bool m_listed = false;                         // the first complete listing has been delivered
    bool m_allForNow = false;                      // the daemon has answered the first listing
    bool m_dirty = false;                          // changes since the last delivery
    bool m_windowOpen = false;                     // a delivery went out less than a window ago
};

} // namespace corvane
