#pragma once

#include "app/LastUsedWindow.h"
#include "ui/ViewEnvironment.h"

#include <QList>
#include <QObject>
#include <QPointer>

namespace corvane {

class LicenseBrowser;
class MainWindow;
class ModelContainer;

// Owns the windows and ties recording to them: browsing starts when the first window
// appears and goes on while any window is open, however many open and close in between;
// closing the last window, Quit, a termination signal and the end of the desktop session
// all end in shutDown(), which stops browsing, closes every open session and saves.
class MonitorShell final : public QObject {
    Q_OBJECT
public:
    MonitorShell(LicenseBrowser &browser, ModelContainer &store, ViewEnvironment environment = {},
                 QObject *parent = nullptr);
    ~MonitorShell() override;
    Q_DISABLE_COPY_MOVE(MonitorShell)

    // Opens, shows and activates a new window; none (null) once shutting down.
    MainWindow *openWindow();
    QList<MainWindow *> windows() const;

    // Browsing stops and every open session gets its stop, saved. Idempotent.
    void shutDown();
    bool isShutDown() const { return m_shutDown; }

Q_SIGNALS:
    // The program should end: the last window closed, or Quit was chosen.
    void quitRequested();

private:
    void windowAppeared();
    void windowClosed(MainWindow *window);

    LicenseBrowser &m_browser;
    ModelContainer &m_store;
    ViewEnvironment m_environment;
    QList<QPointer<MainWindow>> m_windows;
    LastUsedWindow m_lastUsed; // where the menu commands act
    bool m_browsing = false;
    bool m_shutDown = false;
};

} // namespace corvane
