/*
 * Turns requests to the shared history into PostgreSQL statements, and reply rows back into
 * values, without touching a connection itself. Values travel as text parameters, except the
 * channel name in listen(), which becomes part of the SQL and is checked for that reason. The
 * readers test the number of columns before they use a row, and a reply of another shape gives the
 * same result as one with nothing in it. Columns are read by position, so the SELECT lists above
 * and the readers below have to change together.
 */
#include "core/MirrorProtocol.h"

#include "core/MirrorSchema.h"
#include "platform/Utf8Name.h"
#include "platform/postgres/PgReply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <charconv>

namespace corvane::mirror {

namespace {

// The second column joins mirror_id with the role, so two accounts on one server read different
// values.
constexpr const char *kReadSchema =
    "SELECT version, mirror_id::text || '/' || current_user FROM corvane.schema_info";
constexpr const char *kOpenAccount = "SELECT corvane.open_account()";
constexpr const char *kReset = "SELECT corvane.reset_account($1::double precision)";
constexpr const char *kReadReset =
    "SELECT instant FROM corvane.account_reset WHERE owner = current_user";
constexpr const char *kPush =
    "SELECT id::text, outcome FROM corvane.push_events($1::jsonb, $2::uuid)";
constexpr const char *kRenewPresence =
    "SELECT corvane.renew_presence($1::uuid, $2::double precision, $3::double precision, "
    "$4::uuid[])";
// The owner test repeats row-level security, so a role that bypasses it (a superuser)
// still reads only its own account.
// Events, watched spans and seat counts share the change numbers, so one cursor follows all
// three: a span is a row without a serial number (every event has one), a seat count a row with
// one but without an id (seats in the stop's place, null when cleared). Each side is limited on
// its own index first, so they merge without sorting the whole rest of the history.
constexpr const char *kPull =
    "(SELECT id::text, \"serialNumber\", machine, \"user\", start, stop, change, "
    "merged_into::text "
    "FROM corvane.license_event WHERE owner = current_user AND change > $1::bigint "
    "ORDER BY change LIMIT $2::bigint) "
    "UNION ALL "
    "(SELECT id::text, NULL, NULL, NULL, start, stop, change, NULL "
    "FROM corvane.watched_span WHERE owner = current_user AND change > $1::bigint "
    "ORDER BY change LIMIT $2::bigint) "
    "UNION ALL "
    "(SELECT NULL, serial_number, NULL, NULL, changed_at, seats::double precision, change, NULL "
    "FROM corvane.seat_count WHERE owner = current_user AND change > $1::bigint "
    "ORDER BY change LIMIT $2::bigint) "
    "ORDER BY 7 LIMIT $2::bigint";
constexpr const char *kPushWatched = "SELECT corvane.push_watched($1::jsonb)";
constexpr const char *kPushSeats = "SELECT corvane.push_seats($1::jsonb)";

// Exact text for a double: the shortest form that reads back as the same value.
QByteArray exactText(double value) {
    // The shortest exact form of a double takes at most 24 characters, as in
    // -2.2250738585072014e-308, so the buffer cannot run out and the error code needs no test.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, result.ptr - buffer);
}

// The number has to fill the whole text: "12.5" is read, while "12.5s", " 12.5" and an empty text
// give nothing. from_chars ignores the locale, so the decimal point is a point everywhere.
std::optional<double> parseDouble(QByteArrayView text) {
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

// As strict as parseDouble(): "42" is read, "42.0" is not, and a number beyond 64 bits gives
// nothing instead of a clipped value.
std::optional<std::int64_t> parseInteger(QByteArrayView text) {
    std::int64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

// PostgreSQL text cannot hold U+0000; such a character travels as U+FFFD.
QString storableText(QString text) {
    return text.replace(QChar(0), QChar(QChar::ReplacementCharacter));
}

// The batch becomes one JSON array, so one statement with the same parameters carries it whatever
// its size. An open run has a null `stop` rather than no key. The journal number is left out, as
// it has a meaning only in this store's queue.
QByteArray pushDocument(const std::vector<OutgoingChange> &changes) {
    QJsonArray events;
    for (const auto &change : changes) {
        const auto &event = change.event;
        QJsonObject object;
        object.insert(QStringLiteral("id"), event.id.toString(QUuid::WithoutBraces));
        object.insert(QStringLiteral("serialNumber"), storableText(event.serialNumber));
        object.insert(QStringLiteral("machine"), storableText(event.machine));
        object.insert(QStringLiteral("user"), storableText(event.user));
        object.insert(QStringLiteral("start"), event.start);
        object.insert(QStringLiteral("stop"),
                      event.stop ? QJsonValue(*event.stop) : QJsonValue(QJsonValue::Null));
        events.append(object);
    }
    return QJsonDocument(events).toJson(QJsonDocument::Compact);
}

} // namespace

Statement readSchema() {
    return {kReadSchema, {}, false};
}

Statement createSchema() {
    return {mirrorSchemaSql(), {}, true};
}

Statement openAccount() {
    return {kOpenAccount, {}, false};
}

// LISTEN takes an identifier, which PostgreSQL does not accept as a parameter, so the name is put
// into the statement's text. A quote inside it would end the identifier early; the check of
// length, prefix and digits excludes that, and any other name gives no statement.
std::optional<Statement> listen(const QByteArray &channel) {
    // "corvane_" and 32 lowercase hexadecimal digits, as the schema makes them.
    static const QByteArray prefix = QByteArrayLiteral("corvane_");
    if (channel.size() != prefix.size() + 32 || !channel.startsWith(prefix))
        return std::nullopt;
    for (const char c : channel.sliced(prefix.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::nullopt;
    return Statement{"LISTEN \"" + channel + '"', {}, false};
}

// Rounded text could put the reset on the other side of an event that starts at almost the same
// instant, so the double is sent exactly.
Statement sendReset(Instant at) {
    return {kReset, {exactText(at)}, false};
}

Statement readReset() {
    return {kReadReset, {}, false};
}

Statement push(const std::vector<OutgoingChange> &changes, const QUuid &monitor) {
    return {kPush, {pushDocument(changes), monitor.toByteArray(QUuid::WithoutBraces)}, false};
}

Statement pushWatched(std::span<const WatchedSpan> spans) {
    QJsonArray array;
    for (const auto &span : spans) {
        QJsonObject object;
        object.insert(QStringLiteral("id"), span.id.toString(QUuid::WithoutBraces));
        object.insert(QStringLiteral("start"), span.start);
        object.insert(QStringLiteral("stop"), span.stop);
        array.append(object);
    }
    return {kPushWatched, {QJsonDocument(array).toJson(QJsonDocument::Compact)}, false};
}

// A cleared count is sent as null with its changedAt, so clearing travels like any other change
// instead of being left out.
Statement pushSeats(std::span<const SeatCount> counts) {
    QJsonArray array;
    for (const auto &count : counts) {
        QJsonObject object;
        object.insert(QStringLiteral("serialNumber"), storableText(count.serialNumber));
        object.insert(QStringLiteral("seats"),
                      count.seats ? QJsonValue(*count.seats) : QJsonValue(QJsonValue::Null));
        object.insert(QStringLiteral("changedAt"), count.changedAt);
        array.append(object);
    }
    return {kPushSeats, {QJsonDocument(array).toJson(QJsonDocument::Compact)}, false};
}

Statement renewPresence(const QUuid &monitor, Instant at, double leaseSeconds,
                        const std::vector<QUuid> &held) {
    // An array literal of uuids: their text has no character that needs quoting.
    QByteArray array = "{";
    // Two ids give {a,b}; none give {}, which PostgreSQL reads as an empty array and not as null.
    // A size above 1 means that an id already follows the brace.
    for (const auto &id : held) {
        if (array.size() > 1)
            array += ',';
        array += id.toByteArray(QUuid::WithoutBraces);
    }
    array += '}';
    return {
        kRenewPresence,
        {monitor.toByteArray(QUuid::WithoutBraces), exactText(at), exactText(leaseSeconds), array},
        false};
}

// The cursor is exclusive: after 40, rows from 41 on are returned. The limit holds for each of the
// three sides and again for the merged rows: with limit 2 and sides 41, 44 and 42, 47 and 43, the
// reply is 41, 42. The next pull goes on after 42, so nothing is skipped.
Statement pull(std::int64_t afterChange, std::size_t limit) {
    return {kPull,
            {QByteArray::number(static_cast<qint64>(afterChange)),
             QByteArray::number(static_cast<qulonglong>(limit))},
            false};
}

SchemaInfo schemaInfo(const PgRows &rows) {
    if (rows.rowCount() != 1 || rows.columnCount() != kSchemaColumns)
        return {};
    return {parseInteger(rows.value(0, 0)), rows.value(0, 1).toByteArray()};
}

// A reply of another shape gives an empty name, which listen() turns down.
QByteArray accountChannel(const PgRows &rows) {
    if (rows.rowCount() != 1 || rows.columnCount() != kAccountColumns || rows.isNull(0, 0))
        return {};
    return rows.value(0, 0).toByteArray();
}

PushReply pushReply(const PgRows &rows) {
    PushReply reply;
    if (rows.columnCount() != kPushColumns)
        return reply;
    for (int row = 0; row < rows.rowCount(); ++row) {
        const auto outcome = rows.value(row, 1);
        // Tested before the id is read, so this outcome needs no valid id; it sets one flag for
        // the whole reply.
        if (outcome == "changed") {
            reply.readBack = true;
            continue;
        }
        const auto id = QUuid::fromString(QLatin1StringView(rows.value(row, 0)));
        if (id.isNull())
            continue;
        if (outcome == "refused")
            reply.refused.push_back(id);
        else if (outcome == "released")
            reply.released.push_back(id);
    }
    return reply;
}

// PostgreSQL writes a boolean as "t" or "f" in text form; a reply of another shape counts as
// false.
bool presenceChangedStops(const PgRows &rows) {
    return rows.rowCount() == 1 && rows.columnCount() == kPresenceColumns &&
           rows.value(0, 0) == "t";
}

// Gives nothing when there is no row, and also when the text is not a number.
std::optional<Instant> resetInstant(const PgRows &rows) {
    if (rows.rowCount() != 1 || rows.columnCount() != kResetColumns)
        return std::nullopt;
    return parseDouble(rows.value(0, 0));
}

// Reads a whole reply in one go. A caller that reads in slices with readPulledRows() has to set
// lastChange to the old cursor first, as done here; an empty reply then leaves the cursor where it
// was.
PulledEvents pulledEvents(const PgRows &rows, std::int64_t afterChange, TextPool &texts) {
    PulledEvents pulled;
    pulled.lastChange = afterChange;
    if (rows.columnCount() != kPullColumns)
        return pulled;
    pulled.events.reserve(static_cast<std::size_t>(rows.rowCount()));
    readPulledRows(rows, 0, rows.rowCount(), texts, pulled);
    return pulled;
}

// Adds the rows from `from` up to, but not including, `to` to what `pulled` already holds, so
// slices 0 to 500 and 500 to 1000 give the same as one call for 0 to 1000. Both bounds are cut to
// the reply, so the last slice may reach past its end.
void readPulledRows(const PgRows &rows, int from, int to, TextPool &texts, PulledEvents &pulled) {
    const auto text = [&](int row, int column) {
        const auto bytes = rows.value(row, column);
        // The key for the lookup borrows the reply's bytes, so a text met before is found without
        // copying it. A new text is inserted under a copy of its bytes, because the pool is shared
        // by the whole run and may outlive this reply.
        auto it = texts.constFind(QByteArray::fromRawData(bytes.data(), bytes.size()));
        if (it != texts.constEnd())
            return it.value();
        const QString value = utf8Name(bytes); // keeps a leading U+FEFF
        texts.insert(bytes.toByteArray(), value);
        return value;
    };
    if (rows.columnCount() != kPullColumns)
        return;
    for (int row = std::max(0, from); row < std::min(to, rows.rowCount()); ++row) {
        const auto start = parseDouble(rows.value(row, 4));
        const auto change = parseInteger(rows.value(row, 6));
        if (!start || !change)
            continue;
        // The cursor moves before the rest of the row is judged: a seat count with change 57 and
        // an unusable number is dropped, yet lastChange becomes 57 and later pulls do not ask for
        // it again.
        pulled.lastChange = std::max(pulled.lastChange, *change);
        if (rows.isNull(row, 0) && !rows.isNull(row, 1)) {
            // For a seat count, the column of `start` holds changed_at.
            SeatCount count{text(row, 1), std::nullopt, *start};
            if (!rows.isNull(row, 5)) {
                const auto seats = parseDouble(rows.value(row, 5));
                // The negated form also turns away NaN, which fails every comparison. The range is
                // tested before the cast because converting a double that does not fit an int is
                // undefined; the cast then catches fractions, as 2.5 becomes 2. A bad number drops
                // the row, since an empty `seats` would mean a cleared count.
                if (!seats || !(*seats >= SeatTable::kFewest && *seats <= SeatTable::kMost) ||
                    *seats != static_cast<int>(*seats))
                    continue;
                count.seats = static_cast<int>(*seats);
            }
            pulled.seats.push_back(std::move(count));
            continue;
        }
        if (rows.isNull(row, 1)) {
            const auto id = QUuid::fromString(QLatin1StringView(rows.value(row, 0)));
            const auto stop = parseDouble(rows.value(row, 5));
            // A row with neither id nor serial number also arrives here, and is dropped for its
            // null id.
            if (!id.isNull() && stop)
                pulled.spans.push_back({id, *start, *stop});
            continue;
        }
        MirrorEvent event;
        event.id = QUuid::fromString(QLatin1StringView(rows.value(row, 0)));
        event.serialNumber = text(row, 1);
        event.machine = text(row, 2);
        event.user = text(row, 3);
        event.start = *start;
        if (!rows.isNull(row, 5))
            event.stop = parseDouble(rows.value(row, 5));
        if (!rows.isNull(row, 7)) {
            // A mark that cannot be read must not pass for an event of its own.
            event.mergedInto = QUuid::fromString(QLatin1StringView(rows.value(row, 7)));
            if (event.mergedInto.isNull())
                continue;
        }
        pulled.events.push_back(std::move(event));
    }
}

} // namespace corvane::mirror
