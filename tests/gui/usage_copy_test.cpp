// The Usage tab's copy in steps, offscreen: it puts the same picture on the clipboard as one
// paint of all charts, Cancel and Escape leave the clipboard as it was, and neither a change
// of the store nor the tab going away during the copy mixes charts or crashes.

#include "tabs_test_support.h"

#include "ui/print/Printing.h"
#include "ui/usage/UsageCharts.h"
#include "ui/usage/UsageChartsDocument.h"
#include "ui/usage/UsageCopyJob.h"
#include "ui/usage/UsageView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace corvane;

namespace {

QString u8(const char *text) {
    return QString::fromUtf8(text);
}

// One chart per step and the progress shown from the first step on, so every test sees the
// copy under way.
constexpr UsageCopyPace kSlowPace{
    .chartsPerStep = 1, .progressDelay = std::chrono::milliseconds(0), .chartsAtOnce = 0};

// Gives each event a serial of its own, from 100 up, so that count serials make count charts.
// Starts are ten minutes apart from a day before now: with 5, serial 104 starts 2400 seconds after
// serial 100.
void recordSerials(TabsHarness &harness, int count) {
    for (int serial = 0; serial < count; ++serial)
        harness.record(QString::number(100 + serial), u8("Lab"), u8("bob"),
                       harness.now - 86400 + serial * 600);
}

// The reference picture: all charts painted in one go, with the same calendar as the copy and at
// the copy's width, so that it can be compared pixel by pixel with what the steps produced.
QImage pictureOf(const std::shared_ptr<const UsageChartSet> &charts, TabsHarness &harness) {
    return renderImage(*makeUsageCopyDocument(charts, harness.environment().calendar),
                       usage::kCopyWidth);
}

// The text alone would not be enough: mime data can carry an image beside it, so the image is
// ruled out too.
bool clipboardHoldsOnlyText(const QString &text) {
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data != nullptr && !data->hasImage() && data->text() == text;
}

} // namespace

// Each test builds its own harness and view, but the clipboard belongs to the whole process and
// keeps what the test before left there. Tests that expect it untouched, or replaced, therefore
// put a known text on it first.
class UsageCopyTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aSteppedCopyPutsThePictureOfAllChartsOnTheClipboard();
    void cancellingLeavesTheClipboardAsItWas_data();
    void cancellingLeavesTheClipboardAsItWas();
    void copiesTheChartsAsTheyWereWhenTheCommandRan();
    void endsWithTheTabLeavingTheClipboardAlone();
    void aNewCopyReplacesOneUnderWay();
    void aSmallCopyIsDoneAtOnceWithoutADialog();
};

void UsageCopyTest::aSteppedCopyPutsThePictureOfAllChartsOnTheClipboard() {
    TabsHarness harness;
    recordSerials(harness, 5);
    UsageView view(*harness.browser, *harness.store, harness.environment());
    view.show();
    const auto charts = view.currentCharts();
    QGuiApplication::clipboard()->setText(u8("earlier text"));

    // The job deletes itself once it is done, so it is held by a QPointer, which turns null then
    // instead of dangling.
    QPointer<UsageCopyJob> job =
        UsageCopyJob::start(charts, harness.environment().calendar, &view, kSlowPace);
    QVERIFY(job);
    QSignalSpy finished(job.data(), &UsageCopyJob::finished);
    // No event loop has run since start, so this one chart was painted inside start itself; the
    // other four wait for later turns of the loop. That also leaves time to attach the spy before
    // finished can be emitted.
    QCOMPARE(job->chartsPainted(), 1);
    QVERIFY(clipboardHoldsOnlyText(u8("earlier text")));
    QTRY_VERIFY(job->progressDialog() != nullptr && job->progressDialog()->isVisible());
    QProgressDialog *dialog = job->progressDialog();
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(dialog->maximum(), 5);
    const QLabel *label = dialog->findChild<QLabel *>();
    QVERIFY(label != nullptr);
    // Steps go on while the test waits for the dialog, so the number of the current chart isn't
    // fixed; only the words around it and the total are checked.
    QVERIFY(label->text().startsWith(u8("Copying chart ")));
    QVERIFY(label->text().endsWith(u8(" of 5…")));

    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    // The job outlives its finished signal for a moment, so its deletion is waited for rather than
    // checked at once.
    QTRY_VERIFY(job.isNull());
    const QImage copied = QGuiApplication::clipboard()->image();
    QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasText());
    const QImage once = pictureOf(charts, harness);
    QCOMPARE(copied.size(), once.size());
    // QImage compares unequal when the pixel formats differ, and the clipboard may hand back
    // another format than the one painted, so the copy is converted first.
    QVERIFY(copied.convertToFormat(once.format()) == once);
}

