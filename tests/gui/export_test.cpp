// File → Export… offscreen: each tab's table goes through the file dialog into a CSV file that
// Python's csv module reads back as exactly the tab's rows; History's seconds add up to the
// tab's total; Usage's rows are the charts' steps. A long export can be cancelled and a write
// that fails says why and leaves no file.

#include "FileSizeLimit.h"
#include "tabs_test_support.h"

#include "app/MainWindow.h"
#include "reports/DurationText.h"
#include "ui/current/CurrentView.h"
#include "ui/events/EventsTableModel.h"
#include "ui/events/EventsView.h"
#include "ui/events/EventsViewModel.h"
#include "ui/export/CsvExportJob.h"
#include "ui/export/CsvRecords.h"
#include "ui/export/ExportCommand.h"
#include "ui/history/HistoryView.h"
#include "ui/usage/UsageCharts.h"
#include "ui/usage/UsageView.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <atomic>
#include <csignal>
#include <sys/resource.h>

using namespace corvane;

namespace {

QString u8(const char *text) {
    return QString::fromUtf8(text);
}

using Rows = QList<QStringList>;

// The file as Python's csv module reads it; fails the test if it is not exactly RFC 4180 with
// CR LF line ends, or starts with a byte-order mark.
Rows readBack(const QString &path) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(CORVANE_READ_CSV), path});
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        qWarning("read_csv.py: %s", python.readAllStandardError().constData());
        return {};
    }
    const QJsonObject result = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    if (!result.value(QStringLiteral("canonical")).toBool() ||
        result.value(QStringLiteral("byteOrderMark")).toBool()) {
        qWarning("not the form RFC 4180 writes, or a byte-order mark");
        return {};
    }
    Rows rows;
    for (const QJsonValue &row : result.value(QStringLiteral("rows")).toArray()) {
        QStringList fields;
        for (const QJsonValue &value : row.toArray())
            fields << value.toString();
        rows << fields;
    }
    return rows;
}

// The export dialog the tab shows now (one closed before may wait for deletion).
QFileDialog *openDialog(QWidget &tab) {
    for (QFileDialog *dialog : tab.findChildren<QFileDialog *>())
        if (dialog->isVisible())
            return dialog;
    return nullptr;
}

// Answers the tab's export dialog with `path` and waits until the file is written.
bool exportThroughDialog(QWidget &tab, const std::function<void()> &command, const QString &path) {
    command();
    QFileDialog *dialog = openDialog(tab);
    if (!dialog)
        return false;
    dialog->selectFile(path);
    QMetaObject::invokeMethod(dialog, "accept");
    auto *job = tab.findChild<CsvExportJob *>();
    if (!job)
        return false;
    QSignalSpy finished(job, &CsvExportJob::finished);
    if (!finished.wait(30000))
        return false;
    return finished.front().front().toBool();
}

QString iso(Instant t) {
    static const CalendarContext newYork(icu::Locale("en_US"), QStringLiteral("America/New_York"));
    return IsoTimestampFormat(newYork.timeZone()).format(t);
}

// Names a network or a user can send: formulas, commas, quotes, line breaks, spaces around,
// non-ASCII, a leading byte-order mark.
void recordTrickyEvents(TabsHarness &harness) {
    const Instant saturday = TabsHarness::newYork(2025, 3, 1, 9, 30);
    harness.store->setStop(
        harness.record(u8("=1+2"), u8("lab,1"), u8("ann \"the\" admin"), saturday + 5.7),
        saturday + 3606.4);
    // 1000.8 s and 2000.9 s: a total of 3001.7 s, which the tab truncates.
    harness.store->setStop(harness.record(u8("A-100"), u8(" lab2 "), u8("carol"), saturday + 60.2),
                           saturday + 1061);
    harness.store->setStop(harness.record(u8("A-100"), u8(" lab2 "), u8("carol"), saturday + 7200),
                           saturday + 9200.9);
    harness.record(u8("A-100"), u8("Zoë’s Mac"), u8("bob\r\nsmith"),
                   TabsHarness::newYork(2025, 3, 2, 8, 0));
    harness.record(u8("B-7"), QChar(0xFEFF) + u8("pc"), u8("  dan"),
                   TabsHarness::newYork(2025, 2, 20, 23, 59) + 59.99);
}

