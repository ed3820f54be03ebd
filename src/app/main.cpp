// advertisement → browser → sessions → store → live queries → tabs
#include "app/WindowBrowsing.h"
#include "core/LicenseBrowser.h"
#include "core/MakeModelContainer.h"
#include "platform/AvahiBrowser.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("CorvaneLicenseMonitor"));

    // The store opens before any window exists; failing to open it ends the process.
    const auto modelContainer = corvane::makeModelContainer();
    corvane::LicenseBrowser browser(*modelContainer, &corvane::makeAvahiServiceBrowser);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("CorvaneLicenseMonitor"));
    window.resize(520, 380);
    new corvane::WindowBrowsing(browser, &window);
    window.show();
    return QApplication::exec();
}
