#pragma once

#include "platform/Clock.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace corvane {

// The state a network browser reports, in the order it goes through them.
struct BrowserState {
    enum class Kind { Setup, Ready, Waiting, Failed, Cancelled };
    Kind kind = Kind::Setup;
    QString error; // a readable description, for Waiting and Failed

    friend bool operator==(const BrowserState &, const BrowserState &) = default;
};

// One discovered result. Only DNS-SD service endpoints carry an instance name.
struct BrowseResult {
    enum class Endpoint { Service, Other };
    Endpoint endpoint = Endpoint::Service;
    QString name;   // the service instance name, whole
    QString type;   // e.g. "_corvane._tcp"
    QString domain; // e.g. "local"

    friend bool operator==(const BrowseResult &, const BrowseResult &) = default;
};

using BrowseResults = std::vector<BrowseResult>;

// A service that left the results without a goodbye: it stopped answering and was found gone
// by confirmation, some time after it was last seen alive. Its run ended when it was last seen,
// on the steady clock (see Clock.h), not when it was found gone. A service that said goodbye
// has none: it left when the result set without it came.
struct BrowseDeparture {
    QString name;
    QString type;
    QString domain;
    SteadyTime lastSeen = 0;

    friend bool operator==(const BrowseDeparture &, const BrowseDeparture &) = default;
};

using BrowseDepartures = std::vector<BrowseDeparture>;

// A DNS-SD browser for one service type. Handlers are called on the main thread, with each
// state and with the complete set of results whenever it changes, together with the departures
// of the services that left it since the last set without a goodbye. After cancel() the
// browser reports Cancelled and then nothing more.
class ServiceBrowser {
public:
    using StateHandler = std::function<void(const BrowserState &)>;
    using ResultsHandler =
        std::function<void(const BrowseResults &, const BrowseDepartures &departures)>;

    virtual ~ServiceBrowser() = default;
    virtual void start(StateHandler onState, ResultsHandler onResults) = 0;
    virtual void cancel() = 0;
};

// Makes a browser for a service type ("_corvane._tcp"); the backend decides domains and
// interfaces (all of them).
using ServiceBrowserFactory = std::function<std::unique_ptr<ServiceBrowser>(const QString &type)>;

} // namespace corvane
