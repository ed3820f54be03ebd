/*
 * Turns instants into localized text through ICU. Most factories name the wanted fields in a
 * skeleton, from which ICU builds a pattern for the locale; timeOfDay() takes ICU's short time
 * style instead. The constructor then applies the context's time zone. If ICU cannot make a
 * formatter, the object holds null, and format() and pattern() return an empty string.
 */
#include "platform/icu/DateFormat.h"

#include "platform/icu/IcuString.h"

#include <cmath>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

namespace corvane {

namespace {

// The locale's preferred hour, two digits wide, with its day period where the locale's clock
// has 12 hours ("02 PM" in en_US, "14" in de_DE). ICU's "JJ" would drop the day period and
// make 2 PM read like 2 AM.
const QString kHourField = QStringLiteral("jj");

std::unique_ptr<icu::DateFormat> patternedFormat(const QString &skeleton, const icu::Locale &locale,
                                                 FieldWidths widths) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator)
        return nullptr;
    // asInSkeleton holds ICU to the skeleton's field widths: "jj" then gives 2 o'clock as 02 even
    // where the locale's own pattern writes one digit.
    const UDateTimePatternMatchOptions options = widths == FieldWidths::asInSkeleton
                                                     ? UDATPG_MATCH_ALL_FIELDS_LENGTH
                                                     : UDATPG_MATCH_NO_OPTIONS;
    // The skeleton only says which fields appear; their order and separators come from the locale.
    // So "yMMMM" reads "March 2024" in en_US.
    const icu::UnicodeString pattern = generator->getBestPattern(toIcu(skeleton), options, status);
    if (U_FAILURE(status))
        return nullptr;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    // The constructor yields an object even when it fails, so only the status tells whether it can
    // be used.
    if (U_FAILURE(status))
        return nullptr;
    return format;
}

} // namespace

// A new ICU formatter works in the default time zone, so without this step a context with a zone
// of its own would show the wrong hours. Null is let through.
DateFormat::DateFormat(std::unique_ptr<icu::DateFormat> format, const CalendarContext &context)
    : m_format(std::move(format)) {
    if (m_format)
        m_format->setTimeZone(context.timeZone());
}

DateFormat DateFormat::fromSkeleton(const QString &skeleton, const CalendarContext &context,
                                    FieldWidths widths) {
    return DateFormat(patternedFormat(skeleton, context.locale(), widths), context);
}

DateFormat DateFormat::monthYear(const CalendarContext &context) {
    return fromSkeleton(QStringLiteral("yMMMM"), context);
}

DateFormat DateFormat::abbreviatedMonthDay(const CalendarContext &context) {
    return fromSkeleton(QStringLiteral("MMMd"), context);
}

DateFormat DateFormat::eventTimestamp(const CalendarContext &context) {
    // Every field asked two digits wide.
    return fromSkeleton(QStringLiteral("MMdd") + kHourField + QStringLiteral("mm"), context);
}

DateFormat DateFormat::abbreviatedDateTime(const CalendarContext &context) {
    // j: the locale's preferred hour, with its day period where it uses one.
    return fromSkeleton(QStringLiteral("yMMMdjmm"), context, FieldWidths::localePreferred);
}

// createTimeInstance() reports no status; a null result is handled by the constructor.
DateFormat DateFormat::timeOfDay(const CalendarContext &context) {
    return DateFormat(std::unique_ptr<icu::DateFormat>(icu::DateFormat::createTimeInstance(
                          icu::DateFormat::kShort, context.locale())),
                      context);
}

// The wanted fields decide the skeleton. monthYear leaves the switch for the return at the end,
// which also covers a value outside the enumeration.
DateFormat DateFormat::axisLabel(AxisLabelFields fields, const CalendarContext &context) {
    switch (fields) {
    case AxisLabelFields::monthDayHour:
        return fromSkeleton(QStringLiteral("MMdd") + kHourField, context);
    case AxisLabelFields::monthDay:
        return fromSkeleton(QStringLiteral("MMMd"), context);
    case AxisLabelFields::monthYear:
        break;
    }
    // "yy" asks for a two-digit year, 2024 as 24, which keeps the label short.
    return fromSkeleton(QStringLiteral("MMMyy"), context);
}

// The formatter is cloned, so copies share no ICU state; a copy of an empty format is empty too.
DateFormat::DateFormat(const DateFormat &other)
    : m_format(other.m_format ? other.m_format->clone() : nullptr) {}

DateFormat &DateFormat::operator=(const DateFormat &other) {
    if (this != &other)
        m_format.reset(other.m_format ? other.m_format->clone() : nullptr);
    return *this;
}

DateFormat::DateFormat(DateFormat &&other) noexcept = default;
DateFormat &DateFormat::operator=(DateFormat &&other) noexcept = default;
DateFormat::~DateFormat() = default;

// Instants are in seconds and ICU takes milliseconds, so 1.5 is passed as 1500. NaN and infinity
// give an empty string.
QString DateFormat::format(Instant t) const {
    if (!m_format || !std::isfinite(t))
        return {};
    icu::UnicodeString text;
    m_format->format(t * 1000.0, text);
    return fromIcu(text);
}

QString DateFormat::pattern() const {
    // The cast gives null both for a missing formatter and for one that is not pattern-based, so
    // one check covers the two cases.
    const auto *simple = dynamic_cast<const icu::SimpleDateFormat *>(m_format.get());
    if (!simple)
        return {};
    icu::UnicodeString text;
    simple->toPattern(text);
    return fromIcu(text);
}

} // namespace corvane
