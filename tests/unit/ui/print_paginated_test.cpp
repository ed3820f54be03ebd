/*
 * Drives printPaginated through its modal print dialog, cancelled in one test and accepted in the
 * other. Each test moves into a temporary folder, queues a zero timer and then makes the blocking
 * call; the timer fires inside the dialog's event loop, finds the dialog as the active modal
 * widget and answers it. The checks after the call look at what is left in the folder, and at the
 * rows asked for or the paper used.
 */
#include "print_test_support.h"
#include "ui/print/Printing.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>
#include <gtest/gtest.h>
#include <string>

using namespace corvane;
using namespace corvane::print_test;

namespace {

// Restores the working folder and HOME, where the print dialog proposes its PDF file.
class InFolder {
public:
    // The initialisers save the old folder and HOME before the body changes them, so that the
    // destructor can put both back.
    explicit InFolder(const QString &path)
        : m_cwd(QDir::currentPath())
        , m_home(qgetenv("HOME")) {
        qputenv("HOME", path.toLocal8Bit());
        QDir::setCurrent(path);
    }
    ~InFolder() {
        QDir::setCurrent(m_cwd);
        qputenv("HOME", m_home);
    }
    InFolder(const InFolder &) = delete;
    InFolder &operator=(const InFolder &) = delete;

private:
    QString m_cwd;
    QByteArray m_home;
};

TEST(PrintPaginated, CancellingThePrintDialogLeavesNoTrace) {
    TempDir dir;
    // Declared after dir, so it is destroyed first: the process leaves the temporary folder before
    // dir goes away.
    const InFolder folder(dir.root());
    RecordingTable recorder;
    const auto document = makeTableDocument(recorder.table(50, eventColumns()), pinnedCalendar());

    bool sawDialog = false;
    // Must be queued before printPaginated, which returns only once the dialog is closed. Without
    // a waiting timer nothing would answer the dialog.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
        sawDialog = dialog != nullptr;
        if (dialog)
            dialog->reject();
    });
    printPaginated(QStringLiteral("License Events"), *document, nullptr);

    EXPECT_TRUE(sawDialog);
    EXPECT_TRUE(recorder.asked.empty());
    EXPECT_TRUE(QDir(dir.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

struct PaperCase {
    const char *locale;
    QPageSize::PageSizeId paper;
    QByteArray mediaBox; // of every page of the PDF file written
};

class PrintPaginatedPaper : public ::testing::TestWithParam<PaperCase> {};

// Without a printer of its own the dialog offers a PDF file on the locale's paper, and that
// is the paper printed on.
TEST_P(PrintPaginatedPaper, TheDialogOffersTheLocalesPaper) {
    TempDir dir;
    const InFolder folder(dir.root());
    RecordingTable recorder;
    const auto document = makeTableDocument(recorder.table(5, eventColumns()), pinnedCalendar());

    // Stays Custom when no dialog appears, which is neither Letter nor A4 and so fails the check
    // below.
    QPageSize::PageSizeId offered = QPageSize::Custom;
    QTimer::singleShot(0, [&] {
        if (auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget())) {
            offered = dialog->printer()->pageLayout().pageSize().id();
            // Off screen the dialog proposes a folder rather than a file: name one.
            if (auto *file = dialog->findChild<QLineEdit *>(QStringLiteral("filename")))
                file->setText(dir.path(QStringLiteral("printout.pdf")));
            dialog->accept();
        }
    });
    printPaginated(QStringLiteral("License Events"), *document, nullptr,
                   icu::Locale(GetParam().locale));

    EXPECT_EQ(offered, GetParam().paper);
    const QStringList files = QDir(dir.root()).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << files.join(u' ').toStdString();
    QFile pdf(dir.path(files.front()));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // The page size stands in the file as plain text, in points: Letter is 8.5 by 11 inches, so
    // 612 by 792 at 72 points an inch.
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.contains(GetParam().mediaBox)) << bytes.left(2000).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Locales, PrintPaginatedPaper,
                         ::testing::Values(PaperCase{"en_US", QPageSize::Letter,
                                                     "/MediaBox [0 0 612.000000 792.000000]"},
                                           PaperCase{"de_DE", QPageSize::A4,
                                                     "/MediaBox [0 0 595.000000 842.000000]"}),
                         [](const auto &param) { return std::string(param.param.locale); });

} // namespace
