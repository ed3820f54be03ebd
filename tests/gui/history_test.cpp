// The History tab offscreen: header clicks sort its table, the order stays across serials,
// the menus follow the store, and the commands copy what is shown.

#include "tabs_test_support.h"

#include "ui/PlaceholderView.h"
#include "ui/history/HistoryTableModel.h"
#include "ui/history/HistoryView.h"
#include "ui/print/PrintableDocument.h"
#include "ui/print/Printing.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>

using namespace corvane;

namespace {

// Decodes as UTF-8, so the middle dot in the print title below compares correctly.
QString u8(const char *text) {
    return QString::fromUtf8(text);
}

// Reads the display text from row 0 down, so comparing the list with an expected one checks the
// sort order as well as the values.
QStringList column(const QAbstractItemModel &model, int column) {
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row)
        values.append(model.index(row, column).data().toString());
    return values;
}

// Sorts as a user would, through a real click. The event goes to the header's viewport because a
// header view is a scroll area and takes its mouse input there. The middle of the section is used
// since a press near its edge would start a column resize instead.
void clickHeader(QTableView &table, HistoryColumn column) {
    QHeaderView *header = table.horizontalHeader();
    const int section = static_cast<int>(column);
    const QPoint centre(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
}

} // namespace

// Qt Test runs each private slot as a test of its own. Each builds a fresh harness and view, so no
// test relies on events or a selection left by another.
class HistoryTest final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void headerClicksSortAndTheOrderSurvivesASerialChange();
    void menusFollowTheStoreFromFirstEventToReset();
    void copyAndPrintTitleFollowTheSelection();
};

void HistoryTest::headerClicksSortAndTheOrderSurvivesASerialChange() {
    TabsHarness harness;
    const Instant day = TabsHarness::newYork(2025, 3, 1, 9, 0);
    // Records a closed session. All of them start at the same instant, so only the length sets the
    // totals apart: 90 minutes is stored as a stop 5400 seconds after the start and shows as "1h
    // 30m".
    const auto session = [&](const char *serial, const char *user, double minutes) {
        const EventPtr event = harness.record(u8(serial), u8("lab"), u8(user), day);
        harness.store->setStop(event, day + minutes * 60);
    };
    session("A-100", "PC10", 90);
    session("A-100", "pc2", 30);
    session("A-100", "Mia", 60);
    session("B-200", "pc2", 5);
    session("B-200", "Zoe", 50);
    session("B-200", "PC10", 20);

    HistoryView view(*harness.browser, *harness.store, harness.environment());
    view.resize(520, 380);
    view.show();
    // The click positions are computed from the header's geometry, so the window has to be on
    // screen first.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(!view.showsPlaceholder());
    // Nothing has been chosen yet: the view selects a serial by itself when the store already
    // holds events.
    QCOMPARE(view.serialMenu()->currentText(), u8("A-100"));

    // The same model object is read throughout, so changes of order, serial and period all have to
    // show up in it.
    HistoryTableModel &model = *view.model();
    QHeaderView *header = view.table()->horizontalHeader();
    const int user = static_cast<int>(HistoryColumn::user);
    // Opens on Total Time, largest first.
    QCOMPARE(column(model, user), QStringList({u8("PC10"), u8("Mia"), u8("pc2")}));
    QCOMPARE(header->sortIndicatorSection(), static_cast<int>(HistoryColumn::totalTime));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(column(model, static_cast<int>(HistoryColumn::totalTime)),
             QStringList({u8("1h 30m"), u8("1h 0m"), u8("30m")}));

    clickHeader(*view.table(), HistoryColumn::user);
    // Case is ignored and digits compare as numbers, so pc2 comes before PC10. Plain character
    // order would give Mia, PC10, pc2.
    QCOMPARE(column(model, user), QStringList({u8("Mia"), u8("pc2"), u8("PC10")}));
    QCOMPARE(header->sortIndicatorSection(), user);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);

    clickHeader(*view.table(), HistoryColumn::user);
    QCOMPARE(column(model, user), QStringList({u8("PC10"), u8("pc2"), u8("Mia")}));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);

    // Another serial, picked from the menu, is shown in the same order.
    QComboBox *serials = view.serialMenu();
    QCOMPARE(serials->count(), 2);
    // A key press counts as the user's choice, so the combo box emits activated() along with the
    // move from the first serial to the second.
    QTest::keyClick(serials, Qt::Key_Down);
    QCOMPARE(view.viewModel().selectedSerial(), u8("B-200"));
    QCOMPARE(column(model, user), QStringList({u8("Zoe"), u8("PC10"), u8("pc2")}));
    QCOMPARE(header->sortIndicatorSection(), user);
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);

    // And so is another period.
    QComboBox *ranges = view.rangeMenu();
    ranges->setCurrentIndex(ranges->findText(u8("This Month")));
    // setCurrentIndex() alone does not emit activated(), which Qt keeps for user input, so the
    // test emits it to stand for the pick.
    Q_EMIT ranges->activated(ranges->currentIndex());
    QCOMPARE(view.viewModel().primaryRange(), PrimaryRange::thisMonth);
    QCOMPARE(column(model, user), QStringList({u8("Zoe"), u8("PC10"), u8("pc2")}));
}

