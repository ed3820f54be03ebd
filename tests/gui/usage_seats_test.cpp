// The seats in the Usage charts' headers: set with the mouse and from the keyboard, left as they
// were with Escape, cleared, and followed when another monitor changes them.

#include "tabs_test_support.h"

#include "ui/usage/ChartStack.h"
#include "ui/usage/UsageChartArea.h"
#include "ui/usage/UsageCharts.h"
#include "ui/usage/UsageView.h"

#include <QAction>
#include <QImage>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>

using namespace corvane;

namespace {

QString u8(const char *text) {
    return QString::fromUtf8(text);
}

// Serial "7": two copies at once for an hour of a day's run, so one seat is over for an hour.
void recordTwoAtOnce(TabsHarness &harness) {
    const auto first = harness.record(u8("7"), u8("Lab"), u8("bob"), harness.now - 86400);
    const auto second = harness.record(u8("7"), u8("Studio"), u8("ann"), harness.now - 7200);
    harness.store->setStop(first, harness.now - 3600);
    harness.store->setStop(second, harness.now - 1800);
}

int chartOf(UsageChartArea &area, const QString &serial) {
    const auto &charts = area.charts()->charts;
    for (std::size_t i = 0; i < charts.size(); ++i)
        if (charts[i].serial == serial)
            return static_cast<int>(i);
    return -1;
}

QString captionOf(UsageView &view, const QString &serial) {
    UsageChartArea *area = view.chartArea();
    return area->stack()->caption(chartOf(*area, serial));
}

} // namespace

class UsageSeatsTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theMouseSetsTheSeatsThroughTheHeader();
    void theKeyboardSetsLeavesAndClearsTheSeats();
    void theKeyboardActsOnTheTopmostChartInView();
    void aChangeFromTheStoreRedrawsTheChart();
};

void UsageSeatsTest::theMouseSetsTheSeatsThroughTheHeader() {
    TabsHarness harness;
    recordTwoAtOnce(harness);
    UsageView view(*harness.browser, *harness.store, harness.environment());
    view.resize(520, 380);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    UsageChartArea *area = view.chartArea();
    QCOMPARE(captionOf(view, u8("7")), u8("peak 2 concurrent users"));

    const QRectF control = area->seatControlRect(0);
    QVERIFY(!control.isEmpty());
    QVERIFY(area->viewport()->rect().contains(control.toAlignedRect()));
    QTest::mouseClick(area->viewport(), Qt::LeftButton, {}, control.center().toPoint());
    QSpinBox *editor = area->seatEditor();
    QVERIFY(editor != nullptr);
    QVERIFY(editor->isVisible());
    QCOMPARE(editor->text(), u8("—"));
    QTest::keyClicks(editor, u8("1"));
    QTest::keyClick(editor, Qt::Key_Return);

    QCOMPARE(harness.store->seats(u8("7")), std::optional<int>(1));
    QVERIFY(area->seatEditor() == nullptr);
    QCOMPARE(view.chartArea()->charts()->charts[0].seats, std::optional<int>(1));
    QCOMPARE(captionOf(view, u8("7")), u8("Peak 2 of 1 seat · over for 1h 0m"));

    // A click elsewhere in the charts, after typing, sets what the editor shows. (The latest
    // change of seats wins, so each one here comes a second after the one before.)
    harness.now += 1;
    QTest::mouseClick(area->viewport(), Qt::LeftButton, {},
                      area->seatControlRect(0).center().toPoint());
    editor = area->seatEditor();
    QVERIFY(editor != nullptr);
    QCOMPARE(editor->value(), 1);
    editor->selectAll();
    QTest::keyClicks(editor, u8("4"));
    QTest::mouseClick(area->viewport(), Qt::LeftButton, {},
                      QPoint(area->viewport()->width() / 2, area->viewport()->height() - 4));
    QVERIFY(area->seatEditor() == nullptr);
    QCOMPARE(harness.store->seats(u8("7")), std::optional<int>(4));
    QCOMPARE(captionOf(view, u8("7")), u8("Peak 2 of 4 seats"));
}

