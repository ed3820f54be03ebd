#include "reports/ShareText.h"

#include "platform/icu/IcuString.h"

#include <algorithm>
#include <cmath>
#include <unicode/measunit.h>

namespace corvane {

namespace {
// Products like 0.29 × 100 land a hair below the whole they stand for.
constexpr double kSlack = 1e-9;

// The values handed over are rounded down already; a whole tenth shows without its zero.
icu::number::LocalizedNumberFormatter percentFormatter(const icu::Locale &locale, int decimals) {
    return icu::number::NumberFormatter::withLocale(locale)
        .unit(icu::MeasureUnit::getPercent())
        .precision(icu::number::Precision::maxFraction(decimals));
}

QString formatted(const icu::number::LocalizedNumberFormatter &formatter, double value) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = formatter.formatDouble(value, status).toString(status);
    if (U_FAILURE(status))
        return QString::number(value) + QLatin1Char('%');
    return fromIcu(text);
}
} // namespace

ShareFormat::ShareFormat(const icu::Locale &locale)
    : m_whole(percentFormatter(locale, 0))
    , m_tenths(percentFormatter(locale, 1)) {}

QString ShareFormat::text(double share) const {
    const double percent = std::clamp(share, 0.0, 1.0) * 100;
    if (percent >= 10)
        return formatted(m_whole, std::floor(percent + kSlack));
    const double tenths = std::floor(percent * 10 + kSlack) / 10;
    if (percent > 0 && tenths < 0.1)
        return QStringLiteral("<") + formatted(m_tenths, 0.1);
    if (percent == 0)
        return formatted(m_whole, 0);
    return formatted(m_tenths, tenths);
}

} // namespace corvane
