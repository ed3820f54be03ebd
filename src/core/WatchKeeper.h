#pragma once

#include "core/WatchedSpanRecorder.h"
#include "platform/Clock.h"

#include <QObject>
#include <QTimer>
#include <ostream>
#include <vector>

namespace corvane {

class LicenseBrowser;
class ModelContainer;

// Writes down when this monitor watched: from the moment browsing answers until it stops, a
// span in the store that grows every minute (see WatchedSpanRecorder). A span that cannot be
// written (a busy or full disk) is written with the next heartbeat; the failure is said once.
class WatchKeeper final : public QObject {
    Q_OBJECT
public:
    struct Environment {
        Clock clock = systemClock();
        SteadyClock steady = steadyClock();
        WatchedSpanRecorder::NewId newId = &QUuid::createUuid;
        int heartbeatMs = static_cast<int>(WatchedSpanRecorder::kHeartbeatMs);
        std::ostream *log = nullptr; // standard output when null
    };

    WatchKeeper(LicenseBrowser &browser, ModelContainer &store, Environment environment,
                QObject *parent = nullptr);
    WatchKeeper(LicenseBrowser &browser, ModelContainer &store)
        : WatchKeeper(browser, store, Environment{}) {}
    Q_DISABLE_COPY_MOVE(WatchKeeper)

    // Ends the open span now (the program is ending).
    void stop();

private:
    void browsingChanged();
    void heartbeat();
    void clockStepped();
    void write(std::vector<WatchedSpan> spans);

    LicenseBrowser &m_browser;
    ModelContainer &m_store;
    Environment m_environment;
    WatchedSpanRecorder m_recorder;
    QTimer m_heartbeat;
    std::vector<WatchedSpan> m_unwritten; // kept until a write succeeds
    bool m_failureSaid = false;
};

} // namespace corvane
