// advertisement → browser → sessions → store → live queries → tabs
#include "core/MakeModelContainer.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("CorvaneLicenseMonitor"));
    QApplication::setOrganizationName(QString());

    // The store opens before any window exists; failing to open it ends the process.
    const auto modelContainer = corvane::makeModelContainer();

    QMainWindow window;
    window.resize(520, 380);
    window.show();
    return QApplication::exec();
}