void UsageSeatsTest::theKeyboardSetsLeavesAndClearsTheSeats() {
    TabsHarness harness;
    recordTwoAtOnce(harness);
    UsageView view(*harness.browser, *harness.store, harness.environment());
    view.resize(520, 380);
    view.show();
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    UsageChartArea *area = view.chartArea();
    area->setFocus(Qt::TabFocusReason);
    QVERIFY(area->hasFocus());

    // F2 opens the editor on the chart, the number typed over what it showed, Enter sets it.
    QTest::keyClick(area, Qt::Key_F2);
    QSpinBox *editor = area->seatEditor();
    QVERIFY(editor != nullptr);
    QVERIFY(editor->hasFocus());
    QTest::keyClicks(editor, u8("12"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(harness.store->seats(u8("7")), std::optional<int>(12));
    QVERIFY(area->hasFocus());
    QCOMPARE(captionOf(view, u8("7")), u8("Peak 2 of 12 seats"));

    // Escape leaves them as they were.
    harness.now += 1;
    QTest::keyClick(area, Qt::Key_F2);
    editor = area->seatEditor();
    QVERIFY(editor != nullptr);
    QCOMPARE(editor->value(), 12);
    QTest::keyClicks(editor, u8("3"));
    QTest::keyClick(editor, Qt::Key_Escape);
    QVERIFY(area->seatEditor() == nullptr);
    QCOMPARE(harness.store->seats(u8("7")), std::optional<int>(12));
    QCOMPARE(captionOf(view, u8("7")), u8("Peak 2 of 12 seats"));

    // Emptied, the seats are cleared, and the caption is the one without seats.
    harness.now += 1;
    QTest::keyClick(area, Qt::Key_F2);
    editor = area->seatEditor();
    QVERIFY(editor != nullptr);
    QTest::keyClick(editor, Qt::Key_Backspace);
    QCOMPARE(editor->text(), QString());
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(harness.store->seats(u8("7")), std::nullopt);
    QCOMPARE(captionOf(view, u8("7")), u8("peak 2 concurrent users"));

    // 0, shown as the dash, clears them too; the Down arrow gets there from 1.
    harness.now += 1;
    QVERIFY(harness.store->setSeats(u8("7"), 1, harness.now));
    harness.now += 1;
    view.bringUpToDate();
    QTest::keyClick(area, Qt::Key_F2);
    editor = area->seatEditor();
    QVERIFY(editor != nullptr);
    QTest::keyClick(editor, Qt::Key_Down);
    QCOMPARE(editor->text(), u8("—"));
    QTest::keyClick(editor, Qt::Key_Enter);
    QCOMPARE(harness.store->seats(u8("7")), std::nullopt);
}

void UsageSeatsTest::theKeyboardActsOnTheTopmostChartInView() {
    TabsHarness harness;
    for (int serial = 10; serial < 30; ++serial)
        harness.record(QString::number(serial), u8("Lab"), u8("bob"), harness.now - 3600);
    UsageView view(*harness.browser, *harness.store, harness.environment());
    view.resize(520, 380);
    view.show();
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    UsageChartArea *area = view.chartArea();
    const ChartStack &stack = *area->stack();

    // Scrolled to the middle of chart 5: its header is out of sight, chart 6's is in view.
    area->verticalScrollBar()->setValue(
        qRound(kScreenChartMetrics.padding + stack.chartTop(5) + stack.chartBlockHeight() / 2));
    QCOMPARE(area->chartInView(), 6);
    area->setFocus(Qt::TabFocusReason);
    QTest::keyClick(area, Qt::Key_F2);
    QSpinBox *editor = area->seatEditor();
    QVERIFY(editor != nullptr);
    QVERIFY(area->viewport()->rect().contains(editor->geometry()));
    QCOMPARE(editor->accessibleName(), u8("Seats for Serial 16"));
    QTest::keyClicks(editor, u8("2"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(harness.store->seats(u8("16")), std::optional<int>(2));
    QCOMPARE(harness.store->seats(u8("15")), std::nullopt);
    QCOMPARE(captionOf(view, u8("16")), u8("Peak 1 of 2 seats"));
}

void UsageSeatsTest::aChangeFromTheStoreRedrawsTheChart() {
    TabsHarness harness;
    recordTwoAtOnce(harness);
    harness.record(u8("8"), u8("Lab"), u8("cy"), harness.now - 600);
    UsageView view(*harness.browser, *harness.store, harness.environment());
    view.resize(520, 380);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    UsageChartArea *area = view.chartArea();
    const ChartSteps stepsOf8 = area->charts()->charts[1].steps;
    const QImage shownBefore = area->viewport()->grab().toImage();

    // As another monitor of the account would: straight into the store.
    QVERIFY(harness.store->setSeats(u8("7"), 1, harness.now));
    QCOMPARE(view.chartArea()->charts()->charts[0].seats, std::optional<int>(1));
    QCOMPARE(captionOf(view, u8("7")), u8("Peak 2 of 1 seat · over for 1h 0m"));
    // Only that serial's chart was computed again.
    QVERIFY(area->charts()->charts[1].steps.sharesRecordedSteps(stepsOf8));
    QCOMPARE(area->charts()->charts[1].seats, std::nullopt);
    QVERIFY(area->viewport()->grab().toImage() != shownBefore);
}

QTEST_MAIN(UsageSeatsTest)
#include "usage_seats_test.moc"
