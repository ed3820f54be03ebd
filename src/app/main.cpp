// advertisement → browser (Avahi) → sessions → store (SQLite) → live queries → tabs
#include "app/MonitorShell.h"
#include "app/UnixSignalNotifier.h"
#include "core/LicenseBrowser.h"
#include "core/MakeModelContainer.h"
#include "platform/AvahiBrowser.h"

#include <QApplication>
#include <csignal>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"CorvaneLicenseMonitor"_s);
    // The shell decides when the program ends, after the last window has stopped recording.
    QApplication::setQuitOnLastWindowClosed(false);

    // Termination signals and the end of the desktop session leave the way Quit does.
    corvane::UnixSignalNotifier termination({SIGTERM, SIGINT, SIGHUP});
    QObject::connect(&termination, &corvane::UnixSignalNotifier::received, &app,
                     &QCoreApplication::quit);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, &QCoreApplication::quit);

    // The store opens before any window exists; failing to open it ends the process.
    const auto modelContainer = corvane::makeModelContainer();
    corvane::LicenseBrowser browser(*modelContainer, &corvane::makeAvahiServiceBrowser);
    corvane::MonitorShell shell(browser, *modelContainer);
    QObject::connect(&shell, &corvane::MonitorShell::quitRequested, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);

    shell.openWindow();
    const int status = QApplication::exec();
    // However the loop ended, the runs still open get their stop before the process ends.
    shell.shutDown();
    return status;
}
