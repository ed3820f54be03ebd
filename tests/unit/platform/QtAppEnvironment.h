#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// Tests of code that runs on Qt's event loop need an application object. This program's main
// comes from GoogleTest, so a global environment makes one unless some other part of the
// program already has.
class QtAppEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        if (!QCoreApplication::instance())
            m_app = std::make_unique<QCoreApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_app.reset(); }

    static void install() {
        static const bool once = [] {
            ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);
            return true;
        }();
        (void)once;
    }

private:
    int m_argc = 1;
    char m_name[16] = "unit_platform";
    char *m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QCoreApplication> m_app;
};

// Runs the event loop for about ms milliseconds, handling whatever comes in meanwhile.
inline void runEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until the condition holds or the bound passes; returns the condition.
inline bool spinUntil(const std::function<bool()> &condition, int boundMs = 5000) {
    QDeadlineTimer deadline(boundMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        runEventLoop(5);
    }
    return true;
}

// Runs the event loop for a while, for checks that something does not happen.
inline void spinFor(int ms) {
    runEventLoop(ms);
}
