#include "ui/ResetDatabaseButton.h"

#include "core/LicenseBrowser.h"
#include "core/ModelContainer.h"
#include "ui/SymbolIcon.h"

#include <QMessageBox>

namespace corvane {

ResetDatabaseButton::ResetDatabaseButton(LicenseBrowser &browser, QWidget *parent)
    : QPushButton(symbolIcon(QStringLiteral("trash")), QStringLiteral("Reset Database\u2026"),
                  parent)
    , m_browser(browser) {
    // Enter in the surrounding tab must never press this by accident.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, &ResetDatabaseButton::askForConfirmation);
}

void ResetDatabaseButton::askForConfirmation() {
    if (m_confirmation) {
        m_confirmation->raise();
        m_confirmation->activateWindow();
        return;
    }

    auto *box = new QMessageBox(window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Delete all recorded events?"));
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Delete all recorded events?"));
    // With a shared history the reset reaches every monitor of the account; the text says so.
    box->setInformativeText(
        m_browser.modelContainer().isMirrored()
            ? QStringLiteral("This permanently removes every event from this device and from "
                             "the shared history of every monitor of this account. "
                             "Currently-visible Corvane copies will be re-recorded as new "
                             "events.")
            : QStringLiteral("This permanently removes every event from this device. "
                             "Currently-visible Corvane copies will be re-recorded as new "
                             "events."));

    QPushButton *reset =
        box->addButton(QStringLiteral("Reset Database"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // The destructive button never takes Enter, even when it has the focus.
    reset->setAutoDefault(false);
    reset->setDefault(false);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);

    connect(box, &QMessageBox::buttonClicked, this, [this, reset](QAbstractButton *button) {
        if (button == reset)
            m_browser.resetDatabase();
    });

    m_confirmation = box;
    // Window-modal and asynchronous: the window keeps processing browser results meanwhile.
    box->open();
    cancel->setFocus();
    Q_EMIT confirmationShown(box);
}

} // namespace corvane
