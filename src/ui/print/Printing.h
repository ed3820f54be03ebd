#pragma once

#include "ui/print/PrintDestination.h"
#include "ui/print/PrintableDocument.h"

#include <QImage>
#include <QPainter>
#include <QString>
#include <functional>
#include <unicode/locid.h>

class QPrinter;
class QWidget;

namespace corvane {

// The width every printout is laid out at, in points.
inline constexpr qreal kPrintableWidth = 540;
// The page margins on every side, in points.
inline constexpr qreal kPrintMargin = 36;

// Asks for a printer (a print dialog, which also offers a PDF file, on the locale's paper
// unless the printer has its own), then prints the content page by page with a progress
// dialog. Cancelling at either dialog leaves no trace.
void printPaginated(const QString &title, const PrintableDocument &content, QWidget *parent,
                    const icu::Locale &locale = icu::Locale::getDefault());

// Prints into a configured printer (portrait, 36-point margins, the content laid out at
// kPrintableWidth and scaled down to fit the page width, never clipped, pages top to bottom,
// each ending between rows). Only the printer's page range is printed when it has one.
// `progress` is told each page before it is painted (`page` counts from 0 among the
// `pageCount` pages printed) and may return false to cancel. The job reaches the PDF file or
// the printer only once every page is painted, so a cancelled job prints nothing and leaves
// no file. Returns false when nothing was printed.
bool printDocument(QPrinter &printer, const QString &title, const PrintableDocument &content,
                   const std::function<bool(int page, int pageCount)> &progress = {});

// What printDocument() does once it knows the destination: paints the pages `settings` lays
// out (its paper, margins, resolution and page range) into a staging PDF and hands that to
// `destination` only when the last page is done. Cancelled or failed, nothing is handed over
// and the staging file is removed.
bool printPages(const QPrinter &settings, const PrintableDocument &content,
                const std::function<bool(int page, int pageCount)> &progress,
                PrintDestination &destination);

// The content painted on white, `width` points wide, at least one point high.
QImage renderImage(const PrintableDocument &content, qreal width);

// The pixels per point renderImage() paints content of this size (in points) at.
qreal imageScale(qreal width, qreal height);
// A white image of `pixels` at `scale` pixels per point, as renderImage() paints into: a
// painter on it works in points. Null when it is too large to allocate.
QImage whiteImage(QSize pixels, qreal scale);
// What renderImage() paints with.
inline constexpr QPainter::RenderHints kImageRenderHints =
    QPainter::Antialiasing | QPainter::TextAntialiasing;

} // namespace corvane
