// The Usage tab offscreen: the picker, the empty state, where the chart area opens and stays,
// live updates, and the copied picture on the clipboard.

#include "tabs_test_support.h"

#include "ui/PlaceholderView.h"
#include "ui/ResetDatabaseButton.h"
#include "ui/usage/ChartStack.h"
#include "ui/usage/UsageChartArea.h"
#include "ui/usage/UsageCharts.h"
#include "ui/usage/UsageView.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>

using namespace corvane;

namespace {

// Called with parentheses, u8("..."), so this function is meant and not the u8"..." literal
// prefix, whose characters are char8_t in C++20.
QString u8(const char *text) {
    return QString::fromUtf8(text);
}

// Keeps the picker's own order, so comparing the list checks the order of the entries as well as
// their text.
QStringList pickerItems(const QComboBox &picker) {
    QStringList items;
    for (int i = 0; i < picker.count(); ++i)
        items << picker.itemText(i);
    return items;
}

// Also holds when nothing overflows sideways, since value and maximum are then equal; a test that
// needs real scrolling must check maximum() > 0 as well.
bool atTopRight(const UsageChartArea &area) {
    return area.horizontalScrollBar()->value() == area.horizontalScrollBar()->maximum() &&
           area.verticalScrollBar()->value() == 0;
}

// The width chartWidth() is given: the viewport inside the standard padding.
qreal visibleWidth(const UsageChartArea &area) {
    return area.viewport()->width() - 2 * kScreenChartMetrics.padding;
}

// Reads the chart set the area holds, not what is painted, so it gives the order of the data.
QStringList serialsShown(const UsageChartArea &area) {
    QStringList serials;
    for (const ChartSeries &chart : area.charts()->charts)
        serials << chart.serial;
    return serials;
}

} // namespace

// Each slot builds its own harness and view, so nothing carries over between tests but the
// clipboard, which belongs to the whole process. Qt Test runs the private slots itself and takes
// the one ending in _data as the source of rows for its namesake.
class UsageTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsWithWeeksTheEmptyPanelAndTheResetControl();
    void opensAtTheTopRightCornerSixTimesAsWideForThreeDaysOfHours();
    void keepsTheRightEndInViewWhenTheUnitOrWidthChanges();
    void followsTheStoreAndShowsSerialsInCodePointOrder();
    void copyReplacesTheClipboardWithOnePicture_data();
    void copyReplacesTheClipboardWithOnePicture();
    void publishesItsTitleAndActions();
};

void UsageTest::startsWithWeeksTheEmptyPanelAndTheResetControl() {
    // Declared before the view and so destroyed after it: the view is built on the harness's
    // browser and store.
    TabsHarness harness;
    UsageView view(*harness.browser, *harness.store, harness.environment());
    view.resize(520, 380);
    view.show();

    QCOMPARE(pickerItems(*view.unitPicker()),
             (QStringList{u8("Hours"), u8("Days"), u8("Weeks"), u8("Months")}));
    QCOMPARE(view.unitPicker()->currentText(), u8("Weeks"));
    QCOMPARE(view.timeUnit(), UsageTimeUnit::weeks);
    const QList<QLabel *> labels = view.findChildren<QLabel *>();
    // The right text is not enough: the label must also be the picker's buddy, the link by which
    // Qt ties a label to its control.
    QVERIFY(std::any_of(labels.begin(), labels.end(), [&view](const QLabel *label) {
        return label->text() == u8("Range") && label->buddy() == view.unitPicker();
    }));

    QVERIFY(view.showsPlaceholder());
    QCOMPARE(view.placeholderView()->placeholder(),
             (Placeholder{u8("No usage data yet"), u8("chart.bar.xaxis"),
                          u8("Charts will appear here once Corvane copies are observed on the "
                             "network.")}));
    QVERIFY(view.findChild<ResetDatabaseButton *>() != nullptr);
    // isVisible() is true only once the parents are shown too, hence show() above. The check
    // before this one leaves the test if there is no button, so the pointer is not null here.
    QVERIFY(view.findChild<ResetDatabaseButton *>()->isVisible());
}

void UsageTest::opensAtTheTopRightCornerSixTimesAsWideForThreeDaysOfHours() {
    TabsHarness harness;
    // The oldest record sets the span: 3 * 86400 s is 72 hours. The others are an hour old and add
    // charts, not width.
    harness.record(u8("7"), u8("Lab"), u8("bob"), harness.now - 3 * 86400);
    // Enough serials to scroll down as well.
    for (int serial = 10; serial < 30; ++serial)
        harness.record(QString::number(serial), u8("Lab"), u8("bob"), harness.now - 3600);
    UsageView view(*harness.browser, *harness.store, harness.environment());
    view.resize(520, 380);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setTimeUnit(UsageTimeUnit::hours);
    QCOMPARE(view.unitPicker()->currentText(), u8("Hours"));

    UsageChartArea *area = view.chartArea();
    QVERIFY(!view.showsPlaceholder());
    // Serials 10 to 29 make 20 charts, and serial 7 makes 21.
    QCOMPARE(area->charts()->charts.size(), std::size_t{21});
    // 72 hours of domain, 12 in view.
    QCOMPARE(area->chartWidth(), 6 * visibleWidth(*area));
    QVERIFY(area->horizontalScrollBar()->maximum() > 0);
    QVERIFY(area->verticalScrollBar()->maximum() > 0);
    QVERIFY(atTopRight(*area));
    // The range must end where the canvas does, rounded up to a whole pixel so that a last
    // fraction can still be scrolled into view.
    QCOMPARE(area->horizontalScrollBar()->maximum() + area->viewport()->width(),
             qCeil(area->canvasSize().width()));
}

