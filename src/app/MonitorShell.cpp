#include "app/MonitorShell.h"

#include "app/MainWindow.h"
#include "core/LicenseBrowser.h"

namespace corvane {

MonitorShell::MonitorShell(LicenseBrowser &browser, ModelContainer &store,
                           ViewEnvironment environment, QObject *parent)
    : QObject(parent)
    , m_browser(browser)
    , m_store(store)
    , m_environment(std::move(environment)) {}

MonitorShell::~MonitorShell() {
    shutDown();
    for (const auto &window : std::as_const(m_windows))
        delete window.data();
}

MainWindow *MonitorShell::openWindow() {
    if (m_shutDown)
        return nullptr;
    auto *window = new MainWindow(m_browser, m_store, m_environment);
    m_windows.append(window);
    connect(window, &MainWindow::appeared, this, &MonitorShell::windowAppeared);
    connect(window, &MainWindow::closed, this, [this, window] { windowClosed(window); });
    connect(window, &MainWindow::newWindowRequested, this, &MonitorShell::openWindow);
    connect(window, &MainWindow::quitRequested, this, &MonitorShell::quitRequested);
    // A window just shown is already above the others; it is given the keyboard, which no
    // window manager may be there to do. (Raising it as well would do nothing but make
    // platforms that cannot raise windows complain on standard error.)
    window->show();
    window->activateWindow();
    m_lastUsed.add(window);
    return window;
}

QList<MainWindow *> MonitorShell::windows() const {
    QList<MainWindow *> open;
    for (const auto &window : m_windows)
        if (window)
            open.append(window.data());
    return open;
}

// Only the first window starts browsing: restarting it for every window would close the
// sessions of copies still advertised and never reopen them.
void MonitorShell::windowAppeared() {
    if (m_browsing || m_shutDown)
        return;
    m_browsing = true;
    m_browser.startBrowsing();
}

void MonitorShell::windowClosed(MainWindow *window) {
    m_windows.removeIf([window](const QPointer<MainWindow> &w) { return !w || w == window; });
    m_lastUsed.remove(window);
    if (m_windows.isEmpty()) {
        shutDown();
        Q_EMIT quitRequested();
    }
}

void MonitorShell::shutDown() {
    if (m_shutDown)
        return;
    m_shutDown = true;
    m_browsing = false;
    // The program is ending: no window stays on screen while the last runs are saved.
    for (const auto &window : std::as_const(m_windows))
        if (window)
            window->hide();
    m_browser.stopBrowsing();
}

} // namespace corvane
