#pragma once

#include "core/MirrorProtocol.h"
#include "core/MirrorRecords.h"
#include "platform/postgres/PgReply.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvane {

class ModelContainer;
class PgLink;

// Where a run of the exchange is, and what it carries from a statement to its reply.
struct MirrorRun {
    enum class Step : std::uint8_t {
        ReadSchema,
        CreateSchema,
        ReadCreatedSchema,
        OpenAccount,
        Listen,
        SendReset,
        ReadReset,
        Push,
        PushWatched,
        PushSeats,
        RenewPresence,
        Pull,
        ReadPulled,
        Done
    };

    // A pull's reply, read a slice per turn of the event loop: a full batch read at once
    // would hold the thread for tens of milliseconds.
    struct PulledReply {
        PgRows rows;
        int next = 0;                 // the first row not read yet
        std::int64_t afterChange = 0; // the cursor the rows follow
        mirror::PulledEvents pulled;  // what the rows read so far hold
    };

    // What a renewal of the monitor's lease says: when, for how long, and the runs it hears.
    struct Presence {
        Instant at = 0;
        double leaseSeconds = 0;
        std::vector<QUuid> held;
    };

    std::optional<Step> awaiting;          // the step whose reply (or turn) is awaited
    bool reads = false;                    // this exchange reads what was written elsewhere
    std::optional<Presence> presence;      // the renewal this exchange sends, if one is due
    std::int64_t upgradingFrom = 0;        // the older version being upgraded, if one is
    std::size_t refused = 0;               // changes the server refused in this run
    Instant resetSent = 0;                 // the reset under way
    std::vector<OutgoingChange> sending;   // the changes under way
    std::vector<WatchedSpan> sendingSpans; // the watched spans under way
    std::vector<SeatCount> sendingSeats;   // the seat counts under way
    mirror::TextPool texts;                // equal texts of one run shared
    std::int64_t pullFrom = 0;             // the cursor the pull under way follows
    std::optional<PulledReply> pulled;     // the reply being read
};

// The conversation of a store with its shared history over an open connection, as a table
// of steps over a MirrorRun (MirrorExchange.cpp): each step says what it sends, or that it
// has nothing to send, and what the reply means for the store and which step follows.
// Opening: the schema is read (made, or upgraded from an older version, where the role may),
// then the account's notifications are listened to. An exchange: the reset made here, the reset
// made elsewhere, the changes made here, the spans this monitor watched, the seats set here, the
// monitor's lease with the runs it hears (when due), the changes made elsewhere, in that order.
// Every reply passes one check; a server error, an answer of the wrong shape or a store that
// refuses ends the run with failed(). A pull's rows are read over several turns of the event loop
// and handed to the store together once all are read, so the cursor moves only with every row of
// the reply. A reset made here meanwhile (the cursor goes back) drops the reply: the exchange
// starts again from the reset.
class MirrorExchange final : public QObject {
    Q_OBJECT
public:
    struct Batches {
        std::size_t push = 0;      // changes sent per statement
        std::size_t pull = 0;      // rows asked for per statement
        std::size_t pullSlice = 0; // rows of a reply read per turn of the event loop, at most
    };
    MirrorExchange(ModelContainer &store, PgLink &link, Batches batches, QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(MirrorExchange)

    // After connecting: checks the schema and follows this history, then listens.
    void open();
    // Sends what is pending here; with reads, also reads what was written elsewhere; with a
    // presence, renews the monitor's lease.
    void exchange(bool reads, std::optional<MirrorRun::Presence> presence = std::nullopt);
    // Forgets the run under way; its owner closes the connection.
    void abort();
    bool isRunning() const { return m_run.awaiting.has_value(); }
    // The account's notification channel, once open.
    const QByteArray &channel() const { return m_channel; }

Q_SIGNALS:
    void finished();
    void failed(const QString &error);
    // The server refused changes of this store (their ids are taken by another account's
    // events); they are not sent again. Before finished() or failed().
    void refused(const QString &message);

private:
    void runFrom(MirrorRun::Step step);
    void answered(const PgReply &reply);
    void end(const std::optional<QString> &error);

    ModelContainer &m_store;
    PgLink &m_link;
    const Batches m_batches;
    MirrorRun m_run;
    QByteArray m_channel;
    QTimer m_nextTurn; // a step that goes on at the next turn of the event loop
};

} // namespace corvane
