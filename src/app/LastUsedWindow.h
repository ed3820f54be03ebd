#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWindow;

namespace corvane {

class MainWindow;

// The main window the user was last in, which "Print…" and "Copy" belong to. A dialog or
// another window of the program takes the keyboard for a while but not the commands. When
// one closes and leaves no window with the keyboard (no window manager hands it back), the
// last main window takes the keyboard again, so its shortcuts work without a click.
class LastUsedWindow final : public QObject {
public:
    explicit LastUsedWindow(QObject *parent = nullptr);

    // A window just opened and shown: the user's from now on.
    void add(MainWindow *window);
    // A window that closes: the one used before it takes over.
    void remove(MainWindow *window);
    MainWindow *current() const;

private:
    void focusChanged(QWindow *focus);
    // After the window with the keyboard has gone: unless another window of the program took
    // the keyboard, the last main window takes it.
    void returnKeyboard();
    void makeCurrent(MainWindow *window);

    QList<QPointer<MainWindow>> m_windows; // the most recently used first
    QPointer<QWindow> m_keyboard;          // the window with the keyboard, watched
};

} // namespace corvane