// Two rows, so the test below runs twice, once for each way to cancel.
void UsageCopyTest::cancellingLeavesTheClipboardAsItWas_data() {
    QTest::addColumn<QString>("how");
    QTest::addRow("Cancel button") << u8("button");
    QTest::addRow("Escape") << u8("escape");
}

void UsageCopyTest::cancellingLeavesTheClipboardAsItWas() {
    QFETCH(QString, how);
    TabsHarness harness;
    // Eight charts at one per step leave steps still due when the cancel comes.
    recordSerials(harness, 8);
    UsageView view(*harness.browser, *harness.store, harness.environment());
    view.show();
    QGuiApplication::clipboard()->setText(u8("earlier text"));

    QPointer<UsageCopyJob> job =
        UsageCopyJob::start(view.currentCharts(), harness.environment().calendar, &view, kSlowPace);
    QVERIFY(job);
    QSignalSpy finished(job.data(), &UsageCopyJob::finished);
    QTRY_VERIFY(job->progressDialog() != nullptr && job->progressDialog()->isVisible());
    QProgressDialog *dialog = job->progressDialog();
    if (how == u8("button")) {
        auto *cancel = dialog->findChild<QPushButton *>();
        QVERIFY(cancel != nullptr);
        QCOMPARE(cancel->text(), u8("Cancel"));
        QTest::mouseClick(cancel, Qt::LeftButton);
    } else {
        QTest::keyClick(dialog, Qt::Key_Escape);
    }
    // Checked without waiting: the job has to report the cancel, with false, before the click or
    // key press returns.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QTRY_VERIFY(job.isNull());
    // Whatever steps were still due never reach the clipboard.
    QTest::qWait(50);
    QVERIFY(clipboardHoldsOnlyText(u8("earlier text")));
}

void UsageCopyTest::copiesTheChartsAsTheyWereWhenTheCommandRan() {
    TabsHarness harness;
    recordSerials(harness, 6);
    UsageView view(*harness.browser, *harness.store, harness.environment());
    view.show();
    // The set is taken before the store changes and serves both as the job's input and as the
    // reference at the end.
    const auto charts = view.currentCharts();

    QPointer<UsageCopyJob> job =
        UsageCopyJob::start(charts, harness.environment().calendar, &view, kSlowPace);
    QVERIFY(job);
    QSignalSpy finished(job.data(), &UsageCopyJob::finished);
    // New serials arrive, and then the store is reset, while the copy goes on; the tab
    // follows the store meanwhile.
    harness.record(u8("900"), u8("Lab"), u8("bob"), harness.now - 600);
    harness.record(u8("901"), u8("Lab"), u8("bob"), harness.now - 300);
    // Lets the event loop turn between the new serials and the reset, so that steps of the copy
    // can fall between the two changes.
    QTest::qWait(10);
    QString error;
    QVERIFY(harness.store->deleteAll(&error));
    // The placeholder shows that the tab itself has dropped its charts, so the picture compared
    // below can't come from what the view shows now.
    QTRY_VERIFY(view.showsPlaceholder());

    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    const QImage once = pictureOf(charts, harness);
    QVERIFY(QGuiApplication::clipboard()->image().convertToFormat(once.format()) == once);
}

