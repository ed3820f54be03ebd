// The reset control: nothing is deleted without the second, explicit confirmation.

#include "tabs_test_support.h"

#include "ui/ResetDatabaseButton.h"
#include "ui/history/HistoryView.h"
#include "ui/usage/UsageView.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace corvane;

namespace {

QString u8(const char *text) {
    return QString::fromUtf8(text);
}

// The match is on the whole caption, so a changed text gives null just as an absent button does.
// Null also comes back when the matching button is not a QPushButton.
QPushButton *buttonLabelled(QMessageBox &box, const QString &text) {
    for (QAbstractButton *button : box.buttons()) {
        if (button->text() == text)
            return qobject_cast<QPushButton *>(button);
    }
    return nullptr;
}

// How the user leaves the dialog without resetting.
enum class Dismissal { CancelButton, EscapeKey, EnterKey, EnterOnTheResetButton, CloseWindow };

} // namespace

// Each test builds its own Fixture, opens the dialog with a real mouse click and then reads the
// store, the browser and the fake's start counter. No state passes from one test to the next.
class ResetControlTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pressingOnlyAsks();
    void theDialogHasTheTextsAndCancelIsTheDefault();
    void withASharedHistoryTheMessageSaysItEmptiesItEverywhere();
    void dismissingChangesNothing_data();
    void dismissingChangesNothing();
    void resetDatabaseEmptiesTheStoreAndBrowsesAgain();
    void eachTabHasItsOwnConfirmation();

private:
    struct Fixture {
        Fixture() {
            // Two events come from two routes: the delivered name goes through the browser, while
            // serial 2 is put straight into the store. So the tests expect two events but one
            // listed license.
            harness.browser->startBrowsing();
            harness.deliver({u8("1 (ann on Studio)")});
            harness.record(u8("2"), u8("Lab"), u8("bob"), harness.now - 3600);
            harness.store->save();
            button = std::make_unique<ResetDatabaseButton>(*harness.browser);
            button->show();
        }
        // The dialog is read directly after the click, so the click has to return while the dialog
        // is still up. A button that ran its dialog with a blocking exec() would leave the test
        // stuck here.
        QMessageBox *open() {
            QTest::mouseClick(button.get(), Qt::LeftButton);
            return button->confirmation();
        }
        // The harness is declared before the button because members are destroyed in reverse
        // order: the button, built on the harness's browser, has to go first.
        TabsHarness harness;
        std::unique_ptr<ResetDatabaseButton> button;
    };
};

void ResetControlTest::pressingOnlyAsks() {
    Fixture f;
    QCOMPARE(f.button->text(), u8("Reset Database\u2026"));
    QVERIFY(!f.button->icon().isNull());
    QVERIFY(!f.button->confirmation());
    QCOMPARE(f.harness.store->events().size(), 2u);

    QMessageBox *box = f.open();
    QVERIFY(box);
    QVERIFY(box->isVisible());
    QCOMPARE(f.harness.store->events().size(), 2u);
    // Pressing again brings the same dialog forward instead of a second one.
    QTest::mouseClick(f.button.get(), Qt::LeftButton);
    QCOMPARE(f.button->confirmation(), box);
}

void ResetControlTest::theDialogHasTheTextsAndCancelIsTheDefault() {
    Fixture f;
    QMessageBox *box = f.open();
    QVERIFY(box);
    QCOMPARE(box->text(), u8("Delete all recorded events?"));
    QCOMPARE(box->informativeText(),
             u8("This permanently removes every event from this device. Currently-visible "
                "Corvane copies will be re-recorded as new events."));
    QCOMPARE(box->buttons().size(), 2);
    QPushButton *reset = buttonLabelled(*box, u8("Reset Database"));
    QPushButton *cancel = buttonLabelled(*box, u8("Cancel"));
    QVERIFY(reset && cancel);
    QCOMPARE(box->buttonRole(reset), QMessageBox::DestructiveRole);
    QCOMPARE(box->buttonRole(cancel), QMessageBox::RejectRole);
    // Cancel is both the default button, for Enter, and the escape button, for Escape and for
    // closing the window. Changing either would let a stray key reach another outcome.
    QCOMPARE(box->defaultButton(), cancel);
    QCOMPARE(box->escapeButton(), static_cast<QAbstractButton *>(cancel));
    // In a QDialog an auto-default button becomes the default once it has the focus, and Enter
    // would then press it. With this off, Enter on the focused reset button falls through to
    // Cancel.
    QVERIFY(!reset->autoDefault());
}

// With a shared history the reset reaches every monitor of the account, and says so.
void ResetControlTest::withASharedHistoryTheMessageSaysItEmptiesItEverywhere() {
    Fixture f;
    // The flag changes after the button was built and before the dialog opens, so the wording must
    // not be fixed when the button is constructed.
    f.harness.store->setMirrored(true);
    QMessageBox *box = f.open();
    QVERIFY(box);
    QCOMPARE(box->informativeText(),
             u8("This permanently removes every event from this device and from the shared "
                "history of every monitor of this account. Currently-visible Corvane copies "
                "will be re-recorded as new events."));
}

