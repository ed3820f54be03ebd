// "Print…" and "Copy" belong to the main window the user was last in: a dialog that closes
// (the reset confirmation, the print dialog) gives them back at once, with the keyboard, also
// where no window manager hands the focus back. Run offscreen, and on an X server with and
// without a window manager (tests/gui/under_x.sh), where the shortcuts are typed through the
// X server itself.
#include "app/MainWindow.h"
#include "app/MonitorShell.h"
#include "core/LicenseBrowser.h"
#include "core/ModelContainer.h"
#include "ui/ResetDatabaseButton.h"

#include "FakeServiceBrowser.h"
#include "SteadyFollowing.h"
#include "TempDir.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPrintDialog>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <sstream>

using namespace Qt::StringLiterals;
using namespace corvane;

namespace {

constexpr Instant kNow = 1'760'000'000; // 2025-10-09T08:53:20Z
const QString kCurrentCopy =
    u"Serial\tName\tFirst Seen\n7\t7 (ann on Studio)\tOct 9, 2025, 4:53\u202fAM"_s;

bool onX() {
    return QGuiApplication::platformName() == u"xcb"_s;
}

// A store, a browser driven by the test, and the shell around them.
struct Monitor {
    Monitor() {
        QString error;
        store = ModelContainer::open(dir.path(u"events.sqlite"_s), &error);
        LicenseBrowser::Environment environment;
        environment.clock = [] { return kNow; };
        environment.steady = steadyFollowing(kNow);
        environment.log = &log;
        browser = std::make_unique<LicenseBrowser>(*store, fakes.factory(), environment);
        shell = std::make_unique<MonitorShell>(
            *browser, *store,
            ViewEnvironment{[] { return kNow; },
                            CalendarContext(icu::Locale("en_US"), u"America/New_York"_s)});
    }
    ~Monitor() {
        shell.reset();
        browser.reset();
    }

    MainWindow *openWindow() {
        MainWindow *window = shell->openWindow();
        if (!QTest::qWaitForWindowActive(window))
            qWarning("the new window did not become active");
        return window;
    }

    void advertise(const std::vector<QString> &names) {
        fakes.state(BrowserState::Kind::Ready);
        fakes.results(names);
        QCoreApplication::processEvents();
    }

    TempDir dir;
    FakeBrowsers fakes;
    std::ostringstream log;
    std::unique_ptr<ModelContainer> store;
    std::unique_ptr<LicenseBrowser> browser;
    std::unique_ptr<MonitorShell> shell;
};

// Types keys as the user does: on an X server through the server itself, so they reach
// whichever window has the keyboard there; elsewhere to the application's focus widget.
void type(const char *keys, int key, Qt::KeyboardModifiers modifiers) {
    if (onX()) {
        QCOMPARE(QProcess::execute(u"xdotool"_s,
                                   {u"key"_s, u"--clearmodifiers"_s, QString::fromLatin1(keys)}),
                 0);
        return;
    }
    QWidget *target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    if (target)
        QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
}

// Whether the window has the keyboard: the application's and, on X, the server's focus.
bool hasKeyboard(MainWindow *window) {
    return window->isActiveWindow() && QGuiApplication::focusWindow() == window->windowHandle();
}

enum class Dialog { ResetConfirmation, PrintDialog };

// Opens the dialog from the window and closes it as the user does, with Cancel.
void openAndCancel(MainWindow *window, Dialog dialog) {
    if (dialog == Dialog::ResetConfirmation) {
        window->tabs()->setCurrentIndex(3); // History, where the reset button is
        auto *button = window->findChild<ResetDatabaseButton *>();
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QMessageBox *box = button->confirmation();
        QVERIFY(box);
        QTRY_VERIFY(box->isActiveWindow());
        QAbstractButton *cancel = box->escapeButton();
        QVERIFY(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        QTRY_VERIFY(!button->confirmation());
        window->tabs()->setCurrentIndex(0);
        return;
    }
    // The print dialog runs its own loop until cancelled.
    bool seen = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *print = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
        if (print && print->isActiveWindow()) {
            seen = true;
            print->reject();
        }
    });
    poll.start();
    window->printAction()->trigger();
    poll.stop();
    QVERIFY(seen);
}

} // namespace

class CommandsAfterDialogTest final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // The print dialog never meets the machine's printers.
        qputenv("CUPS_SERVER", "/nonexistent/cups.sock");
    }

    void theCommandsComeBackWhenADialogCloses_data() {
        QTest::addColumn<Dialog>("dialog");
        QTest::addRow("reset confirmation") << Dialog::ResetConfirmation;
        QTest::addRow("print dialog") << Dialog::PrintDialog;
    }
    void theCommandsComeBackWhenADialogCloses() {
        QFETCH(Dialog, dialog);
        Monitor monitor;
        MainWindow *window = monitor.openWindow();
        monitor.advertise({u"7 (ann on Studio)"_s});
        QVERIFY(window->printAction()->isEnabled());

        openAndCancel(window, dialog);
        if (QTest::currentTestFailed())
            return;

        QTRY_VERIFY(window->printAction()->isEnabled());
        QVERIFY(window->copyAction()->isEnabled());
        QTRY_VERIFY(hasKeyboard(window));
        // The shortcut works without clicking the window first.
        QGuiApplication::clipboard()->setText(u"earlier"_s);
        type("ctrl+shift+c", Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), kCurrentCopy);
    }

    void theCommandsStayWithTheWindowTheUserWasIn() {
        Monitor monitor;
        MainWindow *first = monitor.openWindow();
        MainWindow *second = monitor.openWindow();
        monitor.advertise({u"7 (ann on Studio)"_s});
        QTRY_VERIFY(!first->printAction()->isEnabled());
        QVERIFY(second->printAction()->isEnabled());

        openAndCancel(second, Dialog::ResetConfirmation);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(hasKeyboard(second));
        QVERIFY(second->printAction()->isEnabled());
        QVERIFY(!first->printAction()->isEnabled());
        QVERIFY(!first->copyAction()->isEnabled());
    }

    void closingAWindowGivesTheCommandsToTheOneBefore() {
        Monitor monitor;
        MainWindow *first = monitor.openWindow();
        MainWindow *second = monitor.openWindow();
        monitor.advertise({u"7 (ann on Studio)"_s});
        second->close();
        QTRY_VERIFY(first->printAction()->isEnabled());
        QTRY_VERIFY(hasKeyboard(first));
        QGuiApplication::clipboard()->setText(u"earlier"_s);
        type("ctrl+shift+c", Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), kCurrentCopy);
    }
};

QTEST_MAIN(CommandsAfterDialogTest)
#include "commands_after_dialog_test.moc"
