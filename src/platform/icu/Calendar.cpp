#include "platform/icu/Calendar.h"

#include <cmath>

namespace corvane {

namespace {

constexpr double kMillisecondsPerSecond = 1000.0;
constexpr double kSecondsPerHour = 3600.0;

// ICU counts time only within about ±5.8 million years of 1970; a lenient calendar would
// pin anything beyond to the limit instead of failing, so such instants are refused here.
constexpr double kEarliestSeconds = -184303902528000.0;
constexpr double kLatestSeconds = 183882168921600.0;

bool isUsable(Instant t) {
    return t >= kEarliestSeconds && t <= kLatestSeconds; // false for NaN too
}

} // namespace

Calendar::Calendar(const CalendarContext &context) {
    UErrorCode status = U_ZERO_ERROR;
    m_calendar.reset(icu::Calendar::createInstance(context.timeZone(), context.locale(), status));
    if (U_FAILURE(status)) {
        m_calendar.reset();
        return;
    }
    m_calendar->setLenient(true);
    // A wall-clock time that occurs twice (clocks turned back) means its first occurrence;
    // one that does not occur (clocks turned forward) means the first valid instant after
    // it. So a period starts at the earliest instant that belongs to it.
    m_calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    m_calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
}

Calendar::Calendar(const Calendar &other)
    : m_calendar(other.m_calendar ? other.m_calendar->clone() : nullptr) {}

Calendar &Calendar::operator=(const Calendar &other) {
    if (this != &other)
        m_calendar.reset(other.m_calendar ? other.m_calendar->clone() : nullptr);
    return *this;
}

Calendar::Calendar(Calendar &&other) noexcept = default;
Calendar &Calendar::operator=(Calendar &&other) noexcept = default;
Calendar::~Calendar() = default;

Weekday Calendar::firstWeekday() const {
    if (!m_calendar)
        return Weekday::sunday;
    UErrorCode status = U_ZERO_ERROR;
    const UCalendarDaysOfWeek first = m_calendar->getFirstDayOfWeek(status);
    return U_SUCCESS(status) ? static_cast<Weekday>(first) : Weekday::sunday;
}

void Calendar::setFirstWeekday(Weekday weekday) {
    if (m_calendar)
        m_calendar->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(weekday));
}

bool Calendar::position(Instant t) const {
    if (!m_calendar || !isUsable(t))
        return false;
    UErrorCode status = U_ZERO_ERROR;
    m_calendar->setTime(t * kMillisecondsPerSecond, status);
    return U_SUCCESS(status);
}

std::optional<Instant> Calendar::currentInstant() const {
    UErrorCode status = U_ZERO_ERROR;
    const UDate millis = m_calendar->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return millis / kMillisecondsPerSecond;
}

// Moves the positioned calendar to the first instant of its day.
std::optional<Instant> Calendar::startOfDayAtPosition() const {
    m_calendar->set(UCAL_HOUR_OF_DAY, 0);
    m_calendar->set(UCAL_MINUTE, 0);
    m_calendar->set(UCAL_SECOND, 0);
    m_calendar->set(UCAL_MILLISECOND, 0);
    return currentInstant();
}