void UsageCopyTest::endsWithTheTabLeavingTheClipboardAlone() {
    TabsHarness harness;
    recordSerials(harness, 8);
    // On the heap, since the test deletes the view in the middle of the copy.
    auto *view = new UsageView(*harness.browser, *harness.store, harness.environment());
    view->show();
    QGuiApplication::clipboard()->setText(u8("earlier text"));

    QPointer<UsageCopyJob> job =
        UsageCopyJob::start(view->currentCharts(), harness.environment().calendar, view, kSlowPace);
    QVERIFY(job);
    QTRY_VERIFY(job->progressDialog() != nullptr && job->progressDialog()->isVisible());
    QPointer<QProgressDialog> dialog = job->progressDialog();
    // The job and its dialog must go along with the view, within the delete: both pointers are
    // checked before the event loop runs again.
    delete view;
    QVERIFY(job.isNull());
    QVERIFY(dialog.isNull());
    // Gives a step left in the event loop the time to run, and so to show up as a changed
    // clipboard.
    QTest::qWait(50);
    QVERIFY(clipboardHoldsOnlyText(u8("earlier text")));
}

void UsageCopyTest::aNewCopyReplacesOneUnderWay() {
    TabsHarness harness;
    recordSerials(harness, 4);
    UsageView view(*harness.browser, *harness.store, harness.environment());
    view.show();
    const auto first = view.currentCharts();
    QPointer<UsageCopyJob> earlier =
        UsageCopyJob::start(first, harness.environment().calendar, &view, kSlowPace);
    QVERIFY(earlier);
    QSignalSpy earlierFinished(earlier.data(), &UsageCopyJob::finished);

    // A fifth serial sets the second set of charts apart from the first, so the final comparison
    // can tell which of the two copies reached the clipboard.
    harness.record(u8("900"), u8("Lab"), u8("bob"), harness.now - 600);
    const auto second = view.currentCharts();
    QPointer<UsageCopyJob> later =
        UsageCopyJob::start(second, harness.environment().calendar, &view, kSlowPace);
    QVERIFY(later);
    // Starting a copy for the same view ends the one under way inside start, with finished(false),
    // before any event is processed.
    QCOMPARE(earlierFinished.size(), 1);
    QCOMPARE(earlierFinished.at(0).at(0).toBool(), false);
    QSignalSpy laterFinished(later.data(), &UsageCopyJob::finished);
    QTRY_COMPARE(laterFinished.size(), 1);
    const QImage once = pictureOf(second, harness);
    QVERIFY(QGuiApplication::clipboard()->image().convertToFormat(once.format()) == once);
}

void UsageCopyTest::aSmallCopyIsDoneAtOnceWithoutADialog() {
    TabsHarness harness;
    recordSerials(harness, 3);
    UsageView view(*harness.browser, *harness.store, harness.environment());
    view.show();
    QGuiApplication::clipboard()->setText(u8("earlier text"));
    // Goes through the view's own command and its own pace instead of kSlowPace. Nothing below
    // runs the event loop, so the image must be on the clipboard by the time copy() returns.
    view.copy();
    // A few charts are copied at once, however busy the machine: nothing is left under way,
    // and no dialog was made.
    QVERIFY(view.findChild<UsageCopyJob *>() == nullptr);
    QVERIFY(view.findChild<QProgressDialog *>() == nullptr);
    QVERIFY(QGuiApplication::clipboard()->mimeData()->hasImage());
    const QImage once = pictureOf(view.currentCharts(), harness);
    QVERIFY(QGuiApplication::clipboard()->image().convertToFormat(once.format()) == once);
}

QTEST_MAIN(UsageCopyTest)
#include "usage_copy_test.moc"
