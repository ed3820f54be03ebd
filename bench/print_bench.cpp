// Printing the events log to PDF: time per row count and the peak resident memory over the
// idle program's, which must not grow with the number of rows or pages.
#include "platform/icu/CalendarContext.h"
#include "ui/print/Printing.h"
#include "ui/print/TableDocument.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPrinter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

using namespace corvane;

namespace {

// The kernel keeps this figure as a high-water mark for the whole process, so it never falls: a
// reading taken after one benchmark still includes the peaks of those run before it.
double peakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // ru_maxrss is in kilobytes
}

// Set once in main, after the application object exists and before any benchmark runs; growth_MB
// is measured against it.
double g_idlePeak = 0;

// Keeps the last two digits and pads with a zero, so 7 gives "07" and 123 gives "23".
QString twoDigits(qsizetype n) {
    return QString::number(n % 100).rightJustified(2, u'0');
}

// Rows like the events log's: serial, machine, user, start, stop; every tenth still open.
PrintTable eventsTable(qsizetype rows, bool wrapMachine) {
    PrintTable table;
    table.header = {QStringLiteral("License Events"), QString(), 1740837900};
    // The third value is the single-line flag, hence the negation: wrapMachine turns it off for
    // Machine alone.
    table.columns = {
        {QStringLiteral("Serial#"), 60, true, true},
        {QStringLiteral("Machine"), 130, !wrapMachine, false},
        {QStringLiteral("User"), 100, true, false},
        {QStringLiteral("Start"), 105, true, true},
        {QStringLiteral("Stop"), 105, true, true},
    };
    table.fontSize = 10;
    table.rowCount = rows;
    // Cells are computed from the row index alone and nothing is captured, so the table itself
    // holds no row data however large rowCount is.
    table.row = [](qsizetype row) {
        // Row 41359 gives month 41359 / 40000 % 12 + 1 = 2, day 31 % 28 + 1 = 4, hour 689 % 24 =
        // 17 and minute 19, so "02/04, 17:19". Days stay within 1 to 28, which every month has.
        const QString start =
            QStringLiteral("%1/%2, %3:%4")
                .arg(twoDigits(row / 40000 % 12 + 1), twoDigits(row / 1300 % 28 + 1),
                     twoDigits(row / 60 % 24), twoDigits(row % 60));
        return std::vector<PrintCell>{
            {QString::number(100 + row % 37)},
            {QStringLiteral("workstation-%1.studio.example.lan").arg(row % 211)},
            {QStringLiteral("user%1").arg(row % 53)},
            {start},
            row % 10 == 0 ? PrintCell{QStringLiteral("open"), true} : PrintCell{start},
        };
    };
    return table;
}

// Building the table, printing it and reading the file size are all timed. Each iteration writes
// to the same path in the temporary directory, which is removed on return.
void printToPdf(benchmark::State &state, bool wrapMachine) {
    const qsizetype rows = state.range(0);
    QTemporaryDir dir;
    int pages = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        const auto document = makeTableDocument(eventsTable(rows, wrapMachine));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(QStringLiteral("events.pdf")));
        printer.setPageSize(QPageSize(QPageSize::Letter));
        // Reset for each iteration, so the counter reports the pages of one print and not a
        // running sum.
        pages = 0;
        const bool printed =
            printDocument(printer, QStringLiteral("License Events"), *document, [&pages](int, int) {
                ++pages;
                return true;
            });
        if (!printed)
            state.SkipWithError("nothing printed");
        bytes = QFileInfo(dir.filePath(QStringLiteral("events.pdf"))).size();
    }
    state.counters["pages"] = pages;
    state.counters["pdf_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    state.counters["idle_peak_MB"] = g_idlePeak;
    state.counters["peak_MB"] = peakResidentMegabytes();
    state.counters["growth_MB"] = peakResidentMegabytes() - g_idlePeak;
    state.SetItemsProcessed(state.iterations() * rows);
}

void BM_PrintEventsSingleLine(benchmark::State &state) {
    printToPdf(state, false);
}
void BM_PrintEventsWrappingMachine(benchmark::State &state) {
    printToPdf(state, true);
}

// Measuring every row of a wrapping table, which happens once before the first page.
void BM_MeasureWrappingRows(benchmark::State &state) {
    // A new document for each iteration keeps heights measured in an earlier one from being
    // reused.
    for (auto _ : state) {
        const auto document = makeTableDocument(eventsTable(state.range(0), true));
        benchmark::DoNotOptimize(document->heightForWidth(kPrintableWidth));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Ascending row counts: the peak after each shows whether memory grows with the count.
BENCHMARK(BM_PrintEventsSingleLine)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
// These run after the single-line cases, so their peak starts from whatever those reached.
BENCHMARK(BM_PrintEventsWrappingMachine)
    ->Arg(1'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_MeasureWrappingRows)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv) {
    // Must precede the QGuiApplication constructor, which picks the platform plugin. Offscreen
    // needs no display; a value already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Taken after Qt has started, so its own start-up memory is not counted as growth.
    g_idlePeak = peakResidentMegabytes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
