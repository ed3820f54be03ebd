// The Events log in the window at its default and its minimum size: every column in view, the
// times never cut, the names elided, and no focus frame on a cell.

#include "tabs_test_support.h"

#include "app/MainWindow.h"
#include "ui/events/EventsTableModel.h"
#include "ui/events/EventsView.h"

#include <QAbstractItemDelegate>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

using namespace corvane;

namespace {

QString u8(const char *text) {
    return QString::fromUtf8(text);
}

// The width a cell's text needs, margins included, as the view's delegate measures it.
int neededWidth(const QTableView &table, const QModelIndex &index) {
    QStyleOptionViewItem option;
    option.initFrom(table.viewport());
    option.font = table.font();
    option.rect = QRect(0, 0, 10000, 100);
    option.features = QStyleOptionViewItem::HasDisplay;
    return table.itemDelegateForIndex(index)->sizeHint(option, index).width();
}

// A log that reads as a user sees it: morning and afternoon times, open runs, long names, and
// more rows than the window holds, so the vertical scroll bar takes its share of the width.
void recordALog(TabsHarness &harness) {
    for (int i = 0; i < 60; ++i) {
        const Instant start = harness.now - 2400.0 * i; // back into the night before
        const EventPtr event = harness.record(
            QStringLiteral("%1").arg(100 + i % 7),
            i % 3 == 0 ? u8("render-farm-node-%1.studio.example.org").arg(i) : u8("Lab %1").arg(i),
            i % 4 == 0 ? u8("a.very.long.user.name.%1").arg(i) : u8("ann"), start);
        if (i % 5 != 0)
            harness.store->setStop(event, start + 1800);
    }
}

} // namespace

class EventsColumnsTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void allColumnsFitAndTheTimesAreWhole_data();
    void allColumnsFitAndTheTimesAreWhole();
    void theColumnsKeepTheirIdealWidthsWhenThereIsRoom();
    void aColumnTheUserWidensKeepsItsWidth();
    void noCellShowsAFocusFrame();
};

void EventsColumnsTest::allColumnsFitAndTheTimesAreWhole_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("default") << QSize(MainWindow::kDefaultWidth, MainWindow::kDefaultHeight);
    QTest::newRow("minimum") << QSize(MainWindow::kMinimumWidth, MainWindow::kMinimumHeight);
}

void EventsColumnsTest::allColumnsFitAndTheTimesAreWhole() {
    QFETCH(QSize, size);
    TabsHarness harness;
    recordALog(harness);
    MainWindow window(*harness.browser, *harness.store, harness.environment());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.tabs()->setCurrentIndex(1);
    auto *events = qobject_cast<EventsView *>(window.tabs()->currentWidget());
    QVERIFY(events);
    window.resize(size);
    QCoreApplication::processEvents();
    QCOMPARE(window.size(), size);

    QTableView *table = events->table();
    QVERIFY(table->verticalScrollBar()->isVisible());
    const QHeaderView *header = table->horizontalHeader();
    const int viewport = table->viewport()->width();
    int total = 0;
    for (int column = 0; column < EventsTableModel::ColumnCount; ++column) {
        QVERIFY(!header->isSectionHidden(column));
        total += header->sectionSize(column);
    }
    QVERIFY2(total <= viewport, qPrintable(u8("%1 > %2").arg(total).arg(viewport)));
    QVERIFY(!table->horizontalScrollBar()->isVisible());
    QCOMPARE(header->sectionViewportPosition(0), 0);
    QVERIFY(header->sectionViewportPosition(EventsTableModel::Stop) +
                header->sectionSize(EventsTableModel::Stop) <=
            viewport);

    // Every time and every open run's dash fits its column; the long names are elided.
    const QAbstractItemModel *model = table->model();
    int longestTime = 0;
    bool afternoon = false;
    bool morning = false;
    bool elidedName = false;
    for (int row = 0; row < model->rowCount(); ++row) {
        for (const int column : {int(EventsTableModel::Start), int(EventsTableModel::Stop)}) {
            const QModelIndex index = model->index(row, column);
            longestTime = std::max(longestTime, neededWidth(*table, index));
            afternoon |= index.data().toString().endsWith(u8("PM"));
            morning |= index.data().toString().endsWith(u8("AM"));
        }
        for (const int column : {int(EventsTableModel::Machine), int(EventsTableModel::User)}) {
            elidedName |=
                neededWidth(*table, model->index(row, column)) > header->sectionSize(column);
        }
    }
    QVERIFY(afternoon && morning);
    for (const int column : {int(EventsTableModel::Start), int(EventsTableModel::Stop)}) {
        QVERIFY2(header->sectionSize(column) >= longestTime,
                 qPrintable(u8("%1 < %2").arg(header->sectionSize(column)).arg(longestTime)));
    }
    QVERIFY(elidedName);
    QCOMPARE(table->textElideMode(), Qt::ElideRight);
    QVERIFY(!table->wordWrap());
}