void HistoryTest::menusFollowTheStoreFromFirstEventToReset() {
    TabsHarness harness;
    HistoryView view(*harness.browser, *harness.store, harness.environment());
    view.resize(520, 380);
    // isVisible() is true only while the parents are shown too, so the visibility checks below
    // need the view on screen.
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // Nothing recorded: the text instead of the menus, and the empty-store placeholder.
    QVERIFY(view.noSessionsLabel()->isVisible());
    QCOMPARE(view.noSessionsLabel()->text(), u8("No sessions recorded yet"));
    // With Qt's default automatic format, a label would render text that looks like markup.
    QCOMPARE(view.noSessionsLabel()->textFormat(), Qt::PlainText);
    QVERIFY(!view.serialMenu()->isVisible());
    QVERIFY(view.showsPlaceholder());
    QCOMPARE(view.placeholderView()->placeholder(), history::noHistoryPlaceholder());

    // A first copy seen on the network: its serial is chosen and its row shown.
    harness.browser->startBrowsing();
    TabsHarness::settle();
    // One string supplies both the serial, 7, and the user, whose markup must survive unrendered.
    // The event reaches the store through the browser here, not through harness.record().
    harness.deliver({u8("7 (<b>ann</b> on Studio)")});
    QCOMPARE(harness.store->events().size(), 1u);
    QVERIFY(!view.noSessionsLabel()->isVisible());
    QVERIFY(view.serialMenu()->isVisible());
    QCOMPARE(view.serialMenu()->count(), 1);
    QCOMPARE(view.serialMenu()->currentText(), u8("7"));
    // Names from the network are cells of plain text.
    QCOMPARE(column(*view.model(), static_cast<int>(HistoryColumn::user)),
             QStringList{u8("<b>ann</b>")});
    QVERIFY(!view.showsPlaceholder());
    QCOMPARE(view.model()->rowCount(), 1);
    // No stop has been set, so the session is still running and its total ends in a plus sign.
    QCOMPARE(column(*view.model(), static_cast<int>(HistoryColumn::totalTime)),
             QStringList{u8("1m+")});

    // The Range menu: two sections, and the third menu only for the specific kinds.
    QComboBox *ranges = view.rangeMenu();
    // The separator counts as an item: 0 to 3 are the first section, 4 is the separator, which
    // carries no data, and 5 to 7 are the specific kinds.
    QCOMPARE(ranges->count(), 8); // seven ranges and the separator between the sections
    QCOMPARE(ranges->itemText(3), u8("This Week"));
    QVERIFY(!ranges->itemData(4).isValid());
    QCOMPARE(ranges->itemText(7), u8("Week"));
    QVERIFY(!view.specificMenu()->isVisible());
    ranges->setCurrentIndex(6);
    Q_EMIT ranges->activated(6);
    QVERIFY(view.specificMenu()->isVisible());
    QCOMPARE(view.specificMenu()->currentText(), u8("March 2025"));

    // A reset: back to the empty-store state.
    harness.browser->resetDatabase();
    TabsHarness::settle();
    QVERIFY(harness.store->events().empty());
    QVERIFY(view.noSessionsLabel()->isVisible());
    // The selection has to go as well, since serial 7 no longer has any events.
    QVERIFY(!view.viewModel().selectedSerial());
    QVERIFY(view.showsPlaceholder());
    QCOMPARE(view.placeholderView()->placeholder(), history::noHistoryPlaceholder());
}

void HistoryTest::copyAndPrintTitleFollowTheSelection() {
    TabsHarness harness;
    HistoryView view(*harness.browser, *harness.store, harness.environment());
    auto actions = view.printCopyActions();
    QVERIFY(actions);
    QCOMPARE(actions->title, u8("License History"));
    // With no serial selected the copied text has no Serial line, but the range and the column
    // titles are still there.
    actions->copy();
    QCOMPARE(QGuiApplication::clipboard()->text(),
             u8("Range: All Time\n\nUser\tMachine\tSessions\tTotal Time"));

    const EventPtr event = harness.record(u8("A-100"), u8("lab1"), u8("ann"), harness.now - 5400);
    harness.store->setStop(event, harness.now);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The title comes with the returned actions, so they are fetched again now that a serial is
    // selected.
    actions = view.printCopyActions();
    QVERIFY(actions);
    QCOMPARE(actions->title, u8("License History \u00B7 A-100"));
    // The printout is made from the same moment's data: one row under the column titles.
    const auto document = view.printableDocument();
    QVERIFY(document);
    QVERIFY(!renderImage(*document, kPrintableWidth).isNull());
    actions->copy();
    QCOMPARE(QGuiApplication::clipboard()->text(),
             u8("Serial: A-100\nRange: All Time\n\nUser\tMachine\tSessions\tTotal "
                "Time\nann\tlab1\t1\t1h 30m"));
}

QTEST_MAIN(HistoryTest)
#include "history_test.moc"
