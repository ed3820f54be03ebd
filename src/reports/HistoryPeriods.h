#pragma once

#include "core/LicenseEvent.h"
#include "platform/Clock.h"
#include "platform/icu/Calendar.h"
#include "platform/icu/CalendarContext.h"
#include "platform/icu/DateFormat.h"
#include "platform/icu/DateInterval.h"
#include "platform/icu/DayRangeFormat.h"
#include "reports/PrimaryRange.h"

#include <QString>
#include <optional>
#include <span>
#include <vector>

namespace corvane {

// The period side of the History report: which period is chosen, its half-open interval,
// the years, months and weeks offered for the selected serial, and their labels. Weeks run
// Sunday 00:00 to Sunday 00:00 local time in every locale. The History tab owns one for as
// long as it lives; nothing here is persisted.
//
// Where the serial's events are needed they are passed in: the events of the selected
// serial, ascending by start (as the store's per-serial index holds them), or an empty span
// when no serial is selected.
class HistoryPeriods final {
public:
    explicit HistoryPeriods(const CalendarContext &context = CalendarContext(),
                            Clock clock = systemClock());

    PrimaryRange primaryRange() const { return m_primaryRange; }
    void setPrimaryRange(PrimaryRange range) { m_primaryRange = range; }
    std::optional<int> specificYear() const { return m_specificYear; }
    void setSpecificYear(std::optional<int> year) { m_specificYear = year; }
    // The first instant of a month, as listed by availableMonths().
    std::optional<Instant> specificMonth() const { return m_specificMonth; }
    void setSpecificMonth(std::optional<Instant> monthStart) { m_specificMonth = monthStart; }
    // The first instant of a week, as listed by availableWeeks().
    std::optional<Instant> specificWeek() const { return m_specificWeek; }
    void setSpecificWeek(std::optional<Instant> weekStart) { m_specificWeek = weekStart; }

    // The interval of the current selection at the clock's current instant; none means no
    // restriction (All Time, a specific kind with nothing chosen, or a calendar failure).
    std::optional<DateInterval> selectedInterval() const;

    // The periods in which at least one of the serial's sessions started, newest first.
    std::vector<int> availableYears(std::span<const EventPtr> serialEvents) const;
    std::vector<Instant> availableMonths(std::span<const EventPtr> serialEvents) const;
    std::vector<Instant> availableWeeks(std::span<const EventPtr> serialEvents) const;

    // "All Time", ..., "Year 2025", "March 2025", "Week of Mar 2–8, 2025".
    QString rangeLabel() const;
    // "Mar 2–8, 2025", "Mar 30 – Apr 5, 2025"; a week across the turn of the year takes the
    // year of its last day: "Dec 28 – Jan 3, 2026". Locales that write a date other than as
    // "Mar 2, 2025" get their own way of writing a range of days: "2.–8. März 2025".
    QString weekLabel(Instant weekStart) const;
    // "March 2025".
    QString monthYearText(Instant monthStart) const;

    // Keeps the choice of the selected specific kind if the serial still offers it, and
    // otherwise moves it to the latest period offered (or clears it when none is). Run it
    // when the tab appears, when the serial changes and when the range kind changes.
    void ensureSpecificSelection(std::span<const EventPtr> serialEvents);

    // The Sunday-first calendar every period here is computed in.
    const Calendar &calendar() const { return m_calendar; }

private:
    std::vector<Instant> availablePeriodStarts(CalendarComponent component,
                                               std::span<const EventPtr> serialEvents) const;

    Clock m_clock;
    Calendar m_calendar;
    // Building a format costs far more than using one; labels are made for every menu item.
    DateFormat m_monthYear;
    DateFormat m_monthDay;
    // Only for locales whose dates do not read "Mar 2, 2025", the shape weekLabel() composes.
    std::optional<DayRangeFormat> m_dayRange;

    PrimaryRange m_primaryRange = PrimaryRange::allTime;
    std::optional<int> m_specificYear;
    std::optional<Instant> m_specificMonth;
    std::optional<Instant> m_specificWeek;
};

} // namespace corvane
