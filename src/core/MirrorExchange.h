#pragma once

#include "core/MirrorProtocol.h"
#include "core/MirrorRecords.h"

#include <QObject>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvane {

class ModelContainer;
class PgLink;
struct PgReply;

// Where a run of the exchange is, and what it carries from a statement to its reply.
struct MirrorRun {
    enum class Step : std::uint8_t {
        ReadSchema,
        CreateSchema,
        ReadCreatedSchema,
        Listen,
        SendReset,
        ReadReset,
        Push,
        Pull,
        Done
    };

    std::optional<Step> awaiting;        // the step whose reply is awaited
    bool reads = false;                  // this exchange reads what was written elsewhere
    Instant resetSent = 0;               // the reset under way
    std::vector<OutgoingChange> sending; // the changes under way
    mirror::TextPool texts;              // equal texts of one run shared
};

// The conversation of a store with its shared history over an open connection, as a table
// of steps over a MirrorRun (MirrorExchange.cpp): each step says what it sends, or that it
// has nothing to send, and what the reply means for the store and which step follows.
// Opening: the schema is read (and made where the role may), then notifications are
// listened to. An exchange: the reset made here, the reset made elsewhere, the changes made
// here, the changes made elsewhere, in that order. Every reply passes one check; a server
// error, an answer of the wrong shape or a store that refuses ends the run with failed().
class MirrorExchange final : public QObject {
    Q_OBJECT
public:
    MirrorExchange(ModelContainer &store, PgLink &link, std::size_t pushBatch,
                   std::size_t pullBatch, QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(MirrorExchange)

    // After connecting: checks the schema and follows this history, then listens.
    void open();
    // Sends what is pending here; with reads, also reads what was written elsewhere.
    void exchange(bool reads);
    // Forgets the run under way; its owner closes the connection.
    void abort();
    bool isRunning() const { return m_run.awaiting.has_value(); }

Q_SIGNALS:
    void finished();
    void failed(const QString &error);

private:
    void runFrom(MirrorRun::Step step);
    void answered(const PgReply &reply);
    void end(const std::optional<QString> &error);

    ModelContainer &m_store;
    PgLink &m_link;
    const std::size_t m_pushBatch;
    const std::size_t m_pullBatch;
    MirrorRun m_run;
};

} // namespace corvane
