#pragma once

#include <QString>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>

namespace corvane {

// A share of time as a percentage in the locale's digits, separator and percent sign:
// whole percents from 10% up, tenths below ("9.5%", "9%"), "<0.1%" for a share too small to
// show otherwise. Rounded down, as History's "Watched N%" is, so that 100% means all of it and
// 0% means none at all.
class ShareFormat final {
public:
    explicit ShareFormat(const icu::Locale &locale);

    QString text(double share) const;

private:
    icu::number::LocalizedNumberFormatter m_whole;
    icu::number::LocalizedNumberFormatter m_tenths;
};

} // namespace corvane
