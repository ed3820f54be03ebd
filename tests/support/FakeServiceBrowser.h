#pragma once

#include "platform/ServiceBrowser.h"

#include <memory>
#include <utility>
#include <vector>

// A browser driven by the test: it hands out browsers and lets the test deliver states and
// result sets through the last one made.
class FakeBrowsers {
public:
    class Browser final : public corvane::ServiceBrowser {
    public:
        explicit Browser(FakeBrowsers &owner)
            : m_owner(owner) {}
        ~Browser() override { m_owner.m_live = nullptr; }
        void start(StateHandler onState, ResultsHandler onResults) override {
            m_onState = std::move(onState);
            m_onResults = std::move(onResults);
            ++m_owner.started;
        }
        void cancel() override {
            ++m_owner.cancelled;
            if (m_onState)
                m_onState({corvane::BrowserState::Kind::Cancelled, {}});
        }
        StateHandler m_onState;
        ResultsHandler m_onResults;

    private:
        FakeBrowsers &m_owner;
    };

    corvane::ServiceBrowserFactory factory() {
        return [this](const QString &type) -> std::unique_ptr<corvane::ServiceBrowser> {
            lastType = type;
            auto browser = std::make_unique<Browser>(*this);
            m_live = browser.get();
            return browser;
        };
    }

    // Delivers through the browser now running, as the network would.
    void state(corvane::BrowserState::Kind kind, const QString &error = {}) {
        if (m_live)
            m_live->m_onState({kind, error});
    }
    static corvane::BrowseResults setOf(const std::vector<QString> &names) {
        corvane::BrowseResults set;
        for (const auto &name : names)
            set.push_back({corvane::BrowseResult::Endpoint::Service, name,
                           QStringLiteral("_corvane._tcp"), QStringLiteral("local")});
        return set;
    }
    void results(const std::vector<QString> &names) { resultsRaw(setOf(names)); }
    void resultsRaw(const corvane::BrowseResults &set,
                    const corvane::BrowseDepartures &departures = {}) {
        if (m_live)
            m_live->m_onResults(set, departures);
    }
    // A result set without the names that left, found gone when they were last seen at
    // `lastSeen` on the steady clock.
    void resultsAfterDepartures(const std::vector<QString> &names,
                                const std::vector<std::pair<QString, corvane::SteadyTime>> &gone) {
        corvane::BrowseDepartures departures;
        for (const auto &[name, lastSeen] : gone)
            departures.push_back(
                {name, QStringLiteral("_corvane._tcp"), QStringLiteral("local"), lastSeen});
        resultsRaw(setOf(names), departures);
    }
    bool running() const { return m_live != nullptr; }

    int started = 0;
    int cancelled = 0;
    QString lastType;

private:
    Browser *m_live = nullptr;
};
