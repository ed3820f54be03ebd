#include "ui/export/CsvRecords.h"

#include "platform/icu/IcuString.h"

#include <cmath>
#include <limits>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>

namespace corvane {

namespace {

bool needsQuotes(QStringView field) {
    for (const QChar c : field) {
        if (c == u',' || c == u'"' || c == u'\r' || c == u'\n')
            return true;
    }
    return false;
}

} // namespace

void appendCsvField(QByteArray &out, QStringView field) {
    if (!needsQuotes(field)) {
        out += field.toUtf8();
        return;
    }
    out += '"';
    out += field.toUtf8().replace('"', QByteArrayLiteral("\"\""));
    out += '"';
}

IsoTimestampFormat::IsoTimestampFormat(const icu::TimeZone &zone) {
    UErrorCode status = U_ZERO_ERROR;
    // en_US_POSIX: ASCII digits and the Gregorian calendar, whatever the user's locale. "uuuu"
    // is the year counted as ISO 8601 does (0 before 1, no era); "xxxxx" the offset as +hh:mm,
    // with :ss only where it has seconds.
    auto format = std::make_unique<icu::SimpleDateFormat>(
        icu::UnicodeString(u"uuuu-MM-dd'T'HH:mm:ssxxxxx"), icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status))
        return;
    format->setTimeZone(zone);
    // ISO 8601 counts Gregorian years all the way back; ICU would switch to Julian before 1582
    // (the store's default start is in year 1).
    if (auto *gregorian = dynamic_cast<icu::GregorianCalendar *>(
            const_cast<icu::Calendar *>(format->getCalendar()))) {
        gregorian->setGregorianChange(-std::numeric_limits<double>::max(), status);
        if (U_FAILURE(status))
            return;
    }
    m_format = std::move(format);
}

IsoTimestampFormat::~IsoTimestampFormat() = default;

QString IsoTimestampFormat::format(Instant t) const {
    if (!m_format || !std::isfinite(t))
        return {};
    icu::UnicodeString text;
    m_format->format(std::floor(t) * 1000.0, text);
    return fromIcu(text);
}

std::int64_t wholeSeconds(double seconds) {
    const double whole = std::trunc(seconds);
    if (std::isnan(whole))
        return 0;
    // 2^63 as a double; the largest double below it converts exactly.
    constexpr double kLimit = 9223372036854775808.0;
    if (whole >= kLimit)
        return std::numeric_limits<std::int64_t>::max();
    if (whole < -kLimit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(whole);
}

CsvRecords::CsvRecords(const CalendarContext &calendar)
    : m_time(calendar.timeZone()) {}

void CsvRecords::separate() {
    if (!m_startOfRecord)
        m_bytes += ',';
    m_startOfRecord = false;
}

void CsvRecords::text(QStringView value) {
    separate();
    appendCsvField(m_bytes, value);
}

void CsvRecords::instant(Instant value) {
    separate();
    // Digits, dashes, colons, "T" and a sign: never quoted.
    m_bytes += m_time.format(value).toLatin1();
}

void CsvRecords::seconds(double value) {
    number(wholeSeconds(value));
}

void CsvRecords::number(std::int64_t value) {
    separate();
    m_bytes += QByteArray::number(static_cast<qlonglong>(value));
}

void CsvRecords::empty() {
    separate();
}

void CsvRecords::endRecord() {
    m_bytes += "\r\n";
    m_startOfRecord = true;
}

} // namespace corvane
