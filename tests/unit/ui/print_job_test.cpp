// A print job reaches its destination, a printer or a PDF file, only once every page is
// painted: a job cancelled half-way prints nothing and leaves nothing behind.
#include "print_test_support.h"
#include "ui/print/PrintDestination.h"
#include "ui/print/PrinterJobOptions.h"
#include "ui/print/Printing.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

using namespace corvane;
using namespace corvane::print_test;

namespace {

// Points TMPDIR, where jobs are staged, at a folder of the test's own.
class StagingFolder {
public:
    // m_dir is declared before m_saved and so is created while TMPDIR still has its old value;
    // only then does the variable point to the new folder.
    StagingFolder()
        : m_saved(qgetenv("TMPDIR")) {
        qputenv("TMPDIR", QFile::encodeName(m_dir.root()));
    }
    // Runs before the members are destroyed, so TMPDIR no longer names the folder by the time
    // m_dir goes.
    ~StagingFolder() { qputenv("TMPDIR", m_saved); }
    // A copy would set TMPDIR back a second time, at a moment of its own.
    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;

    QStringList files() const {
        // Hidden entries are listed too, so a leftover whose name starts with a dot can't go
        // unnoticed.
        return QDir(m_dir.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

private:
    TempDir m_dir;
    QByteArray m_saved;
};

unsigned modeOf(const QString &path) {
    struct stat status {};
    // The mask drops the file type and keeps the permission bits: 0100600 becomes 0600. A failed
    // call gives 01000, which equals none of the modes the tests expect, so a file that isn't
    // there can't pass.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777
                                                                     : 01000;
}

// A printer's queue as the test sees it: what reached it, and when.
class FakeQueue final : public PrintDestination {
public:
    explicit FakeQueue(std::vector<std::string> &log)
        : m_log(log) {}

    // Reads the page count and the mode first and removes the file last, as a destination that has
    // taken the job over. The check for an empty staging folder after a complete job counts on
    // that removal.
    bool deliver(const QString &stagedPdf) override {
        m_log.push_back("delivered");
        pages = pdfPageCount(stagedPdf);
        mode = modeOf(stagedPdf);
        QFile::remove(stagedPdf);
        return true;
    }

    // Stays -1 unless deliver() runs, which is how the cancelled jobs show that nothing arrived.
    int pages = -1;
    unsigned mode = 0;

private:
    // Shared with the fixture, so that deliveries and painted pages end up in one sequence. The
    // vector has to outlive the queue.
    std::vector<std::string> &m_log;
};

// A printer set up as printDocument() sets it up; the file name plays no part.
std::unique_ptr<QPrinter> jobSettings() {
    TempDir unused;
    auto printer = pdfPrinter(unused.path(QStringLiteral("unused.pdf")), QPageSize::Letter);
    // These tests call printPages() directly, past the step that would set the margins and the
    // name of the job, so both are set here.
    printer->setPageMargins(QMarginsF(36, 36, 36, 36), QPageLayout::Point);
    printer->setDocName(QStringLiteral("License Events"));
    return printer;
}

class PrintJob : public ::testing::Test {
protected:
    // Prints a long table to the fake queue; the progress callback cancels at `cancelAt`.
    bool print(int cancelAt) {
        const auto document =
            makeTableDocument(recorder.table(400, eventColumns()), pinnedCalendar());
        const auto settings = jobSettings();
        return printPages(
            *settings, *document,
            [&](int page, int pageCount) {
                // Pages go to the same log as the delivery, which lets a test compare the order of
                // the two and not just their number.
                log.push_back("page " + std::to_string(page));
                pageCounts.push_back(pageCount);
                // Set before the answer, so rows requested after this call are recorded under this
                // page, even one that cancels.
                recorder.page = page;
                return page != cancelAt;
            },
            queue);
    }

    // Comes first so that TMPDIR already points to the test's folder when a job starts.
    StagingFolder staging;
    RecordingTable recorder;
    std::vector<std::string> log;
    std::vector<int> pageCounts;
    // Keeps a reference to log, so it has to be declared after it: members are made in order and
    // destroyed in reverse.
    FakeQueue queue{log};
};

TEST_F(PrintJob, ACompleteJobReachesThePrinterOnceAfterItsLastPage) {
    ASSERT_TRUE(print(-1));
    ASSERT_FALSE(pageCounts.empty());
    const int pages = pageCounts.front();
    // With a single page, a delivery made too early, after the first page, could not be told from
    // a correct one.
    ASSERT_GT(pages, 3);
    std::vector<std::string> expected;
    for (int page = 0; page < pages; ++page)
        expected.push_back("page " + std::to_string(page));
    expected.push_back("delivered");
    // Comparing the whole log fails on a delivery between pages, a second delivery, and a page
    // left out or painted twice.
    EXPECT_EQ(log, expected);
    // Every page is in the one file handed over, which nobody else could read meanwhile.
    EXPECT_EQ(queue.pages, pages);
    // Read and write for the owner alone, as seen at the moment of delivery.
    EXPECT_EQ(queue.mode, 0600u);
    EXPECT_TRUE(staging.files().isEmpty()) << staging.files().join(u' ').toStdString();
}

class CancelledPrintJob : public PrintJob, public ::testing::WithParamInterface<int> {};

// The parameter has to be below the table's page count, because a page that is never reached can't
// cancel the job and print() would then return true.
TEST_P(CancelledPrintJob, ReachesNoPrinterAndLeavesNoFile) {
    const int cancelAt = GetParam();
    EXPECT_FALSE(print(cancelAt));
    EXPECT_EQ(std::count(log.begin(), log.end(), "delivered"), 0);
    // The log ends with the page that cancelled: cancelling at page 3 leaves the four entries for
    // pages 0 to 3 and nothing after them.
    EXPECT_EQ(log.size(), static_cast<std::size_t>(cancelAt + 1));
    EXPECT_EQ(queue.pages, -1);
    EXPECT_TRUE(staging.files().isEmpty()) << staging.files().join(u' ').toStdString();
    for (const auto &[page, row] : recorder.asked)
        EXPECT_LT(page, cancelAt);
}

// At the first page, between pages, and at the last one.
INSTANTIATE_TEST_SUITE_P(Pages, CancelledPrintJob, ::testing::Values(0, 1, 3, 7));

class PdfFileJob : public ::testing::Test {
protected:
    // Goes through printDocument() with a printer that writes to a file, so it covers the way from
    // staging to the final path, which the fake queue leaves out.
    bool print(const QString &path, int cancelAt = -1) {
        RecordingTable recorder;
        const auto document =
            makeTableDocument(recorder.table(400, eventColumns()), pinnedCalendar());
        const auto printer = pdfPrinter(path, QPageSize::A4);
        return printDocument(*printer, QStringLiteral("License Events"), *document,
                             [cancelAt](int page, int) { return page != cancelAt; });
    }

    TempDir dir; // made before the staging folder, so not inside it
    StagingFolder staging;
};

TEST_F(PdfFileJob, CancellingKeepsTheFileThatWasThere) {
    const QString path = dir.path(QStringLiteral("report.pdf"));
    QFile earlier(path);
    // Puts known bytes at the target before the job, so that a file truncated or replaced by the
    // cancelled job is noticed.
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("an earlier report");
    earlier.close();

    // Cancels at the third page, when two pages have already been painted.
    EXPECT_FALSE(print(path, 2));
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("an earlier report"));
    // Hidden files count as well: a partial file left next to the target would show up here.
    EXPECT_EQ(QDir(dir.root()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("report.pdf")});
    EXPECT_TRUE(staging.files().isEmpty());
}

TEST_F(PdfFileJob, ACompleteJobReplacesTheFileWithAnOrdinaryFile) {
    const QString path = dir.path(QStringLiteral("report.pdf"));
    // The mode of a new file depends on the process's umask, so it is fixed for the test: 0666
    // without 022 is 0644. The old mask is restored before the first assertion, which could leave
    // the function early.
    const mode_t previous = ::umask(022);
    const bool printed = print(path);
    ::umask(previous);
    ASSERT_TRUE(printed);
    EXPECT_GT(pdfPageCount(path), 3);
    // Made like any new file of the user's, not private like the staging file.
    EXPECT_EQ(modeOf(path), 0644u);
    EXPECT_EQ(QDir(dir.root()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("report.pdf")});
    EXPECT_TRUE(staging.files().isEmpty());
}

struct OptionsCase {
    const char *label;
    PrinterSettings settings;
    // Compared as a list, so the order of the options matters as well as their values.
    std::vector<std::pair<QByteArray, QByteArray>> expected;
};

class PrinterOptions : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(PrinterOptions, TellThePrinterWhatTheDialogChose) {
    EXPECT_EQ(printerJobOptions(GetParam().settings), GetParam().expected);
}

// Sets only the paper. The other fields keep their defaults, which the first case below shows to
// mean one copy, printed on one side, with no colour option.
PrinterSettings settings(const char *paper) {
    PrinterSettings s;
    s.paper = QString::fromLatin1(paper);
    return s;
}

// Takes the settings by value and returns the changed copy, so a case can alter single fields
// inside the table's expression.
PrinterSettings with(PrinterSettings s, const std::function<void(PrinterSettings &)> &change) {
    change(s);
    return s;
}

// Each case lists the complete result, so an option that should be left out is checked too: a
// single copy has neither "copies" nor "Collate", and colour printing has no "print-color-mode".
INSTANTIATE_TEST_SUITE_P(
    Settings, PrinterOptions,
    ::testing::Values(
        OptionsCase{
            "OneLetterCopy", settings("Letter"), {{"media", "Letter"}, {"sides", "one-sided"}}},
        OptionsCase{
            "CollatedCopies",
            with(settings("A4"), [](PrinterSettings &s) { s.copies = 3; }),
            {{"media", "A4"}, {"copies", "3"}, {"Collate", "True"}, {"sides", "one-sided"}}},
        OptionsCase{"UncollatedCopies",
                    with(settings("A4"),
                         [](PrinterSettings &s) {
                             // Two copies with collating off give "copies" alone; "Collate" is
                             // left out instead of being sent as false.
                             s.copies = 2;
                             s.collate = false;
                         }),
                    {{"media", "A4"}, {"copies", "2"}, {"sides", "one-sided"}}},
        OptionsCase{
            "TwoSidedAsTheBookTurns",
            with(settings("A4"), [](PrinterSettings &s) { s.duplex = QPrinter::DuplexAuto; }),
            {{"media", "A4"}, {"sides", "two-sided-long-edge"}}},
        OptionsCase{
            "TwoSidedShortEdge",
            with(settings("A4"), [](PrinterSettings &s) { s.duplex = QPrinter::DuplexShortSide; }),
            {{"media", "A4"}, {"sides", "two-sided-short-edge"}}},
        OptionsCase{
            "Grey",
            with(settings("Letter"), [](PrinterSettings &s) { s.colorMode = QPrinter::GrayScale; }),
            {{"media", "Letter"}, {"sides", "one-sided"}, {"print-color-mode", "monochrome"}}},
        OptionsCase{"TheDialogsOptionsLast",
                    with(settings("Letter"),
                         [](PrinterSettings &s) {
                             // The list alternates names and values. Five entries make two pairs,
                             // and the last one, which has no value, is dropped. The pairs follow
                             // the options derived from the other settings.
                             s.dialogOptions = {QStringLiteral("job-priority"),
                                                QStringLiteral("70"), QStringLiteral("number-up"),
                                                QStringLiteral("2"), QStringLiteral("unpaired")};
                         }),
                    {{"media", "Letter"},
                     {"sides", "one-sided"},
                     {"job-priority", "70"},
                     {"number-up", "2"}}}),
    [](const auto &param) { return std::string(param.param.label); });

} // namespace
