#include "ui/print/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace corvane {

// setText/setImage replace whatever the clipboard held, so nothing of an earlier copy stays.
void copyTextToPasteboard(const QString &text) {
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void copyImageToPasteboard(const QImage &image) {
    QGuiApplication::clipboard()->setImage(image, QClipboard::Clipboard);
}

} // namespace corvane
