/*
 * Builds a main window with four tabs over a shared browser and store, a File menu and keyboard
 * shortcuts. Print, Copy and Export ask the visible tab for its actions when triggered, while
 * their enabled state is worked out anew on a tab change or when the window gains or loses the
 * commands. New Window, Quit, the first showing and an accepted close leave the window as signals,
 * for others to act on.
 */
#include "app/MainWindow.h"

#include "ui/SymbolIcon.h"
#include "ui/current/CurrentView.h"
#include "ui/events/EventsView.h"
#include "ui/history/HistoryView.h"
#include "ui/usage/UsageView.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeySequence>
#include <QMenuBar>
#include <QShortcut>
#include <QTabWidget>

using namespace Qt::StringLiterals;

namespace corvane {

MainWindow::MainWindow(LicenseBrowser &browser, ModelContainer &store,
                       const ViewEnvironment &environment, QWidget *parent)
    : QMainWindow(parent) {
    // The window deletes itself after an accepted close, so anyone who keeps a pointer to it needs
    // a guarded one, as LastUsedWindow has.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(u"CorvaneLicenseMonitor"_s);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(kDefaultWidth, kDefaultHeight);

    // Each window builds its own tabs, so each starts on Current with fresh view state.
    // Usage alone writes to the store (a serial's seats); the other tabs only read it.
    const ModelContainer &readOnly = store;
    m_tabs = new QTabWidget(this);
    m_tabs->setDocumentMode(true);
    m_tabs->addTab(new CurrentView(browser, environment),
                   symbolIcon(u"dot.radiowaves.left.and.right"_s), u"Current"_s);
    m_tabs->addTab(new EventsView(readOnly, environment), symbolIcon(u"list.bullet.clipboard"_s),
                   u"Events"_s);
    m_tabs->addTab(new UsageView(browser, store, environment), symbolIcon(u"chart.bar.xaxis"_s),
                   u"Usage"_s);
    m_tabs->addTab(new HistoryView(browser, readOnly, environment),
                   symbolIcon(u"clock.arrow.circlepath"_s), u"History"_s);
    m_tabs->setCurrentIndex(0);
    setCentralWidget(m_tabs);

    // The menu comes before the connection and the first update, because updateCommands() uses the
    // three actions made there. The direct call is needed since no tab change has been signalled
    // yet.
    buildMenu();
    buildTabShortcuts();
    connect(m_tabs, &QTabWidget::currentChanged, this, &MainWindow::updateCommands);
    updateCommands();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildMenu() {
    QMenu *file = menuBar()->addMenu(u"&File"_s);

    QAction *newWindow = file->addAction(u"New Window"_s);
    newWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    connect(newWindow, &QAction::triggered, this, &MainWindow::newWindowRequested);

    file->addSeparator();
    // The tab's print and copy take the place of the usual Print item, Copy right after it.
    // Ctrl+C stays the ordinary text copy of whatever widget has focus.
    m_print = file->addAction(u"Print…"_s);
    m_print->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    // The tab is asked at each trigger, so the action fits its present state. Without actions, or
    // with an empty function, nothing happens.
    connect(m_print, &QAction::triggered, this, [this] {
        if (const auto actions = visibleActions(); actions && actions->print)
            actions->print();
    });
    m_copy = file->addAction(u"Copy"_s);
    m_copy->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    connect(m_copy, &QAction::triggered, this, [this] {
        if (const auto actions = visibleActions(); actions && actions->copy)
            actions->copy();
    });
    // The visible tab's table to a CSV file; Ctrl+E is no other command's.
    m_export = file->addAction(u"Export…"_s);
    m_export->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(m_export, &QAction::triggered, this, [this] {
        if (const auto actions = visibleActions(); actions && actions->exportTable)
            actions->exportTable();
    });

    file->addSeparator();
    QAction *close = file->addAction(u"Close Window"_s);
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    // Goes through closeEvent(), so closed() is emitted just as when the user closes the window by
    // its frame.
    connect(close, &QAction::triggered, this, &QWidget::close);

    QAction *quit = file->addAction(u"Quit"_s);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // On macOS this role moves the item to the application menu.
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, &MainWindow::quitRequested);

    // Shortcuts work whichever widget of the window has focus, even with the menu bar hidden.
    for (QAction *action : file->actions())
        addAction(action);
}

void MainWindow::buildTabShortcuts() {
    // Adding count keeps the left side of % from going negative. With four tabs, a step back from
    // the first gives (0 - 1 + 4) % 4 = 3, and a step on from the last gives (3 + 1 + 4) % 4 = 0.
    const auto step = [this](int delta) {
        const int count = m_tabs->count();
        m_tabs->setCurrentIndex((m_tabs->currentIndex() + delta + count) % count);
    };
    for (const QKeySequence &keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, [step] { step(1); });
    // Shift+Tab often arrives as Backtab, so both forms are bound.
    for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                                     QKeySequence(Qt::CTRL | Qt::Key_PageUp)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, [step] { step(-1); });
}

// The cast gives null for a tab that offers no such actions and also when there is no current tab;
// both end as an empty optional.
std::optional<PrintCopyActions> MainWindow::visibleActions() const {
    if (auto *source = dynamic_cast<PrintCopySource *>(m_tabs->currentWidget()))
        return source->printCopyActions();
    return std::nullopt;
}

// LastUsedWindow calls this on each window it tracks whenever the current one changes, passing
// true to that one alone.
void MainWindow::setCommandWindow(bool commands) {
    m_commandWindow = commands;
    updateCommands();
}

// A disabled action ignores its shortcut too, so a window without the commands does not react to
// Ctrl+P. Export asks for more than the other two: the tab must also supply the function for it.
void MainWindow::updateCommands() {
    const std::optional<PrintCopyActions> actions =
        m_commandWindow ? visibleActions() : std::nullopt;
    m_print->setEnabled(actions.has_value());
    m_copy->setEnabled(actions.has_value());
    m_export->setEnabled(actions && actions->exportTable);
}

bool MainWindow::event(QEvent *event) {
    const bool handled = QMainWindow::event(event);
    // Show events come again when a hidden window is shown once more; the flag keeps the signal to
    // the first. The base class has handled the event by then.
    if (event->type() == QEvent::Show && !m_appeared) {
        m_appeared = true;
        Q_EMIT appeared();
    }
    return handled;
}

void MainWindow::closeEvent(QCloseEvent *event) {
    // The base class and its handlers decide first, so a refused close emits nothing.
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        Q_EMIT closed();
}

} // namespace corvane
