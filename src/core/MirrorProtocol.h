#pragma once

#include "core/MirrorRecords.h"
#include "core/SeatTable.h"
#include "core/WatchedSpan.h"
#include "platform/postgres/PgLink.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace corvane {

class PgRows;

// What a monitor and its shared history say to each other: the statements, with their
// parameters in the exact text the server reads, and the reading of the rows that come
// back. Plain functions over plain values; no connection, no store.
namespace mirror {

// The schema's version this monitor reads and writes is kMirrorSchemaVersion (MirrorSchema.h);
// the versions from this one up to the one before it are upgraded in place by createSchema().
inline constexpr std::int64_t kOldestUpgradableVersion = 1;

struct Statement {
    QByteArray sql;
    PgLink::Parameters parameters;
    bool script = false; // several statements in one string, without parameters

    friend bool operator==(const Statement &, const Statement &) = default;
};

Statement readSchema();
Statement createSchema();
Statement openAccount();
// Listens to the account's channel, as openAccount() named it; none for a name that is not
// one the server makes (it is written into the statement, so nothing else is).
std::optional<Statement> listen(const QByteArray &channel);
Statement sendReset(Instant at);
Statement readReset();
// The changes, sent by the monitor `monitor` (this store's, see ModelContainer).
Statement push(const std::vector<OutgoingChange> &changes, const QUuid &monitor);
// Renews the monitor's lease for leaseSeconds and names the runs it hears now, at `at` by its
// clock.
Statement renewPresence(const QUuid &monitor, Instant at, double leaseSeconds,
                        const std::vector<QUuid> &held);
// The changes after the cursor: events, watched spans and seat counts, in the order of their
// changes.
Statement pull(std::int64_t afterChange, std::size_t limit);
// This monitor's watched spans, new or with a later stop.
Statement pushWatched(std::span<const WatchedSpan> spans);
// Seat counts set here (cleared ones too).
Statement pushSeats(std::span<const SeatCount> counts);

// The columns of the replies whose rows are read.
inline constexpr int kSchemaColumns = 2;
inline constexpr int kAccountColumns = 1;
inline constexpr int kPushColumns = 2;
inline constexpr int kPresenceColumns = 1;
inline constexpr int kResetColumns = 1;
inline constexpr int kPullColumns = 8;

// The schema's version and the key of this history (database and account), from the one
// row of readSchema(); no version when the row is missing or unreadable.
struct SchemaInfo {
    std::optional<std::int64_t> version;
    QByteArray mirrorKey;
};
SchemaInfo schemaInfo(const PgRows &rows);

// The account's notification channel, from the one row of openAccount().
QByteArray accountChannel(const PgRows &rows);

// What a push's rows say: the ids of the events it refused (taken by another account's
// events); those whose stop the server kept aside because another live monitor still hears
// the run (it stays open); and whether the server wrote otherwise than sent (runs merged with
// others, a stop another monitor heard later): then what it wrote is read back.
struct PushReply {
    std::vector<QUuid> refused;
    std::vector<QUuid> released;
    bool readBack = false;
};
PushReply pushReply(const PgRows &rows);

// Whether a renewal ended runs (of monitors found dead, or let go): then they are read back.
bool presenceChangedStops(const PgRows &rows);

// The account's last reset, from the rows of readReset(); none when there was none or it
// cannot be read.
std::optional<Instant> resetInstant(const PgRows &rows);

// Equal texts of one exchange decoded once and shared.
using TextPool = QHash<QByteArray, QString>;

// The events, watched spans and seat counts of the rows of pull(), and the highest change
// number among them (never below afterChange). A row whose start or change number cannot be
// read is left out.
struct PulledEvents {
    std::vector<MirrorEvent> events;
    std::vector<WatchedSpan> spans;
    std::vector<SeatCount> seats;
    std::int64_t lastChange = 0;
};
PulledEvents pulledEvents(const PgRows &rows, std::int64_t afterChange, TextPool &texts);
// The same for the rows [from, to) only, added to `pulled`: a long reply is read a slice at
// a time, and the slices together read as the whole.
void readPulledRows(const PgRows &rows, int from, int to, TextPool &texts, PulledEvents &pulled);

} // namespace mirror
} // namespace corvane
