/*
 * Pairs a locale with a time zone the context owns: each constructor clones or creates its own
 * zone, so no two contexts share one.
 */
#include "platform/icu/CalendarContext.h"

#include "platform/icu/IcuString.h"

namespace corvane {

CalendarContext::CalendarContext()
    : m_locale(icu::Locale::getDefault())
    , m_timeZone(icu::TimeZone::createDefault()) {}

CalendarContext::CalendarContext(const icu::Locale &locale, const icu::TimeZone &timeZone)
    : m_locale(locale)
    , m_timeZone(timeZone.clone()) {}

CalendarContext::CalendarContext(const icu::Locale &locale, const QString &timeZoneId)
    : m_locale(locale)
    , m_timeZone(icu::TimeZone::createTimeZone(toIcu(timeZoneId))) {}

CalendarContext::CalendarContext(const CalendarContext &other)
    : m_locale(other.m_locale)
    , m_timeZone(other.m_timeZone->clone()) {}

CalendarContext &CalendarContext::operator=(const CalendarContext &other) {
    if (this != &other) {
        m_locale = other.m_locale;
        // The old zone is deleted here, so a reference taken earlier from timeZone() must not be
        // used after an assignment.
        m_timeZone.reset(other.m_timeZone->clone());
    }
    return *this;
}

CalendarContext::~CalendarContext() = default;

} // namespace corvane
