#pragma once

#include <QPageSize>
#include <unicode/locid.h>

namespace corvane {

// The paper of the locale's region, from the Unicode locale data (through ICU): Letter in the
// United States, Canada, Mexico and the other regions that use it, A4 nearly everywhere else.
// A locale without a region takes its language's likely one ("en" is the United States).
QPageSize localePaper(const icu::Locale &locale);

// The paper a print dialog starts on: the printer's own default when it has one, otherwise
// the locale's.
QPageSize initialPaper(const icu::Locale &locale, const QPageSize &printerDefault);

} // namespace corvane
