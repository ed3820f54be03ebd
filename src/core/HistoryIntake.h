#pragma once

#include "core/LicenseEvent.h"
#include "core/MirrorRecords.h"

#include <QDeadlineTimer>
#include <QString>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace corvane {

class Database;
struct DatabaseError;

// How far a large delivery of the shared history has come: records received, records in
// memory (and so in the window), rows written to the file and rows still to write.
struct HistoryArrival {
    std::size_t received = 0;
    std::size_t merged = 0;
    std::size_t written = 0;
    std::size_t toWrite = 0;
    // Why the file could not be written the last time; empty while it can.
    QString error;

    bool active() const { return merged < received || toWrite > 0; }
    friend bool operator==(const HistoryArrival &, const HistoryArrival &) = default;
};

// Records of the shared history on their way into the store, so that a large delivery (the
// first contact with a long history) never holds the window for long:
//  - batches wait here until the store merges them into memory, a chunk at a time;
//  - what memory holds reaches the file in steps, in id order: the id index of the file is
//    then filled from one end instead of at random places, which is what makes such a
//    delivery slow to write.
// The cursor of the shared history follows the file: a step that completes everything merged
// so far says up to which change the file now holds the history.
class HistoryIntake final {
public:
    // --- records not merged yet ---------------------------------------------------------
    void queue(std::vector<MirrorEvent> records, std::int64_t lastChange);
    bool hasQueuedRecords() const { return !m_batches.empty(); }
    // The next at most `limit` records of the oldest batch (valid until chunkMerged()).
    std::span<const MirrorEvent> nextChunk(std::size_t limit) const;
    // The chunk is in memory; returns its batch's last change when it ended the batch.
    std::optional<std::int64_t> chunkMerged(std::size_t count);
    // How many records the next chunk takes: as many as fit in one step, judged by how long
    // the last full chunk took (smaller at once, larger by a quarter at most).
    std::size_t chunkSize() const { return m_chunkSize; }
    void chunkTook(std::size_t count, std::int64_t ms, std::int64_t stepMs);

    // --- rows to write -----------------------------------------------------------------
    // Merged events to write: new ones as they are now, and known ones whose stop came later.
    void addRows(std::vector<EventPtr> added, std::vector<EventPtr> stopped);
    // Events merged into another run of their copy leave the file; rows of them not written
    // yet are not written.
    void removeRows(std::vector<EventPtr> removed);
    // A batch is all in memory (its rows, if any, added).
    void batchMerged(std::int64_t lastChange);
    bool hasRowsToWrite() const;
    // When nothing is left to write: the change up to which memory holds the history.
    std::int64_t mergedChange() const { return m_mergedChange; }

    struct Step {
        std::size_t rows = 0;
        bool removes = false; // some of the rows left the file
        // Set when the step completes what was merged: the file then holds every change up
        // to this one.
        std::optional<std::int64_t> completes;
    };
    // Writes the next rows, in id order, until the deadline, inside the caller's transaction.
    // Nothing moves on until stepCommitted(); after a failure the same rows come again.
    std::optional<Step> writeStep(Database &db, QDeadlineTimer deadline, DatabaseError *error);
    void stepCommitted(const Step &step);
    void setWriteError(const QString &error) { m_progress.error = error; }

    // --- everything ----------------------------------------------------------------------
    bool idle() const { return m_batches.empty() && !hasRowsToWrite(); }
    HistoryArrival progress() const;
    // A reset made elsewhere: what started before it goes; batches not merged yet come again
    // (the history is read again from its start).
    void dropStartedBefore(Instant at);
    void clear();

private:
    struct Batch {
        std::vector<MirrorEvent> records;
        std::size_t next = 0;
        std::int64_t lastChange = 0;
    };
    enum class Write : std::uint8_t {
        Insert,
        LaterStop, // only a later stop for a row the file may hold
        Remove
    };
    struct Row {
        EventPtr event;
        Write write = Write::Insert;
    };
    struct Run {
        std::vector<Row> rows; // by id
        std::size_t next = 0;
    };

    void startPass();
    void buildHeap();
    bool nextRow(Row *row);
    void forgetProgressWhenIdle();

    std::deque<Batch> m_batches;
    std::vector<Run> m_waiting; // merged, not in a pass yet
    std::vector<Run> m_pass;
    std::vector<std::size_t> m_heap; // runs of the pass, the smallest next id on top
    std::vector<Row> m_inFlight;     // written by the last step, not committed yet
    const LicenseEvent *m_lastTaken = nullptr;
    Write m_lastTakenWrite = Write::Insert;
    std::int64_t m_mergedChange = 0;
    std::int64_t m_passChange = 0;
    HistoryArrival m_progress;
    std::size_t m_chunkSize = 5'000;
};

} // namespace corvane