QStringList filesIn(const TempDir &dir) {
    return QDir(dir.root()).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

class ExportTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theFileMenuOffersExportAfterCopy();
    void eventsExportIsTheTablesRows();
    void currentExportIsTheListedCopies();
    void historyExportAddsUpToTheTabsTotals();
    void usageExportIsTheChartsSteps();
    void aLongExportCanBeCancelled();
    void aFailedWriteSaysWhyAndLeavesNoFile();
    void aTabClosedDuringTheWriteLeavesNoFile();
};

void ExportTest::theFileMenuOffersExportAfterCopy() {
    TabsHarness harness;
    recordTrickyEvents(harness);
    MainWindow window(*harness.browser, *harness.store, harness.environment());
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    QAction *exportAction = window.exportAction();
    QCOMPARE(exportAction->text(), u8("Export…"));
    QCOMPARE(exportAction->shortcut(), QKeySequence(u8("Ctrl+E")));
    const QList<QAction *> items = window.menuBar()->actions().front()->menu()->actions();
    QCOMPARE(items.indexOf(exportAction), items.indexOf(window.copyAction()) + 1);

    // Enabled like Print and Copy: in the window the commands belong to.
    QVERIFY(exportAction->isEnabled());
    window.setCommandWindow(false);
    QVERIFY(!exportAction->isEnabled());
    QVERIFY(!window.copyAction()->isEnabled());
    window.setCommandWindow(true);
    QVERIFY(exportAction->isEnabled());

    // The dialog names the file after the visible tab, in the folder used last.
    window.tabs()->setCurrentIndex(1);
    TempDir dir;
    auto *events = qobject_cast<EventsView *>(window.tabs()->currentWidget());
    QVERIFY(exportThroughDialog(
        *events, [exportAction] { exportAction->trigger(); }, dir.path(u8("first.csv"))));
    QCOMPARE(lastExportFolder(), QDir(dir.root()).absolutePath());
    exportAction->trigger();
    QFileDialog *dialog = openDialog(*events);
    QVERIFY(dialog);
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    QCOMPARE(dialog->selectedFiles().value(0), QDir(dir.root()).filePath(u8("Corvane Events.csv")));
    dialog->reject();
}

void ExportTest::eventsExportIsTheTablesRows() {
    TabsHarness harness;
    recordTrickyEvents(harness);
    EventsView view(*harness.store, harness.environment());
    TempDir dir;
    const QString path = dir.path(u8("events.csv"));
    QVERIFY(exportThroughDialog(
        view, [&view] { view.printCopyActions()->exportTable(); }, path));

    QStringList header;
    for (int column = 0; column < EventsTableModel::ColumnCount; ++column)
        header << view.model()->headerData(column, Qt::Horizontal).toString();
    // Newest first, as the table lists them; the times to the second, in New York's offset of
    // that day.
    const Rows expected{
        header,
        {u8("A-100"), u8("Zoë’s Mac"), u8("bob\r\nsmith"), u8("2025-03-02T08:00:00-05:00"),
         QString()},
        {u8("A-100"), u8(" lab2 "), u8("carol"), u8("2025-03-01T11:30:00-05:00"),
         u8("2025-03-01T12:03:20-05:00")},
        {u8("A-100"), u8(" lab2 "), u8("carol"), u8("2025-03-01T09:31:00-05:00"),
         u8("2025-03-01T09:47:41-05:00")},
        {u8("=1+2"), u8("lab,1"), u8("ann \"the\" admin"), u8("2025-03-01T09:30:05-05:00"),
         u8("2025-03-01T10:30:06-05:00")},
        {u8("B-7"), QChar(0xFEFF) + u8("pc"), u8("  dan"), u8("2025-02-20T23:59:59-05:00"),
         QString()},
    };
    const Rows rows = readBack(path);
    QCOMPARE(rows, expected);
    // The same rows, in the same order, as the table shows.
    for (int row = 0; row < view.model()->rowCount(); ++row)
        for (int column : {int(EventsTableModel::Serial), int(EventsTableModel::Machine),
                           int(EventsTableModel::User)})
            QCOMPARE(rows.value(row + 1).value(column),
                     view.model()->index(row, column).data().toString());
}

