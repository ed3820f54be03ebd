#pragma once

#include "ui/print/PrintableDocument.h"

#include <QImage>
#include <QString>
#include <functional>

class QPrinter;
class QWidget;

namespace corvane {

// The width every printout is laid out at, in points.
inline constexpr qreal kPrintableWidth = 540;
// The page margins on every side, in points.
inline constexpr qreal kPrintMargin = 36;

// Asks for a printer (a print dialog, which also offers a PDF file), then prints the content
// page by page with a progress dialog. Cancelling at either dialog leaves no trace.
void printPaginated(const QString &title, const PrintableDocument &content, QWidget *parent);

// Prints into a configured printer (portrait, 36-point margins, the content laid out at
// kPrintableWidth and scaled down to fit the page width, never clipped, pages top to bottom,
// each ending between rows). Only the printer's page range is printed when it has one.
// `progress` is told each page before it is painted (`page` counts from 0 among the
// `pageCount` pages printed) and may return false to cancel; a cancelled PDF file is removed.
// Returns false when nothing was printed.
bool printDocument(QPrinter &printer, const QString &title, const PrintableDocument &content,
                   const std::function<bool(int page, int pageCount)> &progress = {});

// The content painted on white, `width` points wide, at least one point high.
QImage renderImage(const PrintableDocument &content, qreal width);

} // namespace corvane
