#include <QApplication>
#include <gtest/gtest.h>

// The window's tests paint, print and use the clipboard, so they need a full widget
// application. It never needs a display: offscreen unless the environment chose otherwise.
int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The print dialogs never meet the machine's printers: the print service is one that does
    // not exist, so printing offers a PDF file only.
    qputenv("CUPS_SERVER", "/nonexistent/cups.sock");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