void ExportTest::currentExportIsTheListedCopies() {
    TabsHarness harness;
    CurrentView view(*harness.browser, harness.environment());
    harness.browser->startBrowsing();
    harness.deliverState(BrowserState::Kind::Ready);
    harness.deliver({u8("123 (ann on Studio)"), u8("9,5 (bob \"b\" on Lab)")});
    QCOMPARE(harness.browser->licenses().size(), std::size_t{2});

    TempDir dir;
    const QString path = dir.path(u8("current.csv"));
    QVERIFY(exportThroughDialog(
        view, [&view] { view.printCopyActions()->exportTable(); }, path));
    Rows expected{{u8("Serial"), u8("Name"), u8("First Seen")}};
    for (const DiscoveredLicense &license : harness.browser->licenses())
        expected << QStringList{license.serialNumber, license.displayName,
                                u8("2025-03-02T14:05:00-05:00")};
    QCOMPARE(readBack(path), expected);
    // The first line of the copied text is the header the file has.
    QCOMPARE(view.copyText().section(u'\n', 0, 0).split(u'\t'), expected.front());
}

void ExportTest::historyExportAddsUpToTheTabsTotals() {
    TabsHarness harness;
    recordTrickyEvents(harness);
    HistoryView view(*harness.browser, *harness.store, harness.environment());
    view.resize(520, 380);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.viewModel().setSelectedSerial(u8("A-100"));
    view.redraw();

    TempDir dir;
    const QString path = dir.path(u8("history.csv"));
    QVERIFY(exportThroughDialog(
        view, [&view] { view.printCopyActions()->exportTable(); }, path));
    const Rows rows = readBack(path);
    QCOMPARE(rows.value(0),
             QStringList({u8("User"), u8("Machine"), u8("Sessions"), u8("Total Time")}));

    // The tab's rows, in its order: the open session runs up to the clock's now.
    const std::vector<UsageRow> shown = view.viewModel().usageRows();
    QCOMPARE(rows.size(), qsizetype(shown.size()) + 1);
    QCOMPARE(rows.value(1),
             QStringList({u8("bob\r\nsmith"), u8("Zoë’s Mac"), u8("1"), u8("21900")}));
    QCOMPARE(rows.value(2), QStringList({u8("carol"), u8(" lab2 "), u8("2"), u8("3001")}));
    std::int64_t exportedTotal = 0;
    double tabTotal = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const QStringList &row = rows.value(qsizetype(i) + 1);
        QCOMPARE(row.value(0), shown[i].user);
        QCOMPARE(row.value(1), shown[i].machine);
        QCOMPARE(row.value(2), QString::number(shown[i].sessions));
        const std::int64_t seconds = row.value(3).toLongLong();
        // Read back, the seconds show as the tab's Total Time does.
        QString text = shown[i].totalTimeText();
        text.remove(u'+');
        QCOMPARE(durationText(double(seconds)), text);
        exportedTotal += seconds;
        tabTotal += std::trunc(shown[i].totalSeconds);
    }
    QCOMPARE(exportedTotal, std::int64_t(tabTotal));
    QCOMPARE(exportedTotal, std::int64_t(21900 + 3001));
}

