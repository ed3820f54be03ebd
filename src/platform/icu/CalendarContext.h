#pragma once

#include <QString>
#include <memory>
#include <unicode/locid.h>
#include <unicode/timezone.h>

namespace corvane {

// The locale and time zone that calendar arithmetic and date formats work in. By default
// they are ICU's defaults, which follow LANG / LC_ALL and TZ; tests pin their own so that
// nothing depends on the machine.
class CalendarContext final {
public:
    CalendarContext();
    CalendarContext(const icu::Locale &locale, const icu::TimeZone &timeZone);
    // An unknown zone identifier gives ICU's "Etc/Unknown" zone, which behaves like GMT.
    CalendarContext(const icu::Locale &locale, const QString &timeZoneId);

    // Copies only: a moved-from context would have no zone.
    CalendarContext(const CalendarContext &other);
    CalendarContext &operator=(const CalendarContext &other);
    ~CalendarContext();

    const icu::Locale &locale() const { return m_locale; }
    const icu::TimeZone &timeZone() const { return *m_timeZone; }

private:
    icu::Locale m_locale;
    std::unique_ptr<icu::TimeZone> m_timeZone; // never null
};

} // namespace corvane
