#pragma once

#include "platform/Clock.h"
#include "platform/icu/CalendarContext.h"

#include <QString>
#include <unicode/gregocal.h>

// Pinned locales and zones for the calendar and format tests, never the machine's.
namespace corvane::zoned {

inline CalendarContext context(const char *localeId, const char *zoneId = "America/New_York") {
    return CalendarContext(icu::Locale(localeId), QString::fromLatin1(zoneId));
}

// The instant of a local wall-clock time, by ICU's own Gregorian calendar. A time that
// occurs twice means its first occurrence.
inline Instant localTime(const char *zoneId, int year, int month, int day, int hour = 0,
                         int minute = 0) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(icu::TimeZone::createTimeZone(zoneId), icu::Locale("en_US"),
                                    status);
    calendar.setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    calendar.clear();
    calendar.set(year, month - 1, day, hour, minute);
    return calendar.getTime(status) / 1000.0;
}

inline Instant newYork(int year, int month, int day, int hour = 0, int minute = 0) {
    return localTime("America/New_York", year, month, day, hour, minute);
}

} // namespace corvane::zoned
