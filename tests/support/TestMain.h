#pragma once

#include <QCoreApplication>
#include <gtest/gtest.h>

// Tests that queue work on the main thread need an application object and a way to run
// what is queued.
#define CORVANE_QT_TEST_MAIN()                                                                     \
    int main(int argc, char **argv) {                                                              \
        QCoreApplication app(argc, argv);                                                          \
        ::testing::InitGoogleTest(&argc, argv);                                                    \
        return RUN_ALL_TESTS();                                                                    \
    }

inline void processQueuedTasks() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}
