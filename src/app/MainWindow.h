#pragma once

#include "ui/ViewEnvironment.h"
#include "ui/print/PrintCopyActions.h"

#include <QMainWindow>
#include <optional>

class QAction;
class QTabWidget;

namespace corvane {

class LicenseBrowser;
class ModelContainer;

// One window of the monitor: the four tabs (Current, Events, Usage, History) and the File
// menu. "Print…", "Copy" and "Export…" act on the visible tab and are enabled only while this is
// the window the commands belong to (the main window the user was last in) and its visible tab
// offers them.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kDefaultWidth = 520;
    static constexpr int kDefaultHeight = 380;
    static constexpr int kMinimumWidth = 480;
    static constexpr int kMinimumHeight = 320;

    MainWindow(LicenseBrowser &browser, ModelContainer &store, const ViewEnvironment &environment,
               QWidget *parent = nullptr);
    ~MainWindow() override;
    Q_DISABLE_COPY_MOVE(MainWindow)

    QTabWidget *tabs() const { return m_tabs; }
    QAction *printAction() const { return m_print; }
    QAction *copyAction() const { return m_copy; }
    QAction *exportAction() const { return m_export; }

    // Whether "Print…" and "Copy" act here: this is the main window the user was last in,
    // whichever window (a dialog, say) has the keyboard meanwhile. A window on its own is.
    void setCommandWindow(bool commands);

Q_SIGNALS:
    // The window was shown for the first time.
    void appeared();
    // The window was closed; it deletes itself right after.
    void closed();
    void newWindowRequested();
    void quitRequested();

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenu();
    void buildTabShortcuts();
    std::optional<PrintCopyActions> visibleActions() const;
    void updateCommands();

    QTabWidget *m_tabs = nullptr;
    QAction *m_print = nullptr;
    QAction *m_copy = nullptr;
    QAction *m_export = nullptr;
    bool m_appeared = false;
    bool m_commandWindow = true;
};

} // namespace corvane
