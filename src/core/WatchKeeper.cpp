/*
 * Turns the browser's signals and a repeating timer into calls on the span recorder, and saves the
 * spans it returns in the store. Both clocks are read anew for each call. Every path ends in
 * write(), which keeps what the store refused and offers it again together with the next spans.
 */
#include "core/WatchKeeper.h"

#include "core/LicenseBrowser.h"
#include "core/ModelContainer.h"

#include <algorithm>
#include <iostream>

namespace corvane {

WatchKeeper::WatchKeeper(LicenseBrowser &browser, ModelContainer &store, Environment environment,
                         QObject *parent)
    : QObject(parent)
    , m_browser(browser)
    , m_store(store)
    , m_environment(std::move(environment))
    , m_recorder(m_environment.newId) {
    m_heartbeat.setInterval(m_environment.heartbeatMs);
    connect(&m_heartbeat, &QTimer::timeout, this, &WatchKeeper::heartbeat);
    connect(&browser, &LicenseBrowser::isBrowsingChanged, this, &WatchKeeper::browsingChanged);
    connect(&browser, &LicenseBrowser::wallClockStepped, this, &WatchKeeper::clockStepped);
    // The signal only tells of changes, so a browser that is already browsing is picked up here.
    browsingChanged();
}

void WatchKeeper::browsingChanged() {
    const Instant wall = m_environment.clock();
    const SteadyTime steady = m_environment.steady();
    if (m_browser.isBrowsing()) {
        // A repeated signal while a span is open must not restart the interval, which would put
        // off the next heartbeat.
        if (!m_recorder.isWatching())
            m_heartbeat.start();
        write(m_recorder.started(wall, steady));
    } else {
        m_heartbeat.stop();
        write(m_recorder.stopped(wall, steady));
    }
}

void WatchKeeper::heartbeat() {
    write(m_recorder.heartbeat(m_environment.clock(), m_environment.steady()));
}

void WatchKeeper::clockStepped() {
    write(m_recorder.clockStepped(m_environment.clock(), m_environment.steady()));
}

void WatchKeeper::stop() {
    m_heartbeat.stop();
    write(m_recorder.stopped(m_environment.clock(), m_environment.steady()));
}

// An empty list still retries what was kept. After stop() no heartbeat follows, so that write is
// the last attempt unless browsing changes again.
void WatchKeeper::write(std::vector<WatchedSpan> spans) {
    if (spans.empty() && m_unwritten.empty())
        return;
    // One entry per span, with its latest stop.
    for (const auto &span : spans) {
        // Replacing by id keeps the list from growing with every heartbeat while the store cannot
        // be written.
        auto it = std::find_if(m_unwritten.begin(), m_unwritten.end(),
                               [&](const WatchedSpan &kept) { return kept.id == span.id; });
        if (it != m_unwritten.end())
            *it = span;
        else
            m_unwritten.push_back(span);
    }
    QString error;
    if (m_store.writeWatchedSpans(m_unwritten, &error)) {
        m_unwritten.clear();
        // A success re-arms the message, so a later failure is reported again.
        m_failureSaid = false;
        return;
    }
    if (!m_failureSaid) {
        std::ostream &out = m_environment.log ? *m_environment.log : std::cout;
        out << "[LicenseBrowser] the watched time could not be saved, it is tried again every "
               "minute: "
            << error.toStdString() << '\n'
            << std::flush;
        m_failureSaid = true;
    }
}

} // namespace corvane
