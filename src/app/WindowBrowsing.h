#pragma once

#include <QObject>

namespace corvane {

class LicenseBrowser;

// Ties browsing to a window: shown → startBrowsing(), hidden or closed → stopBrowsing().
// Minimising and restoring (spontaneous events from the window system) change nothing, so a
// minimised monitor keeps recording.
class WindowBrowsing final : public QObject {
    Q_OBJECT
public:
    WindowBrowsing(LicenseBrowser &browser, QObject *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    LicenseBrowser &m_browser;
};

} // namespace corvane
