// advertisement → browser (Avahi) → sessions → store (SQLite) → live queries → tabs
#include "app/MonitorShell.h"
#include "app/SingleInstance.h"
#include "app/UnixSignalNotifier.h"
#include "core/HeardRuns.h"
#include "core/LicenseBrowser.h"
#include "core/MakeModelContainer.h"
#include "core/SeatAnnouncer.h"
#include "core/StoreMirror.h"
#include "core/WatchKeeper.h"
#include "platform/avahi/AvahiBrowser.h"
#include "platform/postgres/PgService.h"

#include <QApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {
// How long a monitor sharing its history waits for it before recording the copies it hears.
constexpr int kLearnOpenRunsMs = 3000;
} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"CorvaneLicenseMonitor"_s);
    // Wayland ties windows to the launcher entry by this id; X11 by the class, the name above.
    QApplication::setDesktopFileName(u"io.corvane.LicenseMonitor"_s);
    // The shell decides when the program ends, after the last window has stopped recording.
    QApplication::setQuitOnLastWindowClosed(false);

    // Termination signals and the end of the desktop session leave the way Quit does.
    corvane::UnixSignalNotifier termination({SIGTERM, SIGINT, SIGHUP});
    QObject::connect(&termination, &corvane::UnixSignalNotifier::received, &app,
                     &QCoreApplication::quit);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, &QCoreApplication::quit);

    // One monitor per store: the lock is claimed before the store opens. A later start asks
    // the running monitor for a new window and ends without touching the store; the monitor
    // answers it at once, even while it is still opening a large store below.
    corvane::SingleInstance instance(corvane::defaultStorePath());
    switch (instance.claim()) {
    case corvane::SingleInstance::Outcome::Primary:
        break;
    case corvane::SingleInstance::Outcome::HandedOver:
        return 0;
    case corvane::SingleInstance::Outcome::Blocked:
        std::fprintf(stderr, "%s\n", qPrintable(instance.errorString()));
        return 1;
    case corvane::SingleInstance::Outcome::Failed:
        std::fprintf(stderr, "Could not initialize the SwiftData container: %s\n",
                     qPrintable(instance.errorString()));
        return 1;
    }

    // The store opens before any window exists; failing to open it ends the process.
    const auto modelContainer = corvane::makeModelContainer();
    // A team's shared history: mirrored only where libpq's connection service for it is
    // defined; otherwise nothing of it is shown or written.
    std::unique_ptr<corvane::StoreMirror> mirror;
    if (corvane::findPgService(corvane::StoreMirrorOptions{}.service)) {
        mirror = std::make_unique<corvane::StoreMirror>(*modelContainer);
        mirror->start();
    }
    corvane::LicenseBrowser browser(*modelContainer, &corvane::makeAvahiServiceBrowser);
    if (mirror) {
        // The runs other monitors hold open are learnt before this one records its own, so it
        // adopts them; a server that does not answer soon holds nothing up.
        browser.holdNewRuns();
        const auto release = [&browser] { browser.releaseNewRuns(); };
        QObject::connect(mirror.get(), &corvane::StoreMirror::inStep, &browser, release);
        QObject::connect(mirror.get(), &corvane::StoreMirror::outage, &browser, release);
        QTimer::singleShot(kLearnOpenRunsMs, &browser, release);
        // The others keep a run open while this monitor hears it, and this one while they do.
        corvane::shareHeardRuns(browser, *mirror);
    }
    // A serial running more copies than its seats is said on standard output and the desktop.
    corvane::SeatAnnouncerOptions seatAnnouncements;
    seatAnnouncements.notifications.appName = QGuiApplication::applicationDisplayName();
    seatAnnouncements.notifications.desktopEntry = QGuiApplication::desktopFileName();
    corvane::SeatAnnouncer seatAnnouncer(*modelContainer, std::move(seatAnnouncements));
    // When this monitor watched, beside what it saw.
    corvane::WatchKeeper watchKeeper(browser, *modelContainer);
    corvane::MonitorShell shell(browser, *modelContainer);
    QObject::connect(&shell, &corvane::MonitorShell::quitRequested, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    QObject::connect(&instance, &corvane::SingleInstance::newWindowRequested, &shell,
                     &corvane::MonitorShell::openWindow);

    shell.openWindow();
    // Later starts that came while the store was opening get their windows now.
    instance.deliverRequests();
    const int status = QApplication::exec();
    // However the loop ended, the runs still open get their stop before the process ends.
    shell.shutDown();
    watchKeeper.stop();
    // With every window gone, the last save may wait a moment for a lock that another process
    // (a backup, the sqlite3 shell) holds, rather than leave the runs open.
    for (int attempt = 0; modelContainer->hasChanges() && attempt < 20; ++attempt) {
        if (modelContainer->save())
            break;
        QThread::msleep(100);
    }
    // The last stops go to the shared history if it answers within a moment; otherwise they
    // stay in the store's file and are sent at the next start.
    if (mirror && mirror->isExchanging()) {
        QEventLoop loop;
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        QObject::connect(mirror.get(), &corvane::StoreMirror::inStep, &loop, &QEventLoop::quit);
        QObject::connect(mirror.get(), &corvane::StoreMirror::outage, &loop, &QEventLoop::quit);
        loop.exec();
        // Runs that another live monitor still hears were given back open: they stay open
        // here too, and end when the last monitor that hears them stops.
        if (modelContainer->hasChanges())
            modelContainer->save();
    }
    return status;
}
