#include <QApplication>
#include <gtest/gtest.h>

// The window's tests paint, print and use the clipboard, so they need a full widget
// application (offscreen: the test environment sets QT_QPA_PLATFORM).
int main(int argc, char **argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