void ExportTest::usageExportIsTheChartsSteps() {
    TabsHarness harness;
    recordTrickyEvents(harness);
    UsageView view(*harness.browser, *harness.store, harness.environment());
    view.setTimeUnit(UsageTimeUnit::days);

    TempDir dir;
    const QString path = dir.path(u8("usage.csv"));
    QVERIFY(exportThroughDialog(
        view, [&view] { view.printCopyActions()->exportTable(); }, path));

    Rows expected{{u8("Serial"), u8("Instant"), u8("Count")}};
    const std::shared_ptr<const UsageChartSet> charts = view.currentCharts();
    for (const ChartSeries &chart : charts->charts)
        for (const ChartStep &step : chart.steps)
            expected << QStringList{chart.serial, iso(step.time), QString::number(step.count)};
    const Rows rows = readBack(path);
    QCOMPARE(rows, expected);
    // Serials in the charts' order; A-100's open run ends at the clock's now.
    QCOMPARE(rows.value(1).value(0), u8("=1+2"));
    QCOMPARE(rows.value(1).value(1), u8("2025-03-01T09:30:05-05:00"));
    QVERIFY(rows.contains(QStringList({u8("A-100"), u8("2025-03-02T14:05:00-05:00"), u8("1")})));
}

void ExportTest::aLongExportCanBeCancelled() {
    TabsHarness harness;
    recordTrickyEvents(harness);
    QWidget owner;
    TempDir dir;
    const QString path = dir.path(u8("events.csv"));
    // One row taken per turn of the event loop, progress shown from the first.
    const CsvExportPace pace{.rowsPerStep = 1, .progressDelay = std::chrono::milliseconds(0)};
    QPointer<CsvExportJob> job =
        CsvExportJob::start(events::exportTable(harness.store->events()), path,
                            harness.environment().calendar, &owner, pace);
    QVERIFY(job);
    QSignalSpy finished(job.data(), &CsvExportJob::finished);
    // Shown at once, while the rows are still being taken.
    QVERIFY(job->progressDialog() && job->progressDialog()->isVisible());
    auto *cancel = job->progressDialog()->findChild<QPushButton *>();
    QVERIFY(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
    QVERIFY(finished.count() == 1 || finished.wait(10000));
    QCOMPARE(finished.front().front().toBool(), false);
    QTRY_VERIFY(!job);
    QVERIFY(filesIn(dir).isEmpty());
}

void ExportTest::aFailedWriteSaysWhyAndLeavesNoFile() {
    TabsHarness harness;
    recordTrickyEvents(harness);
    EventsView view(*harness.store, harness.environment());
    TempDir dir;
    const QString path = dir.path(u8("events.csv"));
    bool written = true;
    {
        // Less than the header and one row: the disk is full before the file is complete.
        const FileSizeLimit limit(64);
        written = exportThroughDialog(
            view, [&view] { view.printCopyActions()->exportTable(); }, path);
    }
    QVERIFY(!written);
    QVERIFY(filesIn(dir).isEmpty());
    QMessageBox *message = nullptr;
    QTRY_VERIFY((message = view.findChild<QMessageBox *>()) != nullptr && message->isVisible());
    QVERIFY(message->text().contains(u8("events.csv")));
    QVERIFY(!message->informativeText().isEmpty());
    // It waits for no answer: the window goes on.
    QVERIFY(message->windowModality() != Qt::ApplicationModal);
    message->accept();
}

void ExportTest::aTabClosedDuringTheWriteLeavesNoFile() {
    TempDir dir;
    const QString path = dir.path(u8("big.csv"));
    auto owner = std::make_unique<QWidget>();
    // A million rows; the writer holds at row 1000 until the tab is going away, so the tab
    // surely goes while the file is being written.
    auto closing = std::make_shared<std::atomic<bool>>(false);
    ExportTable table;
    table.header = {u8("Name")};
    table.rowCount = 1000000;
    table.write = [closing](qsizetype row, CsvRecords &records) {
        if (row == 1000) {
            const QDeadlineTimer patience(30000);
            while (!*closing && !patience.hasExpired())
                QThread::msleep(1);
        }
        records.text(QString::number(row));
        records.endRecord();
    };
    QPointer<CsvExportJob> job = CsvExportJob::start(
        std::move(table), path, CalendarContext(icu::Locale("en_US"), u8("America/New_York")),
        owner.get());
    QVERIFY(job);
    QSignalSpy finished(job.data(), &CsvExportJob::finished);
    *closing = true;
    owner.reset();
    QVERIFY(!job);
    QCOMPARE(finished.count(), 0);
    QVERIFY(filesIn(dir).isEmpty());
}

QTEST_MAIN(ExportTest)
#include "export_test.moc"
