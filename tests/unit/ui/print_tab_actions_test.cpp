// The actions every tab hands the "Print…" and "Copy" commands: they print and copy the tab
// as it is when they run; a tab that copies a picture copies it its own way, the others copy
// their text.
#include "ui/print/TabPrintCopy.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

struct TextTab {
    void print() { ++prints; }
    QString copyText() const { return text; }

    int prints = 0;
    QString text;
};

struct PictureTab : TextTab {
    void copy() { ++copies; }

    int copies = 0;
};

TEST(TabPrintCopyActions, PrintAndCopyTheTabAsItIsWhenTheyRun) {
    TextTab tab;
    const PrintCopyActions actions = tabPrintCopyActions(tab, QStringLiteral("License Events"));
    EXPECT_EQ(actions.title, QStringLiteral("License Events"));

    tab.text = QStringLiteral("Serial#\tMachine\n1\tLab");
    actions.copy();
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), QStringLiteral("Serial#\tMachine\n1\tLab"));
    EXPECT_EQ(tab.prints, 0);

    actions.print();
    EXPECT_EQ(tab.prints, 1);
}

TEST(TabPrintCopyActions, ATabWithACopyOfItsOwnCopiesThatAndNotItsText) {
    copyTextToPasteboard(QStringLiteral("earlier text"));
    PictureTab tab;
    tab.text = QStringLiteral("not copied");
    const PrintCopyActions actions =
        tabPrintCopyActions(tab, QStringLiteral("Concurrent Corvane Users"));

    actions.copy();
    EXPECT_EQ(tab.copies, 1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("earlier text"));
    actions.print();
    EXPECT_EQ(tab.prints, 1);
    EXPECT_EQ(tab.copies, 1);
}

} // namespace
