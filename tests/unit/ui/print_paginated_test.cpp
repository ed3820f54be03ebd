#include "print_test_support.h"
#include "ui/print/Printing.h"

#include <QApplication>
#include <QDir>
#include <QPrintDialog>
#include <QTimer>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::print_test;

namespace {

// Restores the working folder and HOME, where the print dialog proposes its PDF file.
class InFolder {
public:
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
    const InFolder folder(dir.root());
    RecordingTable recorder;
    const auto document = makeTableDocument(recorder.table(50, eventColumns()), pinnedCalendar());

    bool sawDialog = false;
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

} // namespace
