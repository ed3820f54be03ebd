#pragma once

#include "platform/Clock.h"
#include "platform/icu/CalendarContext.h"
#include "platform/icu/DateInterval.h"

#include <memory>
#include <optional>
#include <unicode/calendar.h>
#include <vector>

namespace corvane {

// The calendar components whose periods the reports and the time axis work with.
enum class CalendarComponent { year, month, weekOfYear, day, hour };

// Numbered as ICU numbers them (UCAL_SUNDAY = 1).
enum class Weekday { sunday = 1, monday, tuesday, wednesday, thursday, friday, saturday };

// The calendar of a locale in a time zone (Gregorian in the ordinary case), over ICU.
// Periods are computed from local wall-clock fields, so a day or week that contains a
// daylight-saving change still runs from local midnight to local midnight. Not thread-safe:
// every query positions the one ICU calendar it owns (the program is single-threaded).
class Calendar final {
public:
    // The locale's own calendar system and first weekday.
    explicit Calendar(const CalendarContext &context = CalendarContext());

    Calendar(const Calendar &other);
    Calendar &operator=(const Calendar &other);
    Calendar(Calendar &&other) noexcept;
    Calendar &operator=(Calendar &&other) noexcept;
    ~Calendar();

    bool isValid() const { return m_calendar != nullptr; }

    Weekday firstWeekday() const;
    void setFirstWeekday(Weekday weekday);

    // The period of the component that contains t, or none when the calendar cannot
    // form it (t not finite, or beyond the calendar's range).
    std::optional<DateInterval> interval(CalendarComponent component, Instant t) const;

    // t plus a number of days at the same wall-clock time, without wrapping.
    std::optional<Instant> addingDays(Instant t, int days) const;

    // Whether both instants fall in the same month of the same year (and era).
    bool isSameMonth(Instant a, Instant b) const;

    std::optional<int> year(Instant t) const;
    std::optional<int> dayOfMonth(Instant t) const;
    std::optional<Weekday> weekday(Instant t) const;

    // The first instant of the given day (month 1 = January); lenient, so out-of-range
    // months and days carry over into the next month or year.
    std::optional<Instant> date(int year, int month, int day) const;

    // Every start of a component period within lower <= b <= upper, ascending: the places
    // where a time axis is marked.
    std::vector<Instant> boundaries(CalendarComponent component, Instant lower,
                                    Instant upper) const;

private:
    bool position(Instant t) const;
    // One field of the local date at t.
    std::optional<int> fieldAt(Instant t, UCalendarDateFields field) const;
    std::optional<Instant> startOfDayAtPosition() const;
    std::optional<Instant> currentInstant() const;

    std::unique_ptr<icu::Calendar> m_calendar; // null only when ICU could not make one
};

// The calendar of the History reports: a fresh copy of the context's calendar whose weeks
// always run Sunday to Sunday, whatever the locale's first weekday is.
Calendar historyCalendar(const CalendarContext &context = CalendarContext());

} // namespace corvane
