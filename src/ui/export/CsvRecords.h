#pragma once

#include "platform/Clock.h"
#include "platform/icu/CalendarContext.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <unicode/smpdtfmt.h>

namespace corvane {

// Exported tables are CSV as RFC 4180 has it, in UTF-8 without a byte-order mark: fields
// separated by commas, records ended by CR LF, a field quoted only when it holds a comma, a
// double quote, a CR or a LF, with its double quotes doubled. Values are written as recorded:
// a serial "=1+2" stays "=1+2", with no escaping for spreadsheets.

// Appends one field to `out`, quoted where it has to be.
void appendCsvField(QByteArray &out, QStringView field);

// The instant as ISO 8601 in the zone, to the second with the zone's offset at that instant:
// "2026-12-14T09:30:05+01:00". The fraction is dropped, as the tabs drop it; an offset that
// is not whole minutes (a zone's old local mean time) keeps its seconds, so the text always
// names the same instant.
class IsoTimestampFormat final {
public:
    explicit IsoTimestampFormat(const icu::TimeZone &zone);
    ~IsoTimestampFormat();
    IsoTimestampFormat(const IsoTimestampFormat &) = delete;
    IsoTimestampFormat &operator=(const IsoTimestampFormat &) = delete;

    // Empty for an instant that is not finite.
    QString format(Instant t) const;

private:
    std::unique_ptr<icu::SimpleDateFormat> m_format;
};

// A duration in whole seconds, truncated toward zero as the tab's totals are truncated to
// whole minutes, so a total read back from the export shows as the tab shows it.
std::int64_t wholeSeconds(double seconds);

// The records of one export, field by field. An ICU format must not be shared between
// threads, so each writer makes its own.
class CsvRecords final {
public:
    explicit CsvRecords(const CalendarContext &calendar);

    void text(QStringView value);
    void instant(Instant value);
    void seconds(double value);
    void number(std::int64_t value);
    void empty();
    void endRecord();

    QByteArray &bytes() { return m_bytes; }

private:
    void separate();

    IsoTimestampFormat m_time;
    QByteArray m_bytes;
    bool m_startOfRecord = true;
};

} // namespace corvane