void UsageTest::keepsTheRightEndInViewWhenTheUnitOrWidthChanges() {
    TabsHarness harness;
    harness.record(u8("7"), u8("Lab"), u8("bob"), harness.now - 200 * 86400.0);
    UsageView view(*harness.browser, *harness.store, harness.environment());
    view.resize(520, 380);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    UsageChartArea *area = view.chartArea();
    QVERIFY(atTopRight(*area));
    // Taken in weeks, the unit a view starts with; the same history in days must need a longer
    // range.
    const int weeksMaximum = area->horizontalScrollBar()->maximum();
    QVERIFY(weeksMaximum > 0);

    // The reader scrolls back; a new unit opens at the newest time again.
    area->horizontalScrollBar()->setValue(0);
    // Goes through the picker, as a user would, and checks that the view's unit follows; the hours
    // test goes the other way, from setTimeUnit() to the picker.
    view.unitPicker()->setCurrentIndex(1); // "Days"
    QCOMPARE(view.timeUnit(), UsageTimeUnit::days);
    QVERIFY(area->horizontalScrollBar()->maximum() > weeksMaximum);
    QVERIFY(atTopRight(*area));

    // Leaves the right end first, so that the check after the resize shows the area scrolled back
    // by itself.
    area->horizontalScrollBar()->setValue(10);
    view.resize(800, 380);
    QCoreApplication::processEvents();
    // The expected width comes from the viewport as it is after the resize, not from a fixed
    // number.
    QCOMPARE(area->chartWidth(),
             corvane::chartWidth(visibleWidth(*area), area->charts()->domain, UsageTimeUnit::days));
    QVERIFY(atTopRight(*area));
}

void UsageTest::followsTheStoreAndShowsSerialsInCodePointOrder() {
    TabsHarness harness;
    UsageView view(*harness.browser, *harness.store, harness.environment());
    view.resize(520, 380);
    view.show();
    QVERIFY(view.showsPlaceholder());

    harness.record(u8("A9"), u8("Lab"), u8("bob"), harness.now - 600);
    harness.record(u8("A10"), u8("Lab"), u8("bob"), harness.now - 500);
    QVERIFY(!view.showsPlaceholder());
    // '1' sorts before '9', so A10 precedes A9. Numeric order would give the reverse, and so would
    // the order of recording.
    QCOMPARE(serialsShown(*view.chartArea()), (QStringList{u8("A10"), u8("A9")}));
    QCOMPARE(view.chartArea()->charts()->charts[0].peak, 1);

    harness.record(u8("A10"), u8("Studio"), u8("ann"), harness.now - 400);
    QCoreApplication::processEvents();
    // Index 0 is A10, now seen with bob on Lab and ann on Studio, so its peak goes from 1 to 2.
    QCOMPARE(view.chartArea()->charts()->charts[0].peak, 2);

    QString error;
    QVERIFY(harness.store->deleteAll(&error));
    QVERIFY(view.showsPlaceholder());
}

void UsageTest::copyReplacesTheClipboardWithOnePicture_data() {
    QTest::addColumn<int>("serials");
    QTest::addRow("empty store") << 0;
    QTest::addRow("three serials") << 3;
}

void UsageTest::copyReplacesTheClipboardWithOnePicture() {
    QFETCH(int, serials);
    TabsHarness harness;
    for (int serial = 0; serial < serials; ++serial)
        harness.record(QString::number(serial), u8("Lab"), u8("bob"), harness.now - 86400);
    UsageView view(*harness.browser, *harness.store, harness.environment());
    view.resize(520, 380);
    view.show();

    // Gives the clipboard something to lose: hasText() below is false only if the copy replaced
    // this text rather than joining it.
    QGuiApplication::clipboard()->setText(u8("earlier text"));
    const std::optional<PrintCopyActions> actions = view.printCopyActions();
    QVERIFY(actions.has_value());
    actions->copy();

    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data != nullptr);
    QVERIFY(data->hasImage());
    QVERIFY(!data->hasText());
    const QImage image = QGuiApplication::clipboard()->image();
    QVERIFY(!image.isNull());
    // Divides out the pixel ratio: at a ratio of 2, an image 1440 pixels wide still counts as 720.
    QCOMPARE(image.width() / image.devicePixelRatio(), 720.0);
    if (serials == 0) {
        // With no charts the picture is not null but a strip one unit high.
        QCOMPARE(image.height() / image.devicePixelRatio(), 1.0);
    } else {
        // Must use the view's unit, weeks by default, and the harness's clock, or the stack could
        // differ in height from the copied one.
        const auto set = std::make_shared<const UsageChartSet>(
            usage::chartSet(harness.store->events(), UsageTimeUnit::weeks, harness.now));
        const ChartStack stack(set, ChartStyle::print(), kCopyChartMetrics,
                               harness.environment().calendar);
        // The picture's height is the stack's rounded up; qRound() only absorbs the error of
        // dividing by the pixel ratio.
        QCOMPARE(qRound(image.height() / image.devicePixelRatio()), qCeil(stack.height()));
    }
}

void UsageTest::publishesItsTitleAndActions() {
    TabsHarness harness;
    // Never shown: the title and both actions must be there without a visible window.
    UsageView view(*harness.browser, *harness.store, harness.environment());
    const std::optional<PrintCopyActions> actions = view.printCopyActions();
    QVERIFY(actions.has_value());
    QCOMPARE(actions->title, u8("Concurrent Corvane Users"));
    QVERIFY(actions->print != nullptr);
    QVERIFY(actions->copy != nullptr);
}

// Supplies main(), which creates the application object and runs the slots. The moc file is
// included after it because a Q_OBJECT class defined in a .cpp file needs its generated code in
// the same file.
QTEST_MAIN(UsageTest)
#include "usage_test.moc"
