#include "core/LicenseBrowser.h"

#include "core/ModelContainer.h"
#include "core/ServiceName.h"

#include <QPointer>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <iostream>
#include <numeric>

namespace corvane {

namespace {

// A browser callback only queues a task on the main thread, holding a weak reference:
// handling always happens after the callback has returned, in order, and never on a
// destroyed object.
template <typename Argument>
auto queuedTask(QPointer<LicenseBrowser> self, void (LicenseBrowser::*handle)(const Argument &)) {
    return [self, handle](const Argument &argument) {
        if (auto *target = self.data())
            QMetaObject::invokeMethod(
                target,
                [self, handle, argument] {
                    if (self)
                        (self.data()->*handle)(argument);
                },
                Qt::QueuedConnection);
    };
}

// How often the clocks are compared while browsing.
constexpr int kWallClockCheckMs = 10000;

} // namespace

LicenseBrowser::LicenseBrowser(ModelContainer &modelContainer, ServiceBrowserFactory makeBrowser,
                               Environment environment, QObject *parent)
    : QObject(parent)
    , m_modelContainer(modelContainer)
    , m_makeBrowser(std::move(makeBrowser))
    , m_environment(std::move(environment))
    , m_saveRetry(
          modelContainer,
          [this](const QString &error) {
              report("[LicenseBrowser] SwiftData save failed: ", error);
          },
          m_environment.saveRetry) {
    if (!m_environment.collator)
        m_environment.collator = std::make_shared<NaturalCollator>();
    if (!m_environment.clock)
        m_environment.clock = systemClock();
    if (!m_environment.steady)
        m_environment.steady = steadyClock();
    m_wallClockCheck.setInterval(kWallClockCheckMs);
    connect(&m_wallClockCheck, &QTimer::timeout, this, &LicenseBrowser::checkWallClock);
    // A reset made on another monitor (or one made on the store without this browser)
    // removes the events of copies listed here.
    connect(&m_modelContainer, &ModelContainer::replaced, this,
            &LicenseBrowser::reopenLostSessions);
    connect(&m_modelContainer, &ModelContainer::emptied, this, &LicenseBrowser::reopenLostSessions);
    connect(&m_modelContainer, &ModelContainer::runsMerged, this, &LicenseBrowser::adoptSurvivors);
}

// Destruction cancels nothing and closes no session: queued tasks find the object gone.
LicenseBrowser::~LicenseBrowser() = default;

void LicenseBrowser::startBrowsing() {
    stopBrowsing();
    auto browser = m_makeBrowser(QString::fromLatin1(serviceType));
    if (!browser)
        return;

    QPointer<LicenseBrowser> self(this);
    auto onState = queuedTask(self, &LicenseBrowser::handleBrowserState);
    auto onResults = [self](const BrowseResults &results, const BrowseDepartures &departures) {
        if (auto *target = self.data())
            QMetaObject::invokeMethod(
                target,
                [self, results, departures] {
                    if (self)
                        self->handleBrowseResults(results, departures);
                },
                Qt::QueuedConnection);
    };
    m_browser = std::move(browser);
    m_wallClockCheck.start();
    m_browser->start(std::move(onState), std::move(onResults));
}

void LicenseBrowser::cancelBrowser() {
    if (m_browser) {
        m_browser->cancel();
        m_browser.reset();
    }
    m_wallClockCheck.stop();
    setIsBrowsing(false);
}

void LicenseBrowser::stopBrowsing() {
    cancelBrowser();
    // Runs held so far are recorded, then closed with the others; the hold itself stays, so
    // that a start (which stops first) keeps holding.
    recordHeldRuns();
    const Now now = readClocks();
    for (const auto &name : m_openSessions.keys())
        closeSession(name, now.steady);
    // A failure here is not reported: the changes stay pending and are tried again.
    m_saveRetry.save(SaveRetry::OnFailure::Silent);
}

void LicenseBrowser::resetDatabase() {
    cancelBrowser();
    // The open events are not closed: they are about to be deleted.
    m_openSessions.clear();
    m_anchors.clear();
    m_heldRuns.clear();
    m_sortKeys.clear();
    setLicenses({}, diffLicenseLists(m_licenses, {}));

    QString error;
    const Instant at = m_environment.clock();
    if (!m_modelContainer.deleteAll(&error, at) || !m_modelContainer.save(&error) ||
        !m_modelContainer.cutWatchedSpans(at, &error))
        report("[LicenseBrowser] reset failed: ", error);
    startBrowsing();
}

void LicenseBrowser::handleBrowserState(const BrowserState &state) {
    switch (state.kind) {
    case BrowserState::Kind::Setup:
    case BrowserState::Kind::Waiting:
    case BrowserState::Kind::Cancelled:
        setIsBrowsing(false);
        break;
    case BrowserState::Kind::Ready:
        setIsBrowsing(true);
        setBrowserError(std::nullopt);
        break;
    case BrowserState::Kind::Failed:
        setIsBrowsing(false);
        setBrowserError(state.error);
        break;
    }
}

void LicenseBrowser::handleBrowseResults(const BrowseResults &results,
                                         const BrowseDepartures &departures) {
    const Now now = readClocks();
    std::vector<DiscoveredLicense> licenses = listOf(results, now.wall);
    const LicenseListDiff diff = diffLicenseLists(m_licenses, licenses);
    recordRuns(diff, departures, now);
    setLicenses(std::move(licenses), diff);
}

// The live list of a result set: an entry per service, each keeping its earlier firstSeen or
// taking now, sorted by display name.
std::vector<DiscoveredLicense> LicenseBrowser::listOf(const BrowseResults &results, Instant now) {
    // The previous list by id; with duplicate ids the first entry stands for the name.
    QHash<QString, const DiscoveredLicense *> previous;
    previous.reserve(static_cast<qsizetype>(m_licenses.size()));
    for (const auto &license : m_licenses)
        if (!previous.contains(license.id))
            previous.insert(license.id, &license);

    std::vector<DiscoveredLicense> licenses;
    licenses.reserve(results.size());
    for (const auto &result : results) {
        if (result.endpoint != BrowseResult::Endpoint::Service)
            continue;
        if (const auto *before = previous.value(result.name)) {
            licenses.push_back(*before); // the parse of a name never changes
            continue;
        }
        const auto parsed = parseServiceName(result.name);
        licenses.push_back(
            {result.name, result.name, parsed.serialNumber, parsed.user, parsed.machine, now});
    }

    // A stable sort by collation key gives exactly the order of a stable sort with the
    // collator itself: equal keys are equal names under the collator.
    std::vector<QByteArray> keys;
    keys.reserve(licenses.size());
    for (const auto &license : licenses)
        keys.push_back(sortKeyOf(license.displayName));
    std::vector<std::size_t> order(licenses.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<DiscoveredLicense> sorted;
    sorted.reserve(licenses.size());
    for (const auto index : order)
        sorted.push_back(std::move(licenses[index]));
    return sorted;
}

// Added names are handled before removed ones: a name arriving as another of the same copy
// leaves shares that copy's open event.
void LicenseBrowser::recordRuns(const LicenseListDiff &diff, const BrowseDepartures &departures,
                                Now now) {
    for (const auto &name : diff.added) {
        if (m_holdingNewRuns)
            m_heldRuns.insert(name, now);
        else
            openSession(name, now);
    }
    // A name found gone in two domains was last seen at the later of the two.
    QHash<QString, SteadyTime> lastSeen;
    for (const auto &departure : departures) {
        auto it = lastSeen.find(departure.name);
        if (it == lastSeen.end())
            lastSeen.insert(departure.name, departure.lastSeen);
        else
            *it = std::max(*it, departure.lastSeen);
    }
    for (const auto &name : diff.removed) {
        // A run that began and ended while new runs were held is recorded all the same.
        if (const auto held = m_heldRuns.find(name); held != m_heldRuns.end()) {
            openSession(name, *held);
            m_heldRuns.erase(held);
        }
        closeSession(name, std::min(lastSeen.value(name, now.steady), now.steady));
        m_sortKeys.remove(name);
    }
    // A failed save is reported once and tried again until it succeeds.
    if (!diff.added.empty() || !diff.removed.empty())
        m_saveRetry.save(SaveRetry::OnFailure::Report);
}

void LicenseBrowser::openSession(const QString &name, Now now) {
    const auto parsed = parseServiceName(name);
    EventPtr event =
        m_modelContainer.findOpenEvent(parsed.serialNumber, parsed.user, parsed.machine);
    if (!event) {
        event = std::make_shared<LicenseEvent>(parsed.serialNumber, parsed.machine, parsed.user,
                                               now.wall);
        m_modelContainer.insert(event);
    }
    m_openSessions.insert(name, event);
    // An adopted run began before this process saw it; it is timed from now on.
    m_anchors.insert(name, now);
}

void LicenseBrowser::holdNewRuns() {
    m_holdingNewRuns = true;
}

void LicenseBrowser::releaseNewRuns() {
    m_holdingNewRuns = false;
    if (recordHeldRuns())
        m_saveRetry.save(SaveRetry::OnFailure::Report);
}

bool LicenseBrowser::recordHeldRuns() {
    if (m_heldRuns.isEmpty())
        return false;
    // In the order they were listed, so equal copies adopt as they would have.
    std::vector<std::pair<QString, Now>> held;
    for (auto it = m_heldRuns.cbegin(); it != m_heldRuns.cend(); ++it)
        held.emplace_back(it.key(), it.value());
    m_heldRuns.clear();
    std::sort(held.begin(), held.end(),
              [](const auto &a, const auto &b) { return a.second.steady < b.second.steady; });
    for (const auto &[name, seen] : held)
        openSession(name, seen);
    return true;
}

// Runs that other monitors recorded too: a session that held a merged event holds its survivor
// from now on, timed as before; a later stop recorded here goes to the survivor.
void LicenseBrowser::adoptSurvivors(const std::vector<MergedRun> &runs) {
    bool changed = false;
    for (const auto &run : runs) {
        if (!run.survivor)
            continue; // a session that held it is recorded anew after the removal
        for (auto it = m_openSessions.begin(); it != m_openSessions.end(); ++it)
            if (it.value() == run.merged)
                it.value() = run.survivor;
        const auto stop = run.merged->stop();
        const auto survivorStop = run.survivor->stop();
        if (stop && survivorStop && *survivorStop < *stop) {
            m_modelContainer.setStop(run.survivor, *stop);
            changed = true;
        }
    }
    // Saved once the store has finished taking in what brought the merge.
    if (changed)
        QMetaObject::invokeMethod(
            this, [this] { m_saveRetry.save(SaveRetry::OnFailure::Report); }, Qt::QueuedConnection);
}

// Copies still listed whose event a reset on another monitor removed are recorded anew, as
// the copies listed during a reset made here are.
void LicenseBrowser::reopenLostSessions() {
    QStringList lost;
    for (auto it = m_openSessions.cbegin(); it != m_openSessions.cend(); ++it)
        if (!m_modelContainer.contains(*it.value()))
            lost.push_back(it.key());
    if (lost.isEmpty())
        return;
    const Now now = readClocks();
    for (const auto &name : std::as_const(lost))
        openSession(name, now);
    m_saveRetry.save(SaveRetry::OnFailure::Report);
}

void LicenseBrowser::closeSession(const QString &name, SteadyTime at) {
    const auto event = m_openSessions.take(name);
    const Anchor from = m_anchors.take(name);
    if (!event)
        return;
    // The store keeps the stop from coming before the start (an adopted run, or a copy last
    // seen just before the result set that listed it was handled).
    m_modelContainer.setStop(event, from.wall + static_cast<double>(at - from.steady) / 1000);
}

LicenseBrowser::Now LicenseBrowser::readClocks() {
    const Now now{m_environment.clock(), m_environment.steady()};
    if (const auto step = m_wallClock.observe(now.wall, now.steady)) {
        std::ostream &out = m_environment.log ? *m_environment.log : std::cout;
        out << "[LicenseBrowser] the wall clock stepped " << (*step > 0 ? "forward" : "back")
            << " by " << std::llround(std::abs(*step))
            << " s; runs keep the length the steady clock measures\n"
            << std::flush;
        Q_EMIT wallClockStepped();
    }
    return now;
}

void LicenseBrowser::checkWallClock() {
    readClocks();
}

QByteArray LicenseBrowser::sortKeyOf(const QString &name) {
    auto it = m_sortKeys.constFind(name);
    if (it != m_sortKeys.constEnd())
        return it.value();
    return *m_sortKeys.insert(name, m_environment.collator->sortKey(name));
}

void LicenseBrowser::report(const char *text, const QString &error) const {
    std::ostream &out = m_environment.log ? *m_environment.log : std::cout;
    out << text << error.toStdString() << '\n' << std::flush;
}

void LicenseBrowser::setLicenses(std::vector<DiscoveredLicense> licenses,
                                 const LicenseListDiff &diff) {
    m_licenses = std::move(licenses);
    Q_EMIT licensesChanged(diff);
}

void LicenseBrowser::setIsBrowsing(bool browsing) {
    m_isBrowsing = browsing;
    Q_EMIT isBrowsingChanged();
}

void LicenseBrowser::setBrowserError(std::optional<QString> error) {
    m_browserError = std::move(error);
    Q_EMIT browserErrorChanged();
}

} // namespace corvane