// Qt Test pairs this with the test by the _data suffix and runs the test once for each row, with a
// new Fixture each time.
void ResetControlTest::dismissingChangesNothing_data() {
    QTest::addColumn<Dismissal>("dismissal");
    QTest::addRow("Cancel") << Dismissal::CancelButton;
    QTest::addRow("Escape") << Dismissal::EscapeKey;
    QTest::addRow("Enter") << Dismissal::EnterKey;
    QTest::addRow("Enter with the focus on Reset Database") << Dismissal::EnterOnTheResetButton;
    QTest::addRow("closing the dialog") << Dismissal::CloseWindow;
}

void ResetControlTest::dismissingChangesNothing() {
    QFETCH(Dismissal, dismissal);
    Fixture f;
    // Plain auto makes a copy of the list, even if events() returns a reference, so the later
    // comparison is against the list as it was before the dialog opened.
    const auto before = f.harness.store->events();
    const int started = f.harness.fake.started;
    QMessageBox *box = f.open();
    QVERIFY(box);
    QPushButton *reset = buttonLabelled(*box, u8("Reset Database"));
    QPushButton *cancel = buttonLabelled(*box, u8("Cancel"));

    switch (dismissal) {
    case Dismissal::CancelButton:
        QTest::mouseClick(cancel, Qt::LeftButton);
        break;
    case Dismissal::EscapeKey:
        QTest::keyClick(box, Qt::Key_Escape);
        break;
    case Dismissal::EnterKey:
        // Keys go to the widget with the focus, as a user's would. If nothing has the focus, the
        // dialog itself gets the key.
        QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
        break;
    case Dismissal::EnterOnTheResetButton:
        reset->setFocus();
        QTest::keyClick(reset, Qt::Key_Return);
        // Return and the keypad's Enter are different key codes in Qt, so both are tried on the
        // focused reset button.
        QTest::keyClick(reset, Qt::Key_Enter);
        break;
    case Dismissal::CloseWindow:
        box->close();
        break;
    }
    TabsHarness::settle();

    // Both endings are accepted, a dialog that is gone and one that is merely hidden, so the
    // button may delete or keep it.
    QVERIFY(!f.button->confirmation() || !f.button->confirmation()->isVisible());
    QCOMPARE(f.harness.store->events(), before);
    QCOMPARE(f.harness.fake.started, started);
    QCOMPARE(f.harness.browser->licenses().size(), 1u);
    // An event that is still open shows that the run was not interrupted. A stop followed by a
    // restart would also have raised the start counter checked above.
    QVERIFY(f.harness.store->events().back()->isOpen());
}

void ResetControlTest::resetDatabaseEmptiesTheStoreAndBrowsesAgain() {
    Fixture f;
    const int started = f.harness.fake.started;
    QMessageBox *box = f.open();
    QVERIFY(box);
    QTest::mouseClick(buttonLabelled(*box, u8("Reset Database")), Qt::LeftButton);
    TabsHarness::settle();

    QVERIFY(f.harness.store->events().empty());
    // An empty store with no pending changes means that the deletion has already been saved.
    QVERIFY(!f.harness.store->hasChanges());
    // Exactly one more start than before: browsing begins again by itself, and not twice.
    QCOMPARE(f.harness.fake.started, started + 1);
    QVERIFY(f.harness.log.str().empty());
    QVERIFY(!f.button->confirmation() || !f.button->confirmation()->isVisible());

    // The copy still advertised is recorded anew.
    f.harness.now += 60;
    f.harness.deliver({u8("1 (ann on Studio)")});
    QCOMPARE(f.harness.store->events().size(), 1u);
    // The clock was moved on by 60 seconds after the reset, so a start equal to the present time
    // belongs to a new event and not to the one from the fixture.
    QCOMPARE(f.harness.store->events().front()->start(), f.harness.now);
}

// Both views share one browser and one store, so a confirmation kept in shared state would show up
// on the other tab's button too.
void ResetControlTest::eachTabHasItsOwnConfirmation() {
    TabsHarness harness;
    HistoryView history(*harness.browser, *harness.store, harness.environment());
    UsageView usage(*harness.browser, *harness.store, harness.environment());
    history.show();
    usage.show();
    auto *historyButton = history.findChild<ResetDatabaseButton *>();
    auto *usageButton = usage.findChild<ResetDatabaseButton *>();
    QVERIFY(historyButton && usageButton);

    QTest::mouseClick(historyButton, Qt::LeftButton);
    QVERIFY(historyButton->confirmation());
    QVERIFY(!usageButton->confirmation());
    historyButton->confirmation()->reject();
}

QTEST_MAIN(ResetControlTest)
#include "reset_control_test.moc"
