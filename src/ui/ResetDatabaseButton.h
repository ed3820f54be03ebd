#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace corvane {

class LicenseBrowser;

// The one control that empties the event store. Pressing it only asks; the store is reset
// when the user confirms with "Reset Database". Cancel is the default and the escape
// button, so neither Enter nor Escape ever resets.
class ResetDatabaseButton final : public QPushButton {
    Q_OBJECT
public:
    explicit ResetDatabaseButton(LicenseBrowser &browser, QWidget *parent = nullptr);

    // The confirmation while it is shown, otherwise null.
    QMessageBox *confirmation() const { return m_confirmation; }

Q_SIGNALS:
    // The confirmation was just opened (for tests and accessibility tools).
    void confirmationShown(QMessageBox *confirmation);

private:
    void askForConfirmation();

    LicenseBrowser &m_browser;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace corvane
