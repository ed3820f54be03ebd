#pragma once

#include "core/DiscoveredLicense.h"
#include "core/LicenseEvent.h"
#include "core/LicenseListDiff.h"
#include "core/SaveRetry.h"
#include "core/WallClockWatch.h"
#include "platform/Clock.h"
#include "platform/ServiceBrowser.h"
#include "platform/icu/NaturalCollator.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <iosfwd>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class ModelContainer;
struct MergedRun;

// What the browser takes from its surroundings, injected so tests can pin it.
struct LicenseBrowserEnvironment {
    // The wall clock gives the instants written down; the steady clock times the runs.
    Clock clock = systemClock();
    SteadyClock steady = steadyClock();
    // Orders the live list; defaults to the current locale's.
    std::shared_ptr<const NaturalCollator> collator;
    // Where store failures are reported, one line each; standard output when null.
    std::ostream *log = nullptr;
    // How soon a failed save is tried again.
    SaveRetry::Backoff saveRetry;
};

// The shared main-thread object behind every window: it browses for the service, keeps the
// live list of copies advertised now, and records each copy's run as an event in the store.
//
// A run this process watches is timed by the steady clock: its stop is the wall-clock instant at
// which this process first saw it (its start, or when it adopted an open event) plus the steady
// time since, so a step of the wall clock either way lengthens or shortens no run, and a stop
// never comes before its start. A copy found gone (no goodbye) stops when it was last seen.
class LicenseBrowser final : public QObject {
    Q_OBJECT
public:
    static constexpr const char *serviceType = "_corvane._tcp";

    using Environment = LicenseBrowserEnvironment;

    LicenseBrowser(ModelContainer &modelContainer, ServiceBrowserFactory makeBrowser,
                   Environment environment = {}, QObject *parent = nullptr);
    ~LicenseBrowser() override;
    Q_DISABLE_COPY_MOVE(LicenseBrowser)

    // Published: each assignment is announced by the matching signal, also when unchanged.
    const std::vector<DiscoveredLicense> &licenses() const { return m_licenses; }
    bool isBrowsing() const { return m_isBrowsing; }
    const std::optional<QString> &browserError() const { return m_browserError; }

    // The open session of each listed copy, by instance name.
    const QHash<QString, EventPtr> &openSessions() const { return m_openSessions; }
    ModelContainer &modelContainer() const { return m_modelContainer; }

    void startBrowsing();
    void stopBrowsing();
    // Empties the store, forgets the live list and browses afresh, so that the copies still
    // advertised are recorded anew.
    void resetDatabase();

    // Until releaseNewRuns(), copies newly listed are shown but their runs not recorded yet:
    // a monitor sharing its history first learns the runs the others hold open, so that it
    // adopts them instead of recording them a second time. Then each is recorded as seen when
    // it was listed (a copy that left meanwhile too).
    void holdNewRuns();
    void releaseNewRuns();
    bool holdsNewRuns() const { return m_holdingNewRuns; }

    // Applied by the tasks that browser callbacks queue on the main thread.
    void handleBrowserState(const BrowserState &state);
    // `departures` says when the copies found gone were last seen; the others that left said
    // goodbye, and stop now.
    void handleBrowseResults(const BrowseResults &results, const BrowseDepartures &departures = {});

Q_SIGNALS:
    // `diff` takes the previous list to the new one.
    void licensesChanged(const corvane::LicenseListDiff &diff);
    void isBrowsingChanged();
    void browserErrorChanged();
    // The wall clock stepped by more than a few seconds (said once on standard output).
    void wallClockStepped();

private:
    // One reading of both clocks.
    struct Now {
        Instant wall = 0;
        SteadyTime steady = 0;
    };
    // Where a watched run is timed from: the wall-clock instant this process first saw it, and
    // the steady clock then.
    using Anchor = Now;

    Now readClocks();
    void checkWallClock();
    std::vector<DiscoveredLicense> listOf(const BrowseResults &results, Instant now);
    void recordRuns(const LicenseListDiff &diff, const BrowseDepartures &departures, Now now);
    void setLicenses(std::vector<DiscoveredLicense> licenses, const LicenseListDiff &diff);
    void setIsBrowsing(bool browsing);
    void setBrowserError(std::optional<QString> error);
    void cancelBrowser();
    void openSession(const QString &name, Now now);
    // Records the runs held so far, as seen when listed; false when there were none.
    bool recordHeldRuns();
    void adoptSurvivors(const std::vector<MergedRun> &runs);
    void reopenLostSessions();
    // Ends the name's run at `at` on the steady clock.
    void closeSession(const QString &name, SteadyTime at);
    void report(const char *text, const QString &error) const;
    QByteArray sortKeyOf(const QString &name);

    ModelContainer &m_modelContainer;
    ServiceBrowserFactory m_makeBrowser;
    Environment m_environment;
    SaveRetry m_saveRetry;

    std::vector<DiscoveredLicense> m_licenses;
    bool m_isBrowsing = false;
    std::optional<QString> m_browserError;
    std::unique_ptr<ServiceBrowser> m_browser;
    QHash<QString, EventPtr> m_openSessions;
    QHash<QString, Anchor> m_anchors; // of every name in m_openSessions
    bool m_holdingNewRuns = false;
    QHash<QString, Now> m_heldRuns; // listed while new runs were held, and when
    WallClockWatch m_wallClock;
    QTimer m_wallClockCheck; // while browsing, so that a step is told near when it happens
    // Collation keys of the listed names, so a result set sorts by memcmp instead of
    // collating ten thousand names over again.
    QHash<QString, QByteArray> m_sortKeys;
};

} // namespace corvane
