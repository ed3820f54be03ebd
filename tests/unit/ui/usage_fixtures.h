#pragma once

#include "core/LicenseEvent.h"
#include "platform/Clock.h"
#include "platform/icu/CalendarContext.h"

#include <QString>
#include <memory>
#include <optional>
#include <ostream>
#include <unicode/gregocal.h>

// The Usage tests pin English (United States) in New York, a zone with daylight saving, and
// a fixed now; nothing of the machine's.
namespace corvane::usage_test {

inline CalendarContext newYorkContext(const char *locale = "en_US") {
    return CalendarContext(icu::Locale(locale), QStringLiteral("America/New_York"));
}

// The instant of a wall-clock time in New York, computed by ICU's own calendar.
inline Instant newYork(int year, int month, int day, int hour = 0, int minute = 0) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(icu::TimeZone::createTimeZone("America/New_York"),
                                    icu::Locale("en_US"), status);
    calendar.clear();
    calendar.set(year, month - 1, day, hour, minute);
    return calendar.getTime(status) / 1000.0;
}

// Sunday 2 March 2025, 14:05 in New York.
inline const Instant kNow = newYork(2025, 3, 2, 14, 5);

inline EventPtr run(const QString &serial, Instant start, std::optional<Instant> stop) {
    return std::make_shared<LicenseEvent>(serial, QStringLiteral("Studio"), QStringLiteral("ann"),
                                          start, stop);
}

} // namespace corvane::usage_test
