/*
 * Picks a page size from ICU's paper data for a locale, with a valid printer default taking
 * precedence over it.
 */
#include "ui/print/LocalePaper.h"

#include <QSizeF>
#include <unicode/ulocdata.h>

namespace corvane {

QPageSize localePaper(const icu::Locale &locale) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t height = 0;
    int32_t width = 0;
    // ICU fills in the height before the width, while the QSizeF below takes the width first;
    // mixing them up would describe a sheet on its side.
    ulocdata_getPaperSize(locale.getName(), &height, &width, &status);
    if (U_FAILURE(status) || width <= 0 || height <= 0)
        return QPageSize(QPageSize::A4);
    // The data is in whole millimetres (Letter is 216 × 279): the nearest standard size.
    return QPageSize(QSizeF(width, height), QPageSize::Millimeter, QString(),
                     QPageSize::FuzzyMatch);
}

QPageSize initialPaper(const icu::Locale &locale, const QPageSize &printerDefault) {
    return printerDefault.isValid() ? printerDefault : localePaper(locale);
}

} // namespace corvane
