/*
 * Checks that each copy to the clipboard replaces what was there, whether text or picture. The
 * tests share the application's one clipboard, but each makes its own copies before reading, so
 * their order does not matter.
 */
#include "ui/print/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

TEST(Clipboard, CopyingTwiceLeavesOnlyTheSecondText) {
    copyTextToPasteboard(QStringLiteral("Serial\tName\tFirst Seen\n101\tStudio\t10:00"));
    copyTextToPasteboard(QStringLiteral("Serial#\tMachine\tUser\tStart\tStop"));
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), QStringLiteral("Serial#\tMachine\tUser\tStart\tStop"));
    EXPECT_FALSE(data->hasImage());
}

TEST(Clipboard, TextReplacesAPictureAndAPictureReplacesText) {
    QImage picture(720, 40, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialized pixels, so it is filled before use.
    picture.fill(Qt::white);
    copyImageToPasteboard(picture);
    copyTextToPasteboard(QStringLiteral("User\tMachine\tSessions\tTotal Time"));
    const QMimeData *text = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(text->hasImage());
    EXPECT_EQ(text->text(), QStringLiteral("User\tMachine\tSessions\tTotal Time"));

    copyImageToPasteboard(picture);
    // Fetched anew after the copy, because the earlier pointer belongs to the replaced contents
    // and may no longer be valid.
    const QMimeData *image = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->hasImage());
    EXPECT_FALSE(image->hasText());
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(720, 40));
}

} // namespace
