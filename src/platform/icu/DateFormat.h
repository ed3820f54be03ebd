#pragma once

#include "platform/Clock.h"
#include "platform/icu/CalendarContext.h"

#include <QString>
#include <memory>
#include <unicode/datefmt.h>

namespace corvane {

// How a skeleton's field widths are used.
enum class FieldWidths {
    // Exactly as written: "MMddjjmm" gives two-digit hours in every locale.
    asInSkeleton,
    // The locale's preferred widths for the fields asked for.
    localePreferred,
};

// The fields of a time-axis label, chosen by the unit the axis is marked in.
enum class AxisLabelFields {
    monthDayHour, // two-digit month, day and hour, AM/PM where the locale's clock has 12 hours
    monthDay,     // abbreviated month name, unpadded day
    monthYear,    // abbreviated month name, two-digit year
};

// A localized date format over ICU. The locale decides the order of the fields, the
// separators, the hour cycle and the digits; callers only name the fields.
class DateFormat final {
public:
    // A format with the given fields (an ICU/CLDR skeleton), patterned for the locale.
    static DateFormat fromSkeleton(const QString &skeleton,
                                   const CalendarContext &context = CalendarContext(),
                                   FieldWidths widths = FieldWidths::asInSkeleton);

    // Wide month name and year: "March 2025".
    static DateFormat monthYear(const CalendarContext &context = CalendarContext());
    // Abbreviated month name and day: "Mar 2".
    static DateFormat abbreviatedMonthDay(const CalendarContext &context = CalendarContext());
    // Two-digit month, day, hour and minute, no year: "03/02, 02:05 PM", "02/03, 14:05". The
    // hour follows the locale's cycle and keeps its AM/PM marker where the cycle has 12 hours,
    // so that times of one day still read in order.
    static DateFormat eventTimestamp(const CalendarContext &context = CalendarContext());
    // Abbreviated date followed by the shortened time: "Mar 2, 2025, 2:05 PM".
    static DateFormat abbreviatedDateTime(const CalendarContext &context = CalendarContext());
    // The locale's short time style, hours and minutes only: "2:05 PM".
    static DateFormat timeOfDay(const CalendarContext &context = CalendarContext());
    static DateFormat axisLabel(AxisLabelFields fields,
                                const CalendarContext &context = CalendarContext());

    DateFormat(const DateFormat &other);
    DateFormat &operator=(const DateFormat &other);
    DateFormat(DateFormat &&other) noexcept;
    DateFormat &operator=(DateFormat &&other) noexcept;
    ~DateFormat();

    bool isValid() const { return m_format != nullptr; }

    // The text of t; empty when t is not a finite instant or the format is invalid.
    QString format(Instant t) const;
    // The ICU pattern in use, for diagnostics.
    QString pattern() const;

private:
    explicit DateFormat(std::unique_ptr<icu::DateFormat> format, const CalendarContext &context);

    std::unique_ptr<icu::DateFormat> m_format; // null only when ICU could not make one
};

} // namespace corvane
