#pragma once

#include <QImage>
#include <QString>

namespace corvane {

// Replaces the clipboard's contents with one plain-text item.
void copyTextToPasteboard(const QString &text);
// Replaces the clipboard's contents with one image item.
void copyImageToPasteboard(const QImage &image);

} // namespace corvane
