#include "platform/avahi/BrowseResultSet.h"

namespace corvane {

BrowseResultSet::Key BrowseResultSet::keyOf(const Sighting &s) {
    return {s.interface, s.protocol, s.name, s.type, s.domain};
}

bool BrowseResultSet::add(const Sighting &s) {
    if (!m_sightings.insert(keyOf(s)).second)
        return false;
    return ++m_services[Service{s.name, s.type, s.domain}] == 1;
}

bool BrowseResultSet::remove(const Sighting &s) {
    if (m_sightings.erase(keyOf(s)) == 0)
        return false;
    const auto it = m_services.find(Service{s.name, s.type, s.domain});
    if (--it->second > 0)
        return false;
    m_services.erase(it);
    return true;
}

void BrowseResultSet::clear() {
    m_sightings.clear();
    m_services.clear();
}

BrowseResults BrowseResultSet::results() const {
    BrowseResults out;
    out.reserve(m_services.size());
    for (const auto &[service, count] : m_services) {
        const auto &[name, type, domain] = service;
        out.push_back(BrowseResult{BrowseResult::Endpoint::Service, name, type, domain});
    }
    return out;
}

std::set<BrowseResultSet::Service> BrowseResultSet::services() const {
    std::set<Service> out;
    for (const auto &entry : m_services)
        out.insert(out.end(), entry.first);
    return out;
}

void ResultBatcher::restart() {
    // Twice in a row (the daemon went away, then a new browser came): the old browser's
    // services are still the ones to wait for.
    if (m_listed)
        m_expected = m_set.services();
    m_missing = m_expected;
    m_set.clear();
    m_listed = false;
    m_allForNow = false;
    m_dirty = false;
    m_windowOpen = false;
}

ResultBatcher::Action ResultBatcher::deliverListing() {
    m_listed = true;
    m_missing.clear();
    m_windowOpen = true;
    return Action::DeliverOpen; // the first listing, even when empty
}

ResultBatcher::Action ResultBatcher::changed(bool didChange) {
    if (!didChange)
        return Action::None;
    m_dirty = true;
    if (!m_listed)
        return m_allForNow && m_missing.empty() ? deliverListing() : Action::None;
    if (m_windowOpen)
        return Action::None;
    m_windowOpen = true;
    return Action::DeliverOpen;
}

ResultBatcher::Action ResultBatcher::quiet() {
    if (!m_listed) {
        m_allForNow = true;
        return m_missing.empty() ? deliverListing() : Action::None;
    }
    return m_dirty ? Action::Deliver : Action::None;
}

ResultBatcher::Action ResultBatcher::added(const BrowseResultSet::Sighting &s) {
    const bool didChange = m_set.add(s);
    if (didChange && !m_missing.empty())
        m_missing.erase(BrowseResultSet::serviceOf(s));
    return changed(didChange);
}

ResultBatcher::Action ResultBatcher::removed(const BrowseResultSet::Sighting &s) {
    const bool didChange = m_set.remove(s);
    if (didChange && !m_listed && m_expected.contains(BrowseResultSet::serviceOf(s)))
        m_missing.insert(BrowseResultSet::serviceOf(s));
    return changed(didChange);
}

ResultBatcher::Action ResultBatcher::allForNow() {
    return quiet();
}

ResultBatcher::Action ResultBatcher::cacheExhausted() {
    // The cache of a daemon that has just restarted is empty: only the network's answers,
    // which ALL_FOR_NOW waits for, make the first listing complete.
    if (!m_listed)
        return Action::None;
    return quiet();
}

ResultBatcher::Action ResultBatcher::settle() {
    return m_listed ? Action::None : deliverListing();
}

ResultBatcher::Action ResultBatcher::windowEnded() {
    if (!m_listed)
        return Action::None;
    // Still busy: deliver what gathered and keep throttling; else the next change goes at once.
    m_windowOpen = m_dirty;
    return m_dirty ? Action::DeliverOpen : Action::None;
}

BrowseResults ResultBatcher::take() {
    m_dirty = false;
    return m_set.results();
}

} // namespace corvane