std::optional<DateInterval> Calendar::interval(CalendarComponent component, Instant t) const {
    if (!position(t))
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;

    if (component == CalendarComponent::hour) {
        // Local hours are whole hours of absolute time; subtracting the local minutes and
        // seconds keeps the occurrence of a repeated hour that t is in.
        const double intoHour =
            m_calendar->get(UCAL_MINUTE, status) * 60.0 + m_calendar->get(UCAL_SECOND, status) +
            m_calendar->get(UCAL_MILLISECOND, status) / kMillisecondsPerSecond +
            (t * kMillisecondsPerSecond - std::floor(t * kMillisecondsPerSecond)) /
                kMillisecondsPerSecond;
        if (U_FAILURE(status))
            return std::nullopt;
        const Instant start = t - intoHour;
        return DateInterval{start, start + kSecondsPerHour};
    }

    // Go to the first day of the period, then step one period on; both ends are then
    // moved to local midnight, so neither depends on the time of day t had.
    switch (component) {
    case CalendarComponent::year:
        m_calendar->set(UCAL_DAY_OF_YEAR, 1);
        break;
    case CalendarComponent::month:
        m_calendar->set(UCAL_DATE, 1);
        break;
    case CalendarComponent::weekOfYear: {
        const int weekday = m_calendar->get(UCAL_DAY_OF_WEEK, status);
        const int first = m_calendar->getFirstDayOfWeek(status);
        m_calendar->add(UCAL_DATE, -((weekday - first + 7) % 7), status);
        break;
    }
    case CalendarComponent::day:
    case CalendarComponent::hour:
        break;
    }
    if (U_FAILURE(status))
        return std::nullopt;
    const std::optional<Instant> start = startOfDayAtPosition();
    if (!start)
        return std::nullopt;

    switch (component) {
    case CalendarComponent::year:
        m_calendar->add(UCAL_YEAR, 1, status);
        break;
    case CalendarComponent::month:
        m_calendar->add(UCAL_MONTH, 1, status);
        break;
    case CalendarComponent::weekOfYear:
        m_calendar->add(UCAL_DATE, 7, status);
        break;
    case CalendarComponent::day:
    case CalendarComponent::hour:
        m_calendar->add(UCAL_DATE, 1, status);
        break;
    }
    if (U_FAILURE(status))
        return std::nullopt;
    const std::optional<Instant> end = startOfDayAtPosition();
    if (!end || !(*start <= t && t < *end))
        return std::nullopt;
    return DateInterval{*start, *end};
}

std::optional<Instant> Calendar::addingDays(Instant t, int days) const {
    if (!position(t))
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    m_calendar->add(UCAL_DATE, days, status);
    if (U_FAILURE(status))
        return std::nullopt;
    return currentInstant();
}

bool Calendar::isSameMonth(Instant a, Instant b) const {
    const auto fieldsOf = [this](Instant t) -> std::optional<std::array<int, 4>> {
        if (!position(t))
            return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        std::array<int, 4> fields{
            m_calendar->get(UCAL_ERA, status), m_calendar->get(UCAL_YEAR, status),
            m_calendar->get(UCAL_MONTH, status), m_calendar->get(UCAL_IS_LEAP_MONTH, status)};
        if (U_FAILURE(status))
            return std::nullopt;
        return fields;
    };
    const auto first = fieldsOf(a);
    const auto second = fieldsOf(b);
    return first && second && *first == *second;
}

std::optional<int> Calendar::fieldAt(Instant t, UCalendarDateFields field) const {
    if (!position(t))
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const int value = m_calendar->get(field, status);
    return U_SUCCESS(status) ? std::optional<int>(value) : std::nullopt;
}

std::optional<int> Calendar::year(Instant t) const {
    return fieldAt(t, UCAL_YEAR);
}

std::optional<int> Calendar::dayOfMonth(Instant t) const {
    return fieldAt(t, UCAL_DATE);
}

std::optional<Weekday> Calendar::weekday(Instant t) const {
    const auto value = fieldAt(t, UCAL_DAY_OF_WEEK);
    return value ? std::optional<Weekday>(static_cast<Weekday>(*value)) : std::nullopt;
}

std::optional<Instant> Calendar::date(int year, int month, int day) const {
    if (!m_calendar)
        return std::nullopt;
    // Cleared fields take their defaults: the current era, and 00:00 as the time of day.
    m_calendar->clear();
    m_calendar->set(UCAL_YEAR, year);
    m_calendar->set(UCAL_MONTH, month - 1);
    m_calendar->set(UCAL_DATE, day);
    return currentInstant();
}

std::vector<Instant> Calendar::boundaries(CalendarComponent component, Instant lower,
                                          Instant upper) const {
    std::vector<Instant> result;
    if (!(lower <= upper))
        return result;
    std::optional<DateInterval> period = interval(component, lower);
    if (!period)
        return result;
    Instant boundary = period->start < lower ? period->end : period->start;
    while (boundary <= upper) {
        result.push_back(boundary);
        period = interval(component, boundary);
        // A period always ends after the instant it contains; stop rather than loop if not.
        if (!period || !(period->end > boundary))
            break;
        boundary = period->end;
    }
    return result;
}

Calendar historyCalendar(const CalendarContext &context) {
    Calendar calendar(context);
    calendar.setFirstWeekday(Weekday::sunday);
    return calendar;
}

} // namespace corvane
