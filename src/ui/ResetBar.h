#pragma once

class QWidget;

namespace corvane {

class LicenseBrowser;

// The bottom bar of the History and Usage tabs: the reset control, centred, with 12 points
// above and below. Each bar has its own control and its own confirmation.
QWidget *makeResetBar(LicenseBrowser &browser, QWidget *parent);

} // namespace corvane
