/*
 * Turns the History tab's chosen period into a date interval and a label, and lists the years,
 * months and weeks that a serial's events offer. A choice is either relative to the clock or a
 * specific year, month or week held in a member. The lists and intervals come from one calendar,
 * so a selected start can be matched exactly against those offered. ensureSpecificSelection brings
 * the specific choice in line with the events; while that choice is empty, there is no interval
 * and the label is a generic one such as "Week".
 */
#include "reports/HistoryPeriods.h"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace corvane {

namespace {

template <typename T> void sortNewestFirstUnique(std::vector<T> &values) {
    // std::unique removes only equal neighbours, so the sort must come first: 2023, 2025, 2023
    // becomes 2025, 2023.
    std::sort(values.begin(), values.end(), std::greater<>());
    values.erase(std::unique(values.begin(), values.end()), values.end());
}

// Keeps value when the list offers it, and otherwise takes the list's first (latest) entry.
template <typename T>
void keepOrTakeLatest(std::optional<T> &value, const std::vector<T> &offered) {
    if (value && std::find(offered.begin(), offered.end(), *value) != offered.end())
        return;
    // Relies on the list being newest first. An empty list clears the value, so no selection
    // outlives its events.
    value = offered.empty() ? std::nullopt : std::optional<T>(offered.front());
}

// Whether the locale writes a date as "Mar 2, 2025": abbreviated month, day, comma, year. A
// week's label is composed in that shape; put together from another locale's parts it would
// read "2. März–8, 2025".
bool writesMonthDayCommaYear(const CalendarContext &context) {
    // Asked at every computation of the History tab. The answer depends on the locale alone,
    // and finding it builds a pattern generator, which costs more than the rest of the
    // computation: each locale is asked once.
    static std::mutex guard;
    static std::map<std::string, bool> known;
    const std::string locale = context.locale().getName();
    // The lock is held while the pattern is built too, so two threads asking about the same locale
    // don't both build it.
    const std::lock_guard lock(guard);
    if (const auto found = known.find(locale); found != known.end())
        return found->second;
    const DateFormat date =
        DateFormat::fromSkeleton(QStringLiteral("yMMMd"), context, FieldWidths::localePreferred);
    // The comparison is exact: a pattern that differs only in a space or a full stop counts as
    // another shape.
    const bool answer = date.pattern() == QStringLiteral("MMM d, y");
    known.emplace(locale, answer);
    return answer;
}

std::optional<DayRangeFormat>
dayRangeFormatUnlessMonthDayCommaYear(const CalendarContext &context) {
    // No value makes weekLabel compose the text itself. An invalid range format ends the same way,
    // so a week still gets a label.
    if (writesMonthDayCommaYear(context))
        return std::nullopt;
    DayRangeFormat format(context);
    return format.isValid() ? std::optional<DayRangeFormat>(std::move(format)) : std::nullopt;
}

} // namespace

HistoryPeriods::HistoryPeriods(const CalendarContext &context, Clock clock)
    : m_clock(std::move(clock))
    , m_calendar(historyCalendar(context))
    , m_monthYear(DateFormat::monthYear(context))
    , m_monthDay(DateFormat::abbreviatedMonthDay(context))
    , m_dayRange(dayRangeFormatUnlessMonthDayCommaYear(context)) {}

// No value stands for all time, and equally for a specific range with nothing selected or a period
// the calendar can't work out.
std::optional<DateInterval> HistoryPeriods::selectedInterval() const {
    const Instant now = m_clock();
    switch (m_primaryRange) {
    case PrimaryRange::allTime:
        return std::nullopt;
    case PrimaryRange::thisYear:
        return m_calendar.interval(CalendarComponent::year, now);
    case PrimaryRange::thisMonth:
        return m_calendar.interval(CalendarComponent::month, now);
    case PrimaryRange::thisWeek:
        return m_calendar.interval(CalendarComponent::weekOfYear, now);
    case PrimaryRange::specificYear: {
        if (!m_specificYear)
            return std::nullopt;
        // January 1 is only a way into the year; the calendar then supplies the year's bounds.
        const std::optional<Instant> newYear = m_calendar.date(*m_specificYear, 1, 1);
        if (!newYear)
            return std::nullopt;
        return m_calendar.interval(CalendarComponent::year, *newYear);
    }
    case PrimaryRange::specificMonth:
        if (!m_specificMonth)
            return std::nullopt;
        return m_calendar.interval(CalendarComponent::month, *m_specificMonth);
    case PrimaryRange::specificWeek:
        if (!m_specificWeek)
            return std::nullopt;
        return m_calendar.interval(CalendarComponent::weekOfYear, *m_specificWeek);
    }
    return std::nullopt;
}

