#pragma once

#include "core/DiscoveredLicense.h"
#include "core/LicenseEvent.h"
#include "core/LicenseListDiff.h"
#include "core/SaveRetry.h"
#include "platform/Clock.h"
#include "platform/ServiceBrowser.h"
#include "platform/icu/NaturalCollator.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <iosfwd>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class ModelContainer;

// What the browser takes from its surroundings, injected so tests can pin it.
struct LicenseBrowserEnvironment {
    Clock clock = systemClock();
    // Orders the live list; defaults to the current locale's.
    std::shared_ptr<const NaturalCollator> collator;
    // Where store failures are reported, one line each; standard output when null.
    std::ostream *log = nullptr;
    // How soon a failed save is tried again.
    SaveRetry::Backoff saveRetry;
};

// The shared main-thread object behind every window: it browses for the service, keeps the
// live list of copies advertised now, and records each copy's run as an event in the store.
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

    // Applied by the tasks that browser callbacks queue on the main thread.
    void handleBrowserState(const BrowserState &state);
    void handleBrowseResults(const BrowseResults &results);

Q_SIGNALS:
    // `diff` takes the previous list to the new one.
    void licensesChanged(const corvane::LicenseListDiff &diff);
    void isBrowsingChanged();
    void browserErrorChanged();

private:
    std::vector<DiscoveredLicense> listOf(const BrowseResults &results, Instant now);
    void recordRuns(const LicenseListDiff &diff, Instant now);
    void setLicenses(std::vector<DiscoveredLicense> licenses, const LicenseListDiff &diff);
    void setIsBrowsing(bool browsing);
    void setBrowserError(std::optional<QString> error);
    void cancelBrowser();
    void openSession(const QString &name, Instant now);
    void reopenLostSessions();
    void closeSession(const QString &name, Instant now);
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
    // Collation keys of the listed names, so a result set sorts by memcmp instead of
    // collating ten thousand names over again.
    QHash<QString, QByteArray> m_sortKeys;
};

} // namespace corvane