void EventsColumnsTest::theColumnsKeepTheirIdealWidthsWhenThereIsRoom() {
    TabsHarness harness;
    recordALog(harness);
    EventsView view(*harness.store, harness.environment());
    view.resize(1000, 380);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QHeaderView *header = view.table()->horizontalHeader();
    QCOMPARE(header->sectionSize(EventsTableModel::Serial), 80);
    QCOMPARE(header->sectionSize(EventsTableModel::Machine), 200);
    QCOMPARE(header->sectionSize(EventsTableModel::User), 160);
    // Stop is as wide as Start, not stretched over the rest of the table.
    QVERIFY(header->sectionSize(EventsTableModel::Start) >= 120);
    QCOMPARE(header->sectionSize(EventsTableModel::Stop),
             header->sectionSize(EventsTableModel::Start));
    QVERIFY(header->length() < view.table()->viewport()->width());
}

void EventsColumnsTest::aColumnTheUserWidensKeepsItsWidth() {
    TabsHarness harness;
    recordALog(harness);
    EventsView view(*harness.store, harness.environment());
    view.resize(MainWindow::kDefaultWidth, MainWindow::kDefaultHeight);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTableView *table = view.table();
    QHeaderView *header = table->horizontalHeader();
    QVERIFY(!table->horizontalScrollBar()->isVisible());

    // Wider than the window: the table scrolls instead of taking the width back.
    header->resizeSection(EventsTableModel::Machine, 400);
    QCoreApplication::processEvents();
    QTRY_VERIFY(table->horizontalScrollBar()->isVisible());
    QCOMPARE(header->sectionSize(EventsTableModel::Machine), 400);
    // Narrower than its minimum: back to the minimum.
    header->resizeSection(EventsTableModel::User, 10);
    QCOMPARE(header->sectionSize(EventsTableModel::User), 100);

    // A new window width fits the columns again.
    view.resize(MainWindow::kDefaultWidth + 40, MainWindow::kDefaultHeight);
    QCoreApplication::processEvents();
    QVERIFY(header->length() <= table->viewport()->width());
}

void EventsColumnsTest::noCellShowsAFocusFrame() {
    TabsHarness harness;
    recordALog(harness);
    EventsView view(*harness.store, harness.environment());
    view.resize(700, 380);
    view.show();
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    QTableView *table = view.table();
    table->setFocus();
    QTRY_VERIFY(table->hasFocus());

    // The first cell is the view's current one once the table has focus; nothing is selected,
    // so it looks like any other cell.
    table->setCurrentIndex(table->model()->index(0, 0));
    QVERIFY(table->currentIndex().isValid());
    const QImage current = table->viewport()->grab().toImage();
    table->setCurrentIndex(QModelIndex());
    const QImage none = table->viewport()->grab().toImage();
    QVERIFY(table->hasFocus());
    QCOMPARE(current, none);
}

QTEST_MAIN(EventsColumnsTest)
#include "events_columns_test.moc"