std::vector<int> HistoryPeriods::availableYears(std::span<const EventPtr> serialEvents) const {
    std::vector<int> years;
    for (const EventPtr &event : serialEvents) {
        // Only the start counts: a run from December 31 to January 2 is listed under the old year
        // alone.
        if (const std::optional<int> year = m_calendar.year(event->start()))
            years.push_back(*year);
    }
    sortNewestFirstUnique(years);
    return years;
}

std::vector<Instant>
HistoryPeriods::availablePeriodStarts(CalendarComponent component,
                                      std::span<const EventPtr> serialEvents) const {
    std::vector<Instant> starts;
    // Consecutive events mostly start in the same period; asking the calendar only when an
    // event leaves the last period found keeps this cheap for long histories.
    std::optional<DateInterval> last;
    for (const EventPtr &event : serialEvents) {
        const Instant start = event->start();
        if (last && last->contains(start))
            continue;
        // A failed lookup leaves last empty, so the next event asks the calendar again.
        last = m_calendar.interval(component, start);
        if (last)
            starts.push_back(last->start);
    }
    // Events that return to an earlier period add its start again: starts in March, March, April
    // and March make three entries, reduced here to April and March.
    sortNewestFirstUnique(starts);
    return starts;
}

std::vector<Instant> HistoryPeriods::availableMonths(std::span<const EventPtr> serialEvents) const {
    return availablePeriodStarts(CalendarComponent::month, serialEvents);
}

std::vector<Instant> HistoryPeriods::availableWeeks(std::span<const EventPtr> serialEvents) const {
    return availablePeriodStarts(CalendarComponent::weekOfYear, serialEvents);
}

QString HistoryPeriods::rangeLabel() const {
    switch (m_primaryRange) {
    case PrimaryRange::allTime:
    case PrimaryRange::thisYear:
    case PrimaryRange::thisMonth:
    case PrimaryRange::thisWeek:
        return menuLabel(m_primaryRange);
    case PrimaryRange::specificYear:
        if (!m_specificYear)
            return QStringLiteral("Year");
        return QStringLiteral("Year ") + QString::number(*m_specificYear);
    case PrimaryRange::specificMonth:
        if (!m_specificMonth)
            return QStringLiteral("Month");
        return monthYearText(*m_specificMonth);
    case PrimaryRange::specificWeek:
        if (!m_specificWeek)
            return QStringLiteral("Week");
        return QStringLiteral("Week of ") + weekLabel(*m_specificWeek);
    }
    return {};
}

QString HistoryPeriods::weekLabel(Instant weekStart) const {
    // Six days on is the week's last day, not the start of the next week. If the calendar can't
    // add them, the week's start stands in for its end.
    const Instant weekEnd = m_calendar.addingDays(weekStart, 6).value_or(weekStart);
    if (m_dayRange)
        return m_dayRange->format(weekStart, weekEnd);
    // The year is that of the last day: a week from December 29, 2025 reads "Dec 29 – Jan 4,
    // 2026".
    const QString year = QString::number(m_calendar.year(weekEnd).value_or(0));
    // Within one month the month is written once, and the dash has no spaces: March 2 to 8 gives
    // "Mar 2–8, 2025".
    if (m_calendar.isSameMonth(weekStart, weekEnd)) {
        const int lastDay = m_calendar.dayOfMonth(weekEnd).value_or(0);
        return m_monthDay.format(weekStart) + QChar(0x2013) + QString::number(lastDay) +
               QStringLiteral(", ") + year;
    }
    return m_monthDay.format(weekStart) + QStringLiteral(" \u2013 ") + m_monthDay.format(weekEnd) +
           QStringLiteral(", ") + year;
}

QString HistoryPeriods::monthYearText(Instant monthStart) const {
    return m_monthYear.format(monthStart);
}

void HistoryPeriods::ensureSpecificSelection(std::span<const EventPtr> serialEvents) {
    // Only the active range's selection is checked. The other two keep their values, which may no
    // longer be on offer, until their range is active and this runs again.
    switch (m_primaryRange) {
    case PrimaryRange::specificWeek:
        // Weeks are matched by their start instant, so a value that is not exactly the start of an
        // offered week is replaced by the latest one.
        keepOrTakeLatest(m_specificWeek, availableWeeks(serialEvents));
        break;
    case PrimaryRange::specificMonth:
        keepOrTakeLatest(m_specificMonth, availableMonths(serialEvents));
        break;
    case PrimaryRange::specificYear:
        keepOrTakeLatest(m_specificYear, availableYears(serialEvents));
        break;
    // These ranges follow the clock or have no bounds, so they need no selection.
    case PrimaryRange::allTime:
    case PrimaryRange::thisYear:
    case PrimaryRange::thisMonth:
    case PrimaryRange::thisWeek:
        break;
    }
}

} // namespace corvane
