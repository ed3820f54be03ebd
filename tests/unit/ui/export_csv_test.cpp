// The exported CSV as bytes: RFC 4180 quoting, UTF-8 without a byte-order mark, CR LF line
// ends; times as ISO 8601 with the pinned zone's offset of that instant; durations in whole
// seconds; and a file that is written completely or not at all.
#include "FileSizeLimit.h"
#include "NamedCases.h"
#include "TempDir.h"
#include "ui/export/CsvExport.h"
#include "ui/export/CsvRecords.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <gtest/gtest.h>
#include <limits>
#include <sys/resource.h>
#include <unicode/locid.h>

using namespace corvane;
using namespace Qt::StringLiterals;

namespace {

using corvane::test::PrintTo;

QByteArray field(const QString &value) {
    QByteArray out;
    appendCsvField(out, value);
    return out;
}

struct FieldCase {
    std::string name;
    QString value;
    QByteArray expected;
};

class CsvField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(CsvField, IsQuotedOnlyWhenItHasTo) {
    EXPECT_EQ(field(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CsvField,
    ::testing::Values(
        FieldCase{"plain", QStringLiteral("A-100"), "A-100"},
        FieldCase{"comma", QStringLiteral("lab,1"), "\"lab,1\""},
        FieldCase{"quote", QStringLiteral("say \"hi\""), "\"say \"\"hi\"\"\""},
        FieldCase{"onlyAQuote", QStringLiteral("\""), "\"\"\"\""},
        FieldCase{"carriageReturn", QStringLiteral("a\rb"), "\"a\rb\""},
        FieldCase{"lineFeed", QStringLiteral("a\nb"), "\"a\nb\""},
        FieldCase{"crlf", QStringLiteral("a\r\nb"), "\"a\r\nb\""},
        // Spaces belong to the field and need no quotes.
        FieldCase{"spacesAround", QStringLiteral("  ann  "), "  ann  "},
        FieldCase{"empty", QString(), ""}, FieldCase{"tab", QStringLiteral("a\tb"), "a\tb"},
        FieldCase{"nonAscii", QString::fromUtf8("Zoë on 東京 🖥"),
                  "Zo\xC3\xAB on \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x96\xA5"},
        // Kept as recorded: a reader that drops a byte-order mark at the start of a file must
        // not find one at the start of a field either, as only the file's first bytes are one.
        FieldCase{"leadingByteOrderMark", QChar(0xFEFF) + QStringLiteral("ann"),
                  "\xEF\xBB\xBF"
                  "ann"},
        // No spreadsheet escaping.
        FieldCase{"formula", QStringLiteral("=1+2"), "=1+2"},
        FieldCase{"formulaWithComma", QStringLiteral("=SUM(1,2)"), "\"=SUM(1,2)\""}),
    corvane::test::CaseName());

TEST(CsvField, AVeryLongFieldIsWrittenWhole) {
    const QString value = QString(200000, u'x') + QStringLiteral(",\"") + QString(200000, u'y');
    const QByteArray expected =
        '"' + QByteArray(200000, 'x') + ",\"\"" + QByteArray(200000, 'y') + '"';
    EXPECT_EQ(field(value), expected);
}

CalendarContext zone(const char *id) {
    return CalendarContext(icu::Locale("en_US"), QString::fromLatin1(id));
}

struct TimeCase {
    std::string name;
    const char *zone;
    Instant instant;
    QString expected;
};

class IsoTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(IsoTime, HasTheOffsetOfThatInstant) {
    const IsoTimestampFormat format(zone(GetParam().zone).timeZone());
    EXPECT_EQ(format.format(GetParam().instant), GetParam().expected);
}

// 2025-03-09 and 2025-11-02 are New York's changes: 02:00 EST is 03:00 EDT, and 02:00 EDT is
// 01:00 EST again.
INSTANTIATE_TEST_SUITE_P(
    Table, IsoTime,
    ::testing::Values(
        TimeCase{"berlinWinter", "Europe/Berlin", 1797237005, u"2026-12-14T09:30:05+01:00"_s},
        TimeCase{"newYorkBeforeSpringForward", "America/New_York", 1741503599,
                 u"2025-03-09T01:59:59-05:00"_s},
        TimeCase{"newYorkAtSpringForward", "America/New_York", 1741503600,
                 u"2025-03-09T03:00:00-04:00"_s},
        TimeCase{"newYorkBeforeFallBack", "America/New_York", 1762063199,
                 u"2025-11-02T01:59:59-04:00"_s},
        TimeCase{"newYorkAtFallBack", "America/New_York", 1762063200,
                 u"2025-11-02T01:00:00-05:00"_s},
        TimeCase{"halfHourNegativeOffset", "America/St_Johns", 1768478400,
                 u"2026-01-15T08:30:00-03:30"_s},
        TimeCase{"utcHasAnOffsetToo", "UTC", 0, u"1970-01-01T00:00:00+00:00"_s},
        // The fraction is dropped, as on screen: the second that has begun.
        TimeCase{"fractionDropped", "UTC", 59.999, u"1970-01-01T00:00:59+00:00"_s},
        TimeCase{"fractionBeforeTheEpoch", "UTC", -0.25, u"1969-12-31T23:59:59+00:00"_s},
        // The store's default start: Gregorian all the way back, as ISO 8601 counts.
        TimeCase{"defaultStart", "UTC", -62135596800, u"0001-01-01T00:00:00+00:00"_s},
        TimeCase{"theDayBeforeYearOne", "UTC", -62135683200, u"0000-12-31T00:00:00+00:00"_s},
        TimeCase{"notFinite", "UTC", std::numeric_limits<double>::quiet_NaN(), QString()}),
    corvane::test::CaseName());

TEST(IsoTime, ALocalMeanTimeOffsetKeepsItsSeconds) {
    // New York before 1883 ran on its own mean time, 4:56:02 behind Greenwich: the written
    // time and offset still name the very instant.
    const IsoTimestampFormat format(zone("America/New_York").timeZone());
    EXPECT_EQ(format.format(-5364576000), u"1800-01-01T19:03:58-04:56:02"_s);
}

TEST(WholeSeconds, TruncateTowardZeroLikeTheTabsMinutes) {
    EXPECT_EQ(wholeSeconds(5400.999), 5400);
    EXPECT_EQ(wholeSeconds(59.5), 59);
    EXPECT_EQ(wholeSeconds(0), 0);
    EXPECT_EQ(wholeSeconds(-0.5), 0);
    EXPECT_EQ(wholeSeconds(-61.5), -61);
    EXPECT_EQ(wholeSeconds(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(wholeSeconds(1e300), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(wholeSeconds(-1e300), std::numeric_limits<std::int64_t>::min());
}

TEST(CsvRecords, FieldsOfEveryKindMakeCrlfRecords) {
    CsvRecords records(zone("America/New_York"));
    records.text(u"Serial"_s);
    records.text(u"When, exactly"_s);
    records.text(u"Seconds"_s);
    records.endRecord();
    records.text(u"A-1"_s);
    records.instant(1741503600.75);
    records.seconds(3599.9);
    records.endRecord();
    records.empty();
    records.empty();
    records.number(-3);
    records.endRecord();
    EXPECT_EQ(records.bytes(), QByteArray("Serial,\"When, exactly\",Seconds\r\n"
                                          "A-1,2025-03-09T03:00:00-04:00,3599\r\n"
                                          ",,-3\r\n"));
}

// A table of `rows` rows of one long field each.
ExportTable longRows(qsizetype rows) {
    ExportTable table;
    table.header = {u"Name"_s};
    table.rowCount = rows;
    table.write = [](qsizetype row, CsvRecords &records) {
        records.text(QString(100, u'a') + QString::number(row));
        records.endRecord();
    };
    return table;
}

TEST(CsvFile, IsTheTablesRecords) {
    TempDir dir;
    ExportTable table = longRows(2);
    table.header = {u"Name"_s, u"Count"_s};
    table.write = [](qsizetype row, CsvRecords &records) {
        records.text(row == 0 ? u"=1+2"_s : u"b\"c"_s);
        records.number(row);
        records.endRecord();
    };
    CsvWriteProgress progress;
    QString error;
    const QString path = dir.path(u"out.csv"_s);
    ASSERT_EQ(writeCsvFile(path, table, zone("UTC"), progress, &error), CsvWriteResult::written)
        << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("Name,Count\r\n=1+2,0\r\n\"b\"\"c\",1\r\n"));
    EXPECT_EQ(progress.rowsWritten.load(), 2);
}

TEST(CsvFile, AFolderThatIsNotThereFailsWithTheReason) {
    TempDir dir;
    CsvWriteProgress progress;
    QString error;
    const QString path = dir.path(u"missing/out.csv"_s);
    EXPECT_EQ(writeCsvFile(path, longRows(3), zone("UTC"), progress, &error),
              CsvWriteResult::failed);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(path));
}

TEST(CsvFile, AWriteThatFailsHalfwayLeavesNothingAndKeepsTheOldFile) {
    TempDir dir;
    const QString path = dir.path(u"out.csv"_s);
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old\r\n");
    }
    CsvWriteProgress progress;
    QString error;
    CsvWriteResult result;
    {
        const FileSizeLimit limit(64 * 1024);
        // About 2 MB: far past the limit, in several chunks.
        result = writeCsvFile(path, longRows(20000), zone("UTC"), progress, &error);
    }
    EXPECT_EQ(result, CsvWriteResult::failed);
    EXPECT_FALSE(error.isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("old\r\n"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.root()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{u"out.csv"_s});
}

TEST(CsvFile, AShortFileThatMeetsAFullDiskIsNotCommitted) {
    // Smaller than any buffer: the disk fills on the one write of the whole file.
    TempDir dir;
    const QString path = dir.path(u"out.csv"_s);
    CsvWriteProgress progress;
    QString error;
    CsvWriteResult result;
    {
        const FileSizeLimit limit(64);
        result = writeCsvFile(path, longRows(3), zone("UTC"), progress, &error);
    }
    EXPECT_EQ(result, CsvWriteResult::failed);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QDir(dir.root()).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty());
}

TEST(CsvFile, ACancelledWriteLeavesNoFile) {
    TempDir dir;
    const QString path = dir.path(u"out.csv"_s);
    CsvWriteProgress progress;
    ExportTable table = longRows(100000);
    const auto write = table.write;
    table.write = [&progress, write](qsizetype row, CsvRecords &records) {
        if (row == 5000)
            progress.cancelled = true;
        write(row, records);
    };
    QString error;
    EXPECT_EQ(writeCsvFile(path, table, zone("UTC"), progress, &error), CsvWriteResult::cancelled);
    EXPECT_TRUE(QDir(dir.root()).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty());
}

} // namespace
