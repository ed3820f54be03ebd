// The window and the shell: tabs, the File menu's commands, and recording tied to the first
// and last window.
#include "app/MainWindow.h"
#include "app/MonitorShell.h"
#include "core/LicenseBrowser.h"
#include "core/ModelContainer.h"

#include "FakeServiceBrowser.h"
#include "SteadyFollowing.h"
#include "TempDir.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <sstream>

using namespace Qt::StringLiterals;
using namespace corvane;

namespace {

constexpr Instant kNow = 1'760'000'000; // 2025-10-09T08:53:20Z

// The views get a fixed clock, locale and zone, so expected texts do not depend on the machine.
// New York is four hours behind UTC in October, so kNow, 08:53 UTC, reads 4:53 AM. This clock
// stays at kNow even when a test moves Monitor::now.
ViewEnvironment pinnedEnvironment() {
    return {[] { return kNow; }, CalendarContext(icu::Locale("en_US"), u"America/New_York"_s)};
}

// A store, a browser driven by the test, and the shell around them.
struct Monitor {
    // The parts are built from the inside out: the browser needs the store, and the shell needs
    // both.
    Monitor() {
        QString error;
        store = ModelContainer::open(dir.path(u"events.sqlite"_s), &error);
        LicenseBrowser::Environment environment;
        // The lambda reads the member at each call, so a test moves the browser's time by
        // assigning to now. It captures this, so a Monitor has to stay where it was built.
        environment.clock = [this] { return now; };
        environment.steady = steadyFollowing(now);
        environment.log = &log;
        browser = std::make_unique<LicenseBrowser>(*store, fakes.factory(), environment);
        shell = std::make_unique<MonitorShell>(*browser, *store, pinnedEnvironment());
    }
    // The shell uses the browser and the browser uses the store, so they are taken down in that
    // order. The store, the log and the fakes are declared earlier and are still alive while both
    // destructors run.
    ~Monitor() {
        shell.reset();
        browser.reset();
    }

    MainWindow *openActiveWindow() {
        MainWindow *window = shell->openWindow();
        window->activateWindow();
        // This runs the event loop until the window is active or the wait times out. A timeout
        // just warns, because QVERIFY returns without a value and cannot be used in a function
        // that returns a pointer. The test's own checks then decide.
        if (!QTest::qWaitForWindowActive(window))
            qWarning("the window did not become active");
        return window;
    }

    // The browser's callbacks queue their work on the main thread, as the network's do.
    void advertise(const std::vector<QString> &names) {
        // The state goes to Ready before the names arrive. The final processEvents runs the queued
        // work, so callers can look at the store as soon as this returns.
        fakes.state(BrowserState::Kind::Ready);
        fakes.results(names);
        QCoreApplication::processEvents();
    }

    TempDir dir;
    FakeBrowsers fakes;
    std::ostringstream log;
    Instant now = kNow;
    std::unique_ptr<ModelContainer> store;
    std::unique_ptr<LicenseBrowser> browser;
    std::unique_ptr<MonitorShell> shell;
};

} // namespace

