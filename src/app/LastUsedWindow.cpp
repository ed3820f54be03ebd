#include "app/LastUsedWindow.h"

#include "app/MainWindow.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

namespace corvane {

LastUsedWindow::LastUsedWindow(QObject *parent)
    : QObject(parent) {
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &LastUsedWindow::focusChanged);
}

void LastUsedWindow::add(MainWindow *window) {
    makeCurrent(window);
}

void LastUsedWindow::remove(MainWindow *window) {
    m_windows.removeIf([window](const QPointer<MainWindow> &w) { return !w || w == window; });
    if (MainWindow *next = current())
        makeCurrent(next);
}

MainWindow *LastUsedWindow::current() const {
    return m_windows.isEmpty() ? nullptr : m_windows.front().data();
}

void LastUsedWindow::focusChanged(QWindow *focus) {
    // Only the window with the keyboard is watched: when it goes, the keyboard goes with it.
    if (m_keyboard)
        disconnect(m_keyboard, nullptr, this, nullptr);
    m_keyboard = focus;
    if (!focus)
        return; // the user went to another program, or a window closed (handled below)
    const auto gone = [this] {
        // Once the window is gone for good: a window manager, where there is one, may hand
        // the keyboard on by then.
        QTimer::singleShot(0, this, &LastUsedWindow::returnKeyboard);
    };
    connect(focus, &QWindow::visibleChanged, this, [gone](bool visible) {
        if (!visible)
            gone();
    });
    connect(focus, &QObject::destroyed, this, gone);
    for (const QPointer<MainWindow> &window : std::as_const(m_windows)) {
        if (window && window->windowHandle() == focus) {
            makeCurrent(window);
            return;
        }
    }
    // A dialog or another window: the commands stay where they were.
}

void LastUsedWindow::returnKeyboard() {
    const QWindow *focus = QGuiApplication::focusWindow();
    if (focus && focus->isVisible())
        return;
    MainWindow *last = current();
    if (last && last->isVisible() && !last->isMinimized())
        last->activateWindow();
}

void LastUsedWindow::makeCurrent(MainWindow *window) {
    m_windows.removeIf([window](const QPointer<MainWindow> &w) { return !w || w == window; });
    m_windows.prepend(window);
    for (const QPointer<MainWindow> &w : std::as_const(m_windows))
        if (w)
            w->setCommandWindow(w == window);
}

} // namespace corvane
