/*
 * Builds one ICU interval formatter for a locale and time zone, then turns pairs of instants into
 * text with it. A failed creation leaves the pointer null; copies carry that state over, and
 * format() then returns an empty string.
 */
#include "platform/icu/DayRangeFormat.h"

#include "platform/icu/IcuString.h"

#include <cmath>

namespace corvane {

DayRangeFormat::DayRangeFormat(const CalendarContext &context) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateIntervalFormat> format(icu::DateIntervalFormat::createInstance(
        icu::UnicodeString(u"yMMMd"), context.locale(), status));
    if (U_FAILURE(status) || !format)
        return;
    // Without this the formatter would work in ICU's default zone, where an instant near midnight
    // can fall on another day.
    format->setTimeZone(context.timeZone());
    m_format = std::move(format);
}

DayRangeFormat::DayRangeFormat(const DayRangeFormat &other)
    : m_format(other.m_format ? other.m_format->clone() : nullptr) {}

DayRangeFormat &DayRangeFormat::operator=(const DayRangeFormat &other) {
    if (this != &other)
        m_format.reset(other.m_format ? other.m_format->clone() : nullptr);
    return *this;
}

DayRangeFormat::DayRangeFormat(DayRangeFormat &&other) noexcept = default;
DayRangeFormat &DayRangeFormat::operator=(DayRangeFormat &&other) noexcept = default;
DayRangeFormat::~DayRangeFormat() = default;

QString DayRangeFormat::format(Instant first, Instant last) const {
    if (!m_format || !std::isfinite(first) || !std::isfinite(last))
        return {};
    // Instants count seconds and ICU dates milliseconds: 1.5 becomes 1500.0.
    const icu::DateInterval interval(first * 1000.0, last * 1000.0);
    icu::UnicodeString text;
    icu::FieldPosition position;
    UErrorCode status = U_ZERO_ERROR;
    m_format->format(&interval, text, position, status);
    if (U_FAILURE(status))
        return {};
    return fromIcu(text);
}

} // namespace corvane
