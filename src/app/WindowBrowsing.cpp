/*
 * Starts and stops the browser from a window's show and hide events, before the window handles
 * them.
 */
#include "app/WindowBrowsing.h"

#include "core/LicenseBrowser.h"

#include <QEvent>

namespace corvane {

WindowBrowsing::WindowBrowsing(LicenseBrowser &browser, QObject *window)
    : QObject(window), m_browser(browser) {
    // The window is also the parent, so it deletes this filter.
    window->installEventFilter(this);
}

bool WindowBrowsing::eventFilter(QObject *watched, QEvent *event) {
    if (!event->spontaneous()) {
        if (event->type() == QEvent::Show)
            m_browser.startBrowsing();
        else if (event->type() == QEvent::Hide)
            m_browser.stopBrowsing();
    }
    // The base returns false, so the window still gets the event.
    return QObject::eventFilter(watched, event);
}

} // namespace corvane
