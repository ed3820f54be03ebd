#pragma once

#include "FakeServiceBrowser.h"
#include "PostgresServer.h"
#include "SteadyFollowing.h"
#include "TempDir.h"
#include "core/HeardRuns.h"
#include "core/LicenseBrowser.h"
#include "core/MirrorSchema.h"
#include "core/ModelContainer.h"
#include "core/StoreMirror.h"
#include "platform/icu/NaturalCollator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <memory>
#include <sstream>
#include <tuple>
#include <vector>

// Runs the event loop until the condition holds or the time is up.
template <typename Condition> bool waitUntil(Condition condition, int milliseconds = 15000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// The fields of an event, comparable across monitors.
using EventRow = std::tuple<QString, QString, QString, QString, double, double>;

inline std::vector<EventRow> rowsOf(const corvane::ModelContainer &store) {
    std::vector<EventRow> rows;
    for (const auto &event : store.events())
        rows.emplace_back(event->id().toString(), event->serialNumber(), event->machine(),
                          event->user(), event->start(), event->stop().value_or(-1));
    std::sort(rows.begin(), rows.end());
    return rows;
}

// One monitor: its own store file, a browser fed by the test, a pinned clock, and a mirror
// to the test's server as a given role, renewing a lease of leaseSeconds three times a lease.
class Monitor {
public:
    Monitor(const QString &role, const QString &storePath = {},
            std::vector<std::pair<QByteArray, QByteArray>> extra = {}, double leaseSeconds = 180)
        : m_path(storePath.isEmpty() ? m_dir.path(QStringLiteral("LicenseEvents.sqlite"))
                                     : storePath) {
        QString error;
        store = corvane::ModelContainer::open(m_path, &error);
        corvane::LicenseBrowserEnvironment environment;
        environment.clock = [this] { return now; };
        environment.steady = steadyFollowing(now);
        environment.collator = std::make_shared<corvane::NaturalCollator>(icu::Locale("en_US"));
        environment.log = &storeLog;
        browser =
            std::make_unique<corvane::LicenseBrowser>(*store, browsers.factory(), environment);
        corvane::StoreMirrorOptions options;
        options.parameters = {{QByteArrayLiteral("user"), role.toUtf8()}};
        options.parameters.insert(options.parameters.end(), extra.begin(), extra.end());
        options.firstRetryMs = 50;
        options.longestRetryMs = 200;
        options.statementTimeoutMs = 10000;
        options.log = &mirrorLog;
        options.clock = [this] { return now; };
        options.presenceRenewalMs = static_cast<int>(leaseSeconds * 1000 / 3);
        options.presenceLeaseSeconds = leaseSeconds;
        mirror = std::make_unique<corvane::StoreMirror>(*store, options);
        corvane::shareHeardRuns(*browser, *mirror);
        QObject::connect(mirror.get(), &corvane::StoreMirror::inStep, [this] { ++inSteps; });
        browser->startBrowsing();
        browsers.state(corvane::BrowserState::Kind::Ready);
        mirror->start();
    }

    // The copies listed now, delivered as the network would, then handled.
    void see(const std::vector<QString> &names) {
        browsers.results(names);
        QCoreApplication::processEvents();
    }

    // Waits until the mirror is connected and has sent everything saved so far: a save
    // starts an exchange at once, so the mirror is in step only after it.
    bool settle(int milliseconds = 15000) {
        QCoreApplication::processEvents();
        return waitUntil([&] { return inSteps > 0 && mirror->isInStep(); }, milliseconds);
    }

    QString path() const { return m_path; }

    corvane::Instant now = 1'700'000'000.0;
    std::ostringstream storeLog;
    std::ostringstream mirrorLog;
    int inSteps = 0;

private:
    TempDir m_dir;
    QString m_path;

public:
    std::unique_ptr<corvane::ModelContainer> store;
    FakeBrowsers browsers;
    std::unique_ptr<corvane::LicenseBrowser> browser;
    std::unique_ptr<corvane::StoreMirror> mirror;
};
