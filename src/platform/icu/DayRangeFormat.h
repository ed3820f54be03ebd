#pragma once

#include "platform/Clock.h"
#include "platform/icu/CalendarContext.h"

#include <QString>
#include <memory>
#include <unicode/dtitvfmt.h>

namespace corvane {

// The locale's own text for a range of days with abbreviated month, day and year, over ICU's
// interval format: "6.–12. Dez. 2026" in de_DE, "2026年12月6日～12日" in ja_JP. The locale
// decides which fields the two ends share and write once, the order and the separators.
class DayRangeFormat final {
public:
    explicit DayRangeFormat(const CalendarContext &context = CalendarContext());

    DayRangeFormat(const DayRangeFormat &other);
    DayRangeFormat &operator=(const DayRangeFormat &other);
    DayRangeFormat(DayRangeFormat &&other) noexcept;
    DayRangeFormat &operator=(DayRangeFormat &&other) noexcept;
    ~DayRangeFormat();

    bool isValid() const { return m_format != nullptr; }

    // The days from the one of `first` to the one of `last`, in the context's time zone;
    // empty when either is not a finite instant or the format is invalid.
    QString format(Instant first, Instant last) const;

private:
    std::unique_ptr<icu::DateIntervalFormat> m_format; // null only when ICU could not make one
};

} // namespace corvane
