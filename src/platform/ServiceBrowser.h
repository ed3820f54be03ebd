#pragma once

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

// A DNS-SD browser for one service type. Handlers are called on the main thread, with each
// state and with the complete set of results whenever it changes. After cancel() the
// browser reports Cancelled and then nothing more.
class ServiceBrowser {
public:
    using StateHandler = std::function<void(const BrowserState &)>;
    using ResultsHandler = std::function<void(const BrowseResults &)>;

    virtual ~ServiceBrowser() = default;
    virtual void start(StateHandler onState, ResultsHandler onResults) = 0;
    virtual void cancel() = 0;
};

// Makes a browser for a service type ("_corvane._tcp"); the backend decides domains and
// interfaces (all of them).
using ServiceBrowserFactory = std::function<std::unique_ptr<ServiceBrowser>(const QString &type)>;

} // namespace corvane
