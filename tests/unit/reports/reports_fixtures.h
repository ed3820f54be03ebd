#pragma once

#include "core/LicenseEvent.h"
#include "platform/Clock.h"
#include "platform/icu/CalendarContext.h"

#include <QString>
#include <algorithm>
#include <memory>
#include <optional>
#include <unicode/gregocal.h>
#include <vector>

// Everything here is pinned: English (United States) in New York, a zone with daylight
// saving, and clocks that return a fixed instant. Nothing reads the machine's settings.
namespace corvane::fixtures {

inline const char *const kNewYork = "America/New_York";

inline CalendarContext context(const char *localeId = "en_US", const char *zoneId = kNewYork) {
    return CalendarContext(icu::Locale(localeId), QString::fromLatin1(zoneId));
}

// The instant of a local wall-clock time, computed by ICU's own Gregorian calendar.
inline Instant localTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                         const char *zoneId = kNewYork) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(icu::TimeZone::createTimeZone(zoneId), icu::Locale("en_US"),
                                    status);
    calendar.clear();
    calendar.set(year, month - 1, day, hour, minute, second);
    return calendar.getTime(status) / 1000.0;
}

inline Clock fixedClock(Instant now) {
    return [now] { return now; };
}

inline EventPtr event(const QString &serial, const QString &user, const QString &machine,
                      Instant start, std::optional<Instant> stop = std::nullopt) {
    return std::make_shared<LicenseEvent>(serial, machine, user, start, stop);
}

// A serial's sessions at the given starts, each an hour long, ascending as the store gives them.
inline std::vector<EventPtr> sessionsStartingAt(std::vector<Instant> starts) {
    std::sort(starts.begin(), starts.end());
    std::vector<EventPtr> events;
    for (const Instant start : starts)
        events.push_back(event(QStringLiteral("S1"), QStringLiteral("ann"), QStringLiteral("lab1"),
                               start, start + 3600));
    return events;
}

} // namespace corvane::fixtures
