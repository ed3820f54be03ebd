// What goes over the wire to the shared history and how its answers are read, without a
// server: the parameters' exact text, the push document, and rows good and bad.
#include "core/MirrorProtocol.h"
#include "platform/postgres/PgReply.h"

#include "NamedCases.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace corvane;
using Row = PgRows::Row;

namespace {

using corvane::test::CaseName;
using corvane::test::PrintTo;

// Makes a cell or parameter that holds a value, as opposed to std::nullopt, which stands for SQL
// NULL. The bytes end at the first NUL, as with any C string.
std::optional<QByteArray> text(const char *value) {
    return QByteArray(value);
}

// UUIDs in the form the statements are expected to carry: lower case and without braces, unlike
// QUuid's default text. The two differ only in the first digit, so a mix-up shows up as a failed
// comparison and not as a parse error.
const char *const kIdText = "0b7c0f7e-2a3b-4c5d-8e9f-a0b1c2d3e4f5";
const char *const kOtherIdText = "1b7c0f7e-2a3b-4c5d-8e9f-a0b1c2d3e4f5";
const QUuid kId = QUuid::fromString(QLatin1StringView(kIdText));
const QUuid kOtherId = QUuid::fromString(QLatin1StringView(kOtherIdText));

// An instant and the exact parameter text sendReset must produce for it.
struct ExactTextCase {
    Instant at;
    const char *text;
};

class ResetParameter : public ::testing::TestWithParam<ExactTextCase> {};

// The reset's instant travels as the shortest text that reads back as the same double.
TEST_P(ResetParameter, IsTheShortestExactText) {
    const auto statement = mirror::sendReset(GetParam().at);
    ASSERT_EQ(statement.parameters.size(), 1u);
    EXPECT_EQ(statement.parameters[0], text(GetParam().text));
    EXPECT_FALSE(statement.script);
}

// Shortest may mean exponent form: 1.7e+09 takes 7 characters where 1700000000 takes 10. With a
// quarter second added the fixed form wins, since all its digits are needed. A third needs 16
// digits to read back as the same double.
INSTANTIATE_TEST_SUITE_P(Instants, ResetParameter,
                         ::testing::Values(ExactTextCase{1'700'000'000.0, "1.7e+09"},
                                           ExactTextCase{1'700'000'000.25, "1700000000.25"},
                                           ExactTextCase{0.1, "0.1"},
                                           ExactTextCase{1.0 / 3.0, "0.3333333333333333"},
                                           ExactTextCase{-5.5, "-5.5"}));

TEST(MirrorStatements, PullAsksForChangesAfterTheCursorUpToTheBatch) {
    // The cursor is larger than 32 bits can hold, so a narrowing anywhere on the way to the text
    // would change the parameter.
    const auto statement = mirror::pull(123456789012, 50000);
    EXPECT_EQ(statement.parameters, (PgLink::Parameters{text("123456789012"), text("50000")}));
    // The comparison is strict: the row whose change number equals the cursor has been read
    // already and must not come again.
    EXPECT_TRUE(statement.sql.contains("change > $1::bigint"));
    EXPECT_TRUE(statement.sql.contains("LIMIT $2::bigint"));
}

TEST(MirrorStatements, ARenewalNamesTheMonitorItsLeaseAndTheRunsItHears) {
    const auto statement = mirror::renewPresence(kId, 1'700'000'000.25, 180, {kId, kOtherId});
    // The runs travel as one PostgreSQL array literal, {id,id}. The expression has to begin with a
    // QByteArray: a plain literal or kIdText on the left of + would be pointer arithmetic. The
    // instant has the same shortest text as in sendReset.
    EXPECT_EQ(statement.parameters,
              (PgLink::Parameters{text(kIdText), text("1700000000.25"), text("180"),
                                  QByteArray("{") + kIdText + ',' + kOtherIdText + '}'}));
    // With no runs the fourth parameter is still an array, an empty one, and not NULL. A
    // comparison against a NULL array in SQL yields NULL instead of true or false.
    EXPECT_EQ(mirror::renewPresence(kId, 1, 1, {}).parameters.at(3), text("{}"));
}

TEST(MirrorStatements, OnlyTheSchemaIsAScript) {
    EXPECT_TRUE(mirror::createSchema().script);
    // The list needs elements of one type, so the optional from listen is dereferenced here. That
    // holds as long as the name keeps the form listen accepts; a change to that form must change
    // this name too. pushSeats has the same check in its own test.
    for (const auto &statement :
         {mirror::readSchema(), mirror::openAccount(),
          *mirror::listen("corvane_0123456789abcdef0123456789abcdef"), mirror::readReset(),
          mirror::push({}, {}), mirror::renewPresence({}, 0, 1, {}), mirror::pull(0, 1),
          mirror::sendReset(1)})
        EXPECT_FALSE(statement.script) << statement.sql.toStdString();
}

// The channel's name is written into the statement (LISTEN takes no parameter): only a name
// of the form the server makes is.
struct ChannelCase {
    // Labels the case in the test's name, so it must be unique within the suite and keep to
    // letters, digits and underscores.
    std::string name;
    QByteArray channel;
    // Whether listen gives a statement at all; a refused name gives an empty optional.
    bool accepted;
};

class ListenChannel : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(ListenChannel, OnlyTheServersOwnFormIsListenedTo) {
    const auto statement = mirror::listen(GetParam().channel);
    ASSERT_EQ(statement.has_value(), GetParam().accepted);
    if (statement) {
        // The expected SQL has the name in double quotes, as an identifier taken literally. The
        // assertion above has already settled whether a statement is due, so skipping this check
        // cannot hide a wrong refusal.
        EXPECT_EQ(statement->sql, "LISTEN \"" + GetParam().channel + '"');
    }
}

// The accepted form is the prefix and 32 lowercase hex digits. The short and long cases have 31
// and 33. The case with a quote keeps the length at 32, so it is the character that gets it
// refused: inside the statement it would end the quoted identifier early.
INSTANTIATE_TEST_SUITE_P(
    Names, ListenChannel,
    ::testing::Values(
        ChannelCase{"made_by_the_server", "corvane_0123456789abcdef0123456789abcdef", true},
        ChannelCase{"empty", "", false},
        ChannelCase{"uppercase_digits", "corvane_0123456789ABCDEF0123456789abcdef", false},
        ChannelCase{"one_short", "corvane_0123456789abcdef0123456789abcde", false},
        ChannelCase{"one_long", "corvane_0123456789abcdef0123456789abcdef0", false},
        ChannelCase{"a_quote", "corvane_0123456789abcdef0123456789abcd\"f", false},
        ChannelCase{"another_prefix", "postgres_0123456789abcdef0123456789abcdef", false},
        ChannelCase{"the_shared_channel_of_old", "corvane_license_event", false}),
    CaseName{});

TEST(MirrorRows, APushAnswersTheIdsItRefusedOrReleasedAndWhetherToReadBack) {
    // A reply without rows is the plain success: nothing refused, nothing released, nothing to
    // read back.
    const auto none = mirror::pushReply(PgRows::fromText(2, {}));
    EXPECT_TRUE(none.refused.empty());
    EXPECT_TRUE(none.released.empty());
    EXPECT_FALSE(none.readBack);
    const auto refused = mirror::pushReply(PgRows::fromText(2, {{text(kIdText), text("refused")}}));
    EXPECT_EQ(refused.refused, std::vector<QUuid>{kId});
    EXPECT_FALSE(refused.readBack);
    // Row by row: the first id goes to refused; the row with NULL for an id and "changed" sets
    // readBack; the second id goes to released; "not an id" is dropped instead of becoming a null
    // UUID in the list; the unknown word leaves its row without effect, so kId stands in refused
    // once.
    const auto all =
        mirror::pushReply(PgRows::fromText(2, {{text(kIdText), text("refused")},
                                               {std::nullopt, text("changed")},
                                               {text(kOtherIdText), text("released")},
                                               {text("not an id"), text("released")},
                                               {text(kIdText), text("something newer")}}));
    EXPECT_EQ(all.refused, std::vector<QUuid>{kId});
    EXPECT_EQ(all.released, std::vector<QUuid>{kOtherId});
    EXPECT_TRUE(all.readBack);
    // A renewal that ended runs is read back.
    EXPECT_TRUE(mirror::presenceChangedStops(PgRows::fromText(1, {{text("t")}})));
    // PostgreSQL writes booleans as t and f in text form. A reply without a row counts as no
    // change.
    EXPECT_FALSE(mirror::presenceChangedStops(PgRows::fromText(1, {{text("f")}})));
    EXPECT_FALSE(mirror::presenceChangedStops(PgRows::fromText(1, {})));
    // The name is handed on as it came, even in a form unlike the server's; checking it is left to
    // listen.
    EXPECT_EQ(mirror::accountChannel(PgRows::fromText(1, {{text("corvane_x")}})), "corvane_x");
    EXPECT_EQ(mirror::accountChannel(PgRows::fromText(1, {})), "");
}

TEST(MirrorStatements, PushCarriesEveryFieldAndNoNulCharacter) {
    // An open run: no stop, and a NUL inside the user's name, which PostgreSQL text cannot store.
    // The NUL is joined in as a QChar so that the string goes on after it.
    OutgoingChange open{{kId,
                         QStringLiteral("42"),
                         QStringLiteral("m"),
                         QStringLiteral("a") + QChar(0) + QStringLiteral("b"),
                         10.5,
                         std::nullopt,
                         {}},
                        1};
    // A closed run whose serial would break out of a quoted SQL literal and whose machine begins
    // with a byte-order mark. Both must arrive unchanged, as the document is a parameter and not
    // part of the statement.
    OutgoingChange closed{{kOtherId,
                           QStringLiteral("'; --"),
                           QStringLiteral("\uFEFFm"),
                           QStringLiteral("u"),
                           11,
                           12.25,
                           {}},
                          2};
    const auto statement = mirror::push({open, closed}, kOtherId);
    ASSERT_EQ(statement.parameters.size(), 2u);
    EXPECT_EQ(statement.parameters[1], text(kOtherIdText));
    const auto events = QJsonDocument::fromJson(*statement.parameters[0]).array();
    // Text that does not parse gives an empty array, so this also stops the test before events are
    // indexed.
    ASSERT_EQ(events.size(), 2);
    const auto first = events[0].toObject();
    EXPECT_EQ(first[QStringLiteral("id")].toString(), QString::fromLatin1(kIdText));
    EXPECT_EQ(first[QStringLiteral("serialNumber")].toString(), QStringLiteral("42"));
    // The NUL becomes the replacement character, U+FFFD, and the b after it survives: the text is
    // neither cut nor shortened.
    EXPECT_EQ(first[QStringLiteral("user")].toString(), QStringLiteral("a\uFFFDb"));
    EXPECT_EQ(first[QStringLiteral("start")].toDouble(), 10.5);
    // A missing key would read as undefined, for which isNull is false. The stop of an open run
    // must therefore be present and null.
    EXPECT_TRUE(first[QStringLiteral("stop")].isNull());
    const auto second = events[1].toObject();
    EXPECT_EQ(second[QStringLiteral("serialNumber")].toString(), QStringLiteral("'; --"));
    // Qt's reader drops a byte-order mark inside a string; the server keeps it.
    EXPECT_TRUE(statement.parameters[0]->contains("\"machine\":\"\xEF\xBB\xBFm\""));
    EXPECT_EQ(second[QStringLiteral("stop")].toDouble(), 12.25);
}

// Seats travel with their exact serial (no NUL, as events' texts), cleared ones as null.
TEST(MirrorStatements, PushSeatsCarriesEveryCount) {
    // The first count has a number of seats, the second has none and a serial ending in NUL, which
    // must not be lost as a terminator.
    const auto statement = mirror::pushSeats(std::vector<SeatCount>{
        {QStringLiteral("'; --"), 5, 10.25}, {QStringLiteral("a") + QChar(0), std::nullopt, 11}});
    EXPECT_FALSE(statement.script);
    ASSERT_EQ(statement.parameters.size(), 1u);
    const auto counts = QJsonDocument::fromJson(*statement.parameters[0]).array();
    ASSERT_EQ(counts.size(), 2);
    EXPECT_EQ(counts[0].toObject()[QStringLiteral("serialNumber")].toString(),
              QStringLiteral("'; --"));
    EXPECT_EQ(counts[0].toObject()[QStringLiteral("seats")].toInt(), 5);
    EXPECT_EQ(counts[0].toObject()[QStringLiteral("changedAt")].toDouble(), 10.25);
    EXPECT_EQ(counts[1].toObject()[QStringLiteral("serialNumber")].toString(),
              QStringLiteral("a\uFFFD"));
    // As with an open run's stop, the key has to be there with null; leaving it out would fail
    // here.
    EXPECT_TRUE(counts[1].toObject()[QStringLiteral("seats")].isNull());
}

struct SchemaCase {
    const char *name;
    // Given apart from the rows, so that a reply without rows still has a width.
    int columns;
    std::vector<Row> rows;
    // Empty when the version cannot be read or the reply has the wrong shape.
    std::optional<std::int64_t> version;
    QByteArray key;
};

class SchemaRows : public ::testing::TestWithParam<SchemaCase> {};

TEST_P(SchemaRows, GiveTheVersionAndTheHistorysKey) {
    const auto &c = GetParam();
    const auto info = mirror::schemaInfo(PgRows::fromText(c.columns, c.rows));
    EXPECT_EQ(info.version, c.version);
    EXPECT_EQ(info.mirrorKey, c.key);
}

// The shape is judged first: without exactly one row of two columns neither value is given. Within
// a good row the two are read separately, so a version of "one", "1x" or NULL is lost while the
// key "a/t" is kept. The whole text must be a number: "1x" does not count as 1. A newer version is
// reported as it is.
INSTANTIATE_TEST_SUITE_P(
    Answers, SchemaRows,
    ::testing::Values(
        SchemaCase{"One", 2, {{text("1"), text("abc/team")}}, 1, "abc/team"},
        SchemaCase{"Newer", 2, {{text("2"), text("abc/team")}}, 2, "abc/team"},
        SchemaCase{"NoRow", 2, {}, std::nullopt, {}},
        SchemaCase{
            "TwoRows", 2, {{text("1"), text("a/t")}, {text("1"), text("b/t")}}, std::nullopt, {}},
        SchemaCase{"NotANumber", 2, {{text("one"), text("a/t")}}, std::nullopt, "a/t"},
        SchemaCase{"NumberAndMore", 2, {{text("1x"), text("a/t")}}, std::nullopt, "a/t"},
        SchemaCase{"NullVersion", 2, {{std::nullopt, text("a/t")}}, std::nullopt, "a/t"},
        SchemaCase{"OneColumn", 1, {{text("1")}}, std::nullopt, {}}),
    CaseName());

struct ResetCase {
    const char *name;
    int columns;
    std::vector<Row> rows;
    // Empty both when there was no reset and when the answer cannot be read; the two look the same
    // to the caller.
    std::optional<Instant> at;
};

class ResetRows : public ::testing::TestWithParam<ResetCase> {};

TEST_P(ResetRows, GiveTheAccountsLastReset) {
    const auto &c = GetParam();
    EXPECT_EQ(mirror::resetInstant(PgRows::fromText(c.columns, c.rows)), c.at);
}

// The exponent case reads back the very text sendReset writes for that instant, so the two
// directions agree.
INSTANTIATE_TEST_SUITE_P(
    Answers, ResetRows,
    ::testing::Values(ResetCase{"None", 1, {}, std::nullopt},
                      ResetCase{"One", 1, {{text("1700000000.5")}}, 1'700'000'000.5},
                      ResetCase{"Exponent", 1, {{text("1.7e+09")}}, 1.7e9},
                      ResetCase{"Garbage", 1, {{text("yesterday")}}, std::nullopt},
                      ResetCase{"Null", 1, {{std::nullopt}}, std::nullopt},
                      ResetCase{"TwoColumns", 2, {{text("1"), text("2")}}, std::nullopt}),
    CaseName());

// Builds a row in the column order of the pull: id, serial, machine, user, start, stop, change,
// merged-into. Stop and merged-into are optional because NULL has a meaning there: still open, and
// not merged.
Row pulledRow(const char *id, const char *serial, const char *start, std::optional<QByteArray> stop,
              const char *change, std::optional<QByteArray> mergedInto = std::nullopt) {
    return {text(id),    text(serial),    text("machine"), text("user"),
            text(start), std::move(stop), text(change),    std::move(mergedInto)};
}

// The event pulledRow should turn into, with the same machine and user. The change number has no
// place in it, as it only moves the cursor. A null mergedInto means the event stands for itself.
MirrorEvent pulledEvent(QUuid id, const char *serial, Instant start, std::optional<Instant> stop,
                        QUuid mergedInto = {}) {
    return {id,
            QString::fromUtf8(serial),
            QStringLiteral("machine"),
            QStringLiteral("user"),
            start,
            stop,
            mergedInto};
}

struct PullCase {
    const char *name;
    std::vector<Row> rows;
    // The cursor the pull was asked with, and the lower bound of the next one.
    std::int64_t after;
    std::vector<MirrorEvent> events;
    std::int64_t lastChange;
};

class PulledRows : public ::testing::TestWithParam<PullCase> {};

// A row whose start or change number cannot be read is left out; the cursor moves to the
// highest change number read.
TEST_P(PulledRows, BecomeEventsAndTheNextCursor) {
    const auto &c = GetParam();
    mirror::TextPool texts;
    const auto pulled =
        mirror::pulledEvents(PgRows::fromText(mirror::kPullColumns, c.rows), c.after, texts);
    EXPECT_EQ(pulled.events, c.events);
    EXPECT_EQ(pulled.lastChange, c.lastChange);
}

// An unreadable start, change number or merge mark drops the row, whereas an unreadable stop or id
// keeps it, as an open run or with a null id. In UnreadableChangeLeftOut the cursor ends at 8,
// from the row that could be read. In CursorNeverGoesBack the row with change 3 still gives its
// event, but the cursor stays at 7.
INSTANTIATE_TEST_SUITE_P(
    Answers, PulledRows,
    ::testing::Values(
        PullCase{"Nothing", {}, 7, {}, 7},
        PullCase{"OpenAndClosed",
                 {pulledRow(kIdText, "42", "10", std::nullopt, "8"),
                  pulledRow(kOtherIdText, "43", "11.5", text("20"), "9")},
                 7,
                 {pulledEvent(kId, "42", 10, std::nullopt), pulledEvent(kOtherId, "43", 11.5, 20)},
                 9},
        PullCase{"UnreadableStartLeftOut",
                 {pulledRow(kIdText, "42", "soon", std::nullopt, "8"),
                  pulledRow(kOtherIdText, "43", "11", std::nullopt, "9")},
                 7,
                 {pulledEvent(kOtherId, "43", 11, std::nullopt)},
                 9},
        PullCase{"UnreadableChangeLeftOut",
                 {pulledRow(kIdText, "42", "10", std::nullopt, "8"),
                  pulledRow(kOtherIdText, "43", "11", std::nullopt, "next")},
                 7,
                 {pulledEvent(kId, "42", 10, std::nullopt)},
                 8},
        PullCase{"UnreadableStopIsOpen",
                 {pulledRow(kIdText, "42", "10", text("later"), "8")},
                 7,
                 {pulledEvent(kId, "42", 10, std::nullopt)},
                 8},
        PullCase{"UnreadableIdIsNull",
                 {pulledRow("not-a-uuid", "42", "10", std::nullopt, "8")},
                 7,
                 {pulledEvent(QUuid(), "42", 10, std::nullopt)},
                 8},
        PullCase{"MergedIntoAnother",
                 {pulledRow(kIdText, "42", "10", text("20"), "8", text(kOtherIdText))},
                 7,
                 {pulledEvent(kId, "42", 10, 20, kOtherId)},
                 8},
        // Read as an event of its own, it would count a run twice.
        PullCase{"UnreadableMarkLeftOut",
                 {pulledRow(kIdText, "42", "10", std::nullopt, "8", text("x")),
                  pulledRow(kOtherIdText, "43", "11", std::nullopt, "9")},
                 7,
                 {pulledEvent(kOtherId, "43", 11, std::nullopt)},
                 9},
        PullCase{"CursorNeverGoesBack",
                 {pulledRow(kIdText, "42", "10", std::nullopt, "3")},
                 7,
                 {pulledEvent(kId, "42", 10, std::nullopt)},
                 7}),
    CaseName());

// Seat counts come in the same reply: rows with a serial and no id, the seats in the stop's
// place. A count out of range or not whole is left out; the cursor still moves past it.
TEST(PulledRows, WithoutAnIdAreSeatCounts) {
    // The return type is spelled out because a lambda cannot deduce one from a braced list. The
    // instant of the count sits in the start's column.
    const auto seatRow = [](const char *serial, const char *at, std::optional<QByteArray> seats,
                            const char *change) -> Row {
        return {std::nullopt, text(serial),     std::nullopt, std::nullopt,
                text(at),     std::move(seats), text(change), std::nullopt};
    };
    mirror::TextPool texts;
    // Serial 42 appears both as a count and as a run: the NULL id tells them apart, not the
    // serial. NULL seats are kept as a cleared count, while 0, 2.5 and 10000 are left out. The
    // last row, change 13, is one of those left out and still sets the cursor; otherwise the next
    // pull would ask for it again.
    const auto pulled = mirror::pulledEvents(
        PgRows::fromText(mirror::kPullColumns, {seatRow("42", "10.5", text("5"), "8"),
                                                pulledRow(kIdText, "42", "10", std::nullopt, "9"),
                                                seatRow("43", "11", std::nullopt, "10"),
                                                seatRow("44", "12", text("0"), "11"),
                                                seatRow("45", "12", text("2.5"), "12"),
                                                seatRow("46", "12", text("10000"), "13")}),
        7, texts);
    EXPECT_EQ(pulled.seats, (std::vector<SeatCount>{{QStringLiteral("42"), 5, 10.5},
                                                    {QStringLiteral("43"), std::nullopt, 11}}));
    EXPECT_EQ(pulled.events, (std::vector<MirrorEvent>{pulledEvent(kId, "42", 10, std::nullopt)}));
    EXPECT_TRUE(pulled.spans.empty());
    EXPECT_EQ(pulled.lastChange, 13);
}

// The row would be readable but for its width: it lacks the merged-into column. The whole reply is
// set aside and the cursor stays at 7 although the row says 8, so no change is passed over unread.
TEST(PulledRows, OfAnotherShapeGiveNothing) {
    mirror::TextPool texts;
    const auto pulled =
        mirror::pulledEvents(PgRows::fromText(7, {{text(kIdText), text("42"), text("m"), text("u"),
                                                   text("10"), std::nullopt, text("8")}}),
                             7, texts);
    EXPECT_TRUE(pulled.events.empty());
    EXPECT_EQ(pulled.lastChange, 7);
}

TEST(PulledRows, KeepALeadingByteOrderMarkAndShareEqualTexts) {
    mirror::TextPool texts;
    // The literal is split after the mark because a hex escape takes in all hex digits that
    // follow: written together, 42 would become part of the last byte's escape.
    const auto pulled = mirror::pulledEvents(
        PgRows::fromText(mirror::kPullColumns, {pulledRow(kIdText,
                                                          "\xEF\xBB\xBF"
                                                          "42",
                                                          "10", std::nullopt, "8"),
                                                pulledRow(kOtherIdText,
                                                          "\xEF\xBB\xBF"
                                                          "42",
                                                          "11", std::nullopt, "9")}),
        0, texts);
    ASSERT_EQ(pulled.events.size(), 2u);
    EXPECT_EQ(pulled.events[0].serialNumber, QStringLiteral("\uFEFF42"));
    // One decoded text serves both rows.
    EXPECT_TRUE(pulled.events[0].serialNumber.isSharedWith(pulled.events[1].serialNumber));
}

// A row libpq built for a stand-in reads like a server's: NULL apart from empty text.
TEST(PgRowsFromText, KeepNullApartFromEmptyText) {
    // The second row has one cell for two columns, to show how the missing one is filled.
    const auto rows = PgRows::fromText(2, {{text(""), std::nullopt}, {text("x")}});
    ASSERT_EQ(rows.rowCount(), 2);
    ASSERT_EQ(rows.columnCount(), 2);
    EXPECT_FALSE(rows.isNull(0, 0));
    EXPECT_EQ(rows.value(0, 0), QByteArrayView(""));
    EXPECT_TRUE(rows.isNull(0, 1));
    EXPECT_EQ(rows.value(1, 0), QByteArrayView("x"));
    EXPECT_TRUE(rows.isNull(1, 1)); // a row shorter than the columns ends in NULLs
}

} // namespace
