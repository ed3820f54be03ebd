#pragma once

#include "core/MirrorProtocol.h"
#include "core/MirrorRecords.h"

#include <QObject>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace corvane {

class ModelContainer;
class PgLink;
struct PgReply;

// The conversation of a store with its shared history over an open connection, as a table
// of steps (MirrorExchange.cpp): each step says what it sends, or that it has nothing to
// send, and what the reply means for the store and which step follows. Opening: the schema
// is read (and made where the role may), then notifications are listened to. An exchange:
// the reset made here, the reset made elsewhere, the changes made here, the changes made
// elsewhere, in that order. Every reply passes one check; a server error, an answer of the
// wrong shape or a store that refuses ends the run with failed().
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
    bool isRunning() const { return m_step.has_value(); }

Q_SIGNALS:
    void finished();
    void failed(const QString &error);

private:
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
    // Where a run goes after a step: the next step, or the end with an error.
    struct Outcome {
        Outcome(Step step) // implicit: a step returned reads as "go on there"
            : next(step) {}
        static Outcome failure(QString error) {
            Outcome outcome(Step::Done);
            outcome.failed = true;
            outcome.error = std::move(error);
            return outcome;
        }
        Step next;
        bool failed = false;
        QString error;
    };
    // A step sends a statement, or goes on without one.
    using Prepared = std::variant<mirror::Statement, Outcome>;
    struct Rule;
    static const Rule &rule(Step step);

    void runFrom(Step step);
    void answered(const PgReply &reply);
    void end(const Outcome &outcome);
    Outcome storeRefused(const QString &error) const;

    // The steps, in the order of the table.
    Prepared askSchema();
    Outcome followSchema(const PgRows &rows);
    std::optional<Outcome> createMissingSchema(const PgReply &reply);
    Prepared createSchema();
    Outcome schemaCreated(const PgRows &rows);
    std::optional<Outcome> schemaRefused(const PgReply &reply);
    Prepared listen();
    Outcome listening(const PgRows &rows);
    Prepared sendReset();
    Outcome resetSent(const PgRows &rows);
    Prepared readReset();
    Outcome applyReset(const PgRows &rows);
    Prepared push();
    Outcome pushed(const PgRows &rows);
    Prepared pull();
    Outcome merge(const PgRows &rows);

    ModelContainer &m_store;
    PgLink &m_link;
    const std::size_t m_pushBatch;
    const std::size_t m_pullBatch;

    std::optional<Step> m_step;            // the step whose reply is awaited
    bool m_reads = false;                  // this exchange reads what was written elsewhere
    Instant m_resetSent = 0;               // the reset under way
    std::vector<OutgoingChange> m_sending; // the changes under way
    mirror::TextPool m_texts;              // equal texts of one run shared
};

} // namespace corvane