class ShellTest final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void windowHasItsSizeAndTheFourTabs() {
        Monitor monitor;
        MainWindow *window = monitor.openActiveWindow();
        QCOMPARE(window->size(), QSize(520, 380));
        QCOMPARE(window->minimumSize(), QSize(480, 320));
        QCOMPARE(window->windowTitle(), u"CorvaneLicenseMonitor"_s);
        QTabWidget *tabs = window->tabs();
        QCOMPARE(tabs->count(), 4);
        const QStringList labels{u"Current"_s, u"Events"_s, u"Usage"_s, u"History"_s};
        // The count was compared with 4 first, and a failed comparison leaves the test, so
        // labels[i] stays within its four entries.
        for (int i = 0; i < tabs->count(); ++i) {
            QCOMPARE(tabs->tabText(i), labels[i]);
            QVERIFY2(!tabs->tabIcon(i).isNull(), qPrintable(labels[i]));
        }
        QCOMPARE(tabs->currentIndex(), 0);
    }

    void keyboardSwitchesTabs() {
        Monitor monitor;
        MainWindow *window = monitor.openActiveWindow();
        QTabWidget *tabs = window->tabs();
        QTest::keyClick(window, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(tabs->currentIndex(), 1);
        QTest::keyClick(window, Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(tabs->currentIndex(), 2);
        QTest::keyClick(window, Qt::Key_PageUp, Qt::ControlModifier);
        QCOMPARE(tabs->currentIndex(), 1);
        // From index 1 the first press goes to 0, and the second goes past the beginning to 3, the
        // last of the four tabs.
        QTest::keyClick(window, Qt::Key_PageUp, Qt::ControlModifier);
        QTest::keyClick(window, Qt::Key_PageUp, Qt::ControlModifier);
        QCOMPARE(tabs->currentIndex(), 3); // wraps around
    }

    void commandsFollowTheVisibleTabAndTheActiveWindow() {
        Monitor monitor;
        MainWindow *first = monitor.openActiveWindow();
        QVERIFY(first->printAction()->isEnabled());
        QVERIFY(first->copyAction()->isEnabled());
        QCOMPARE(first->printAction()->text(), u"Print…"_s);
        QCOMPARE(first->copyAction()->text(), u"Copy"_s);
        QCOMPARE(first->printAction()->shortcut(), QKeySequence(u"Ctrl+P"_s));
        QCOMPARE(first->copyAction()->shortcut(), QKeySequence(u"Ctrl+Shift+C"_s));

        first->tabs()->setCurrentIndex(1); // Events
        QVERIFY(first->copyAction()->isEnabled());

        MainWindow *second = monitor.openActiveWindow();
        // Activation changes arrive through the event loop, so this check polls. Once Print is off
        // the change has been handled, and the plain checks after it need no wait of their own.
        QTRY_VERIFY(!first->printAction()->isEnabled());
        QVERIFY(!first->copyAction()->isEnabled());
        QVERIFY(second->copyAction()->isEnabled());

        // Going back to the first window must turn its commands on again and the second window's
        // off, so that a shortcut has one window to act on.
        first->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(first));
        QTRY_VERIFY(first->copyAction()->isEnabled());
        QVERIFY(!second->copyAction()->isEnabled());
    }

    void copyShortcutCopiesTheVisibleTab_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("expected");
        // The expected texts follow from the name and the clock: "7 (ann on Studio)" gives serial
        // 7, user ann and machine Studio, and kNow gives 4:53 AM. The character before AM is a
        // narrow no-break space, U+202F, and not an ordinary space.
        QTest::addRow("Current") << 0
                                 << u"Serial\tName\tFirst Seen\n"
                                    u"7\t7 (ann on Studio)\tOct 9, 2025, 4:53\u202fAM"_s;
        // The copy is still advertised, so its Stop field is empty and the line ends with a tab.
        QTest::addRow("Events") << 1
                                << u"Serial#\tMachine\tUser\tStart\tStop\n"
                                   u"7\tStudio\tann\t10/09, 04:53\u202fAM\t"_s;
    }
    void copyShortcutCopiesTheVisibleTab() {
        QFETCH(int, tab);
        QFETCH(QString, expected);
        Monitor monitor;
        MainWindow *window = monitor.openActiveWindow();
        monitor.advertise({u"7 (ann on Studio)"_s});
        window->tabs()->setCurrentIndex(tab);
        // Known text goes in first, so a shortcut that does nothing fails the comparison instead
        // of passing on what an earlier row left behind.
        QGuiApplication::clipboard()->setText(u"earlier"_s);
        // Wherever the focus is, the window's shortcut reaches the visible tab.
        window->tabs()->currentWidget()->setFocus();
        QTest::keyClick(window->focusWidget() ? window->focusWidget() : window, Qt::Key_C,
                        Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);
    }

    void browsingRunsFromTheFirstWindowToTheLast() {
        Monitor monitor;
        // The spy is connected before the first window opens, so it also counts a quit request
        // sent too early.
        QSignalSpy quit(monitor.shell.get(), &MonitorShell::quitRequested);
        MainWindow *first = monitor.openActiveWindow();
        QCOMPARE(monitor.fakes.started, 1);
        monitor.advertise({u"7 (ann on Studio)"_s});
        QCOMPARE(monitor.store->events().size(), 1u);
        // Keeping the event itself lets the later checks follow this one run, and not whichever
        // event is then first in the store.
        const EventPtr event = monitor.store->events().front();

        // More windows change nothing: the copy's run goes on.
        MainWindow *second = monitor.openActiveWindow();
        QVERIFY(second != first);
        QCOMPARE(monitor.fakes.started, 1);
        QCOMPARE(monitor.fakes.cancelled, 0);
        first->close();
        QCOMPARE(monitor.fakes.cancelled, 0);
        QVERIFY(event->isOpen());
        QVERIFY(monitor.browser->isBrowsing());
        QCOMPARE(quit.count(), 0);

        // The last window ends the run and asks the program to end.
        monitor.now = kNow + 60;
        // The browser's clock was moved to kNow + 60 just before, so the stop time shows that the
        // run ended with this close and not when the first window went.
        second->close();
        QCOMPARE(monitor.fakes.cancelled, 1);
        QCOMPARE(event->stop(), std::optional<Instant>(kNow + 60));
        QCOMPARE(quit.count(), 1);
        QVERIFY(monitor.shell->windows().isEmpty());
    }

    // Minimising hides a window without closing it. The counters show that browsing was neither
    // cancelled nor quietly restarted, which would have split the copy's run into two events.
    void minimisingAndRestoringKeepRecording() {
        Monitor monitor;
        MainWindow *window = monitor.openActiveWindow();
        monitor.advertise({u"7 (ann on Studio)"_s});
        window->showMinimized();
        QCoreApplication::processEvents();
        window->showNormal();
        QCoreApplication::processEvents();
        QCOMPARE(monitor.fakes.started, 1);
        QCOMPARE(monitor.fakes.cancelled, 0);
        QVERIFY(monitor.browser->isBrowsing());
        QVERIFY(monitor.store->events().front()->isOpen());
    }

    void quitAndNewWindowFromTheMenu() {
        Monitor monitor;
        QSignalSpy quit(monitor.shell.get(), &MonitorShell::quitRequested);
        MainWindow *window = monitor.openActiveWindow();
        QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(monitor.shell->windows().size(), 2);
        // Two windows are open here, so the request comes from the Quit shortcut and not from
        // closing the last window. It is sent once, not once per window.
        QTest::keyClick(monitor.shell->windows().last(), Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(quit.count(), 1);
    }
};

QTEST_MAIN(ShellTest)
#include "shell_test.moc"
