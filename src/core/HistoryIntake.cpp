#include "core/HistoryIntake.h"

#include "core/Database.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace corvane {

namespace {

// A record is created once in the file; afterwards only a later stop replaces its stop.
constexpr const char *kInsertRow =
    "INSERT INTO LicenseEvent (id, serialNumber, machine, user, start, stop) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (id) DO UPDATE SET stop = excluded.stop "
    "WHERE excluded.stop IS NOT NULL AND (stop IS NULL OR stop < excluded.stop)";
// A row the file may not hold yet (a change of this monitor not saved yet) is left to the
// save that writes it with its stop.
constexpr const char *kLaterStop =
    "UPDATE LicenseEvent SET stop = ?1 WHERE id = ?2 AND (stop IS NULL OR stop < ?1)";
constexpr const char *kRemoveRow = "DELETE FROM LicenseEvent WHERE id = ?1";

// The order of the file's id index (the bytes of the UUID).
bool idBefore(const QUuid &a, const QUuid &b) {
    if (a.data1 != b.data1)
        return a.data1 < b.data1;
    if (a.data2 != b.data2)
        return a.data2 < b.data2;
    if (a.data3 != b.data3)
        return a.data3 < b.data3;
    return std::memcmp(a.data4, b.data4, sizeof a.data4) < 0;
}

// Checked every few rows: reading the clock costs more than a row.
constexpr std::size_t kRowsPerDeadlineCheck = 64;

} // namespace

void HistoryIntake::queue(std::vector<MirrorEvent> records, std::int64_t lastChange) {
    m_progress.received += records.size();
    m_batches.push_back({std::move(records), 0, lastChange});
}

std::span<const MirrorEvent> HistoryIntake::nextChunk(std::size_t limit) const {
    if (m_batches.empty())
        return {};
    const Batch &batch = m_batches.front();
    return std::span<const MirrorEvent>(batch.records)
        .subspan(batch.next, std::min(limit, batch.records.size() - batch.next));
}

std::optional<std::int64_t> HistoryIntake::chunkMerged(std::size_t count) {
    Batch &batch = m_batches.front();
    // Merged records go a chunk at a time, not all at the end of their batch.
    std::fill_n(batch.records.begin() + std::ptrdiff_t(batch.next), count, MirrorEvent{});
    batch.next += count;
    m_progress.merged += count;
    if (batch.next < batch.records.size())
        return std::nullopt;
    const std::int64_t lastChange = batch.lastChange;
    m_batches.pop_front();
    return lastChange;
}

void HistoryIntake::chunkTook(std::size_t count, std::int64_t ms, std::int64_t stepMs) {
    constexpr std::size_t kSmallest = 2'000;
    constexpr std::size_t kLargest = 50'000;
    // A chunk cut short by the end of its batch says little.
    if (count < m_chunkSize)
        return;
    const auto fits = count * std::size_t(stepMs) / std::size_t(std::max<std::int64_t>(1, ms));
    m_chunkSize = std::clamp(std::min(fits, count + count / 4), kSmallest, kLargest);
}

void HistoryIntake::addRows(std::vector<EventPtr> added, std::vector<EventPtr> stopped) {
    Run run;
    run.rows.reserve(added.size() + stopped.size());
    for (auto &event : added)
        run.rows.push_back({std::move(event), Write::Insert});
    for (auto &event : stopped)
        run.rows.push_back({std::move(event), Write::LaterStop});
    if (run.rows.empty())
        return;
    std::sort(run.rows.begin(), run.rows.end(),
              [](const Row &a, const Row &b) { return idBefore(a.event->id(), b.event->id()); });
    m_progress.toWrite += run.rows.size();
    m_waiting.push_back(std::move(run));
}

void HistoryIntake::removeRows(std::vector<EventPtr> removed) {
    if (removed.empty())
        return;
    std::unordered_set<const LicenseEvent *> gone;
    for (const auto &event : removed)
        gone.insert(event.get());
    const auto isGone = [&](const Row &row) { return gone.contains(row.event.get()); };
    // Rows already taken (written, or in the step under way) stay: the removal comes after
    // them, in a later pass.
    std::size_t dropped = 0;
    for (auto *runs : {&m_waiting, &m_pass})
        for (Run &run : *runs) {
            const auto from = run.rows.begin() + static_cast<std::ptrdiff_t>(run.next);
            const auto kept = std::remove_if(from, run.rows.end(), isGone);
            dropped += static_cast<std::size_t>(run.rows.end() - kept);
            run.rows.erase(kept, run.rows.end());
        }
    if (dropped > 0 && !m_heap.empty())
        buildHeap(); // the pass goes on over what is left of it
    m_progress.toWrite -= std::min(m_progress.toWrite, dropped);
    Run run;
    for (auto &event : removed)
        run.rows.push_back({std::move(event), Write::Remove});
    std::sort(run.rows.begin(), run.rows.end(),
              [](const Row &a, const Row &b) { return idBefore(a.event->id(), b.event->id()); });
    m_progress.toWrite += run.rows.size();
    m_waiting.push_back(std::move(run));
}

void HistoryIntake::batchMerged(std::int64_t lastChange) {
    m_mergedChange = std::max(m_mergedChange, lastChange);
    forgetProgressWhenIdle();
}

bool HistoryIntake::hasRowsToWrite() const {
    return !m_inFlight.empty() || !m_heap.empty() || !m_waiting.empty();
}

// A pass writes everything merged when it starts, as one sequence by id; what is merged
// meanwhile waits for the next pass.
void HistoryIntake::startPass() {
    m_pass = std::move(m_waiting);
    m_waiting.clear();
    m_passChange = m_mergedChange;
    buildHeap();
    m_lastTaken = nullptr;
}

// The runs of the pass with rows left, the one whose next row has the smallest id on top.
void HistoryIntake::buildHeap() {
    m_heap.clear();
    for (std::size_t i = 0; i < m_pass.size(); ++i)
        if (m_pass[i].next < m_pass[i].rows.size())
            m_heap.push_back(i);
    std::make_heap(m_heap.begin(), m_heap.end(), [this](std::size_t a, std::size_t b) {
        return idBefore(m_pass[b].rows[m_pass[b].next].event->id(),
                        m_pass[a].rows[m_pass[a].next].event->id());
    });
}

bool HistoryIntake::nextRow(Row *row) {
    const auto later = [this](std::size_t a, std::size_t b) {
        return idBefore(m_pass[b].rows[m_pass[b].next].event->id(),
                        m_pass[a].rows[m_pass[a].next].event->id());
    };
    while (!m_heap.empty()) {
        std::pop_heap(m_heap.begin(), m_heap.end(), later);
        Run &run = m_pass[m_heap.back()];
        Row taken = std::move(run.rows[run.next++]);
        if (run.next < run.rows.size())
            std::push_heap(m_heap.begin(), m_heap.end(), later);
        else
            m_heap.pop_back();
        // The same event twice in a row (new, then stopped again): its state now is written
        // once.
        if (taken.event.get() == m_lastTaken && taken.write == m_lastTakenWrite) {
            m_progress.toWrite -= std::min<std::size_t>(m_progress.toWrite, 1);
            continue;
        }
        m_lastTaken = taken.event.get();
        m_lastTakenWrite = taken.write;
        *row = std::move(taken);
        return true;
    }
    return false;
}

std::optional<HistoryIntake::Step> HistoryIntake::writeStep(Database &db, QDeadlineTimer deadline,
                                                            DatabaseError *error) {
    auto insert = db.prepare(kInsertRow, error);
    auto laterStop = db.prepare(kLaterStop, error);
    auto remove = db.prepare(kRemoveRow, error);
    if (!insert || !laterStop || !remove)
        return std::nullopt;
    bool removes = false;
    const auto write = [&](const Row &row) {
        const LicenseEvent &event = *row.event;
        const auto stop = event.stop();
        if (row.write == Write::Remove) {
            removes = true;
            remove->bind(1, event.id());
            return remove->run(error);
        }
        if (row.write == Write::LaterStop) {
            laterStop->bind(1, *stop);
            laterStop->bind(2, event.id());
            return laterStop->run(error);
        }
        insert->bind(1, event.id());
        insert->bind(2, event.serialNumber());
        insert->bind(3, event.machine());
        insert->bind(4, event.user());
        insert->bind(5, event.start());
        if (stop)
            insert->bind(6, *stop);
        else
            insert->bindNull(6);
        return insert->run(error);
    };

    // Rows of a step that failed are written first.
    for (const Row &row : m_inFlight)
        if (!write(row))
            return std::nullopt;
    if (m_heap.empty() && m_inFlight.empty())
        startPass();
    Row row;
    while ((m_inFlight.size() % kRowsPerDeadlineCheck != 0 || !deadline.hasExpired()) &&
           nextRow(&row)) {
        if (!write(row)) {
            m_inFlight.push_back(std::move(row));
            return std::nullopt;
        }
        m_inFlight.push_back(std::move(row));
    }
    Step step;
    step.rows = m_inFlight.size();
    step.removes = removes;
    if (m_heap.empty())
        step.completes = m_waiting.empty() ? m_mergedChange : m_passChange;
    return step;
}

void HistoryIntake::stepCommitted(const Step &step) {
    m_inFlight.clear();
    m_progress.written += step.rows;
    m_progress.toWrite -= std::min(m_progress.toWrite, step.rows);
    m_progress.error.clear();
    if (m_heap.empty())
        m_pass.clear();
    forgetProgressWhenIdle();
}

HistoryArrival HistoryIntake::progress() const {
    return m_progress;
}

void HistoryIntake::dropStartedBefore(Instant at) {
    const auto gone = [at](const Row &row) { return row.event->start() < at; };
    m_batches.clear();
    std::erase_if(m_inFlight, gone);
    const auto keepRest = [&](std::vector<Run> &runs) {
        for (Run &run : runs) {
            run.rows.erase(run.rows.begin(),
                           run.rows.begin() + static_cast<std::ptrdiff_t>(run.next));
            run.next = 0;
            std::erase_if(run.rows, gone);
        }
        std::erase_if(runs, [](const Run &run) { return run.rows.empty(); });
    };
    keepRest(m_waiting);
    keepRest(m_pass);
    // Whatever was merged before the reset is read again from the history's start.
    m_mergedChange = 0;
    m_passChange = 0;
    std::size_t left = m_inFlight.size();
    for (const auto *runs : {&m_waiting, &m_pass})
        for (const Run &run : *runs)
            left += run.rows.size();
    m_progress.toWrite = left;
    m_progress.received = m_progress.merged;
    if (m_pass.empty()) {
        m_heap.clear();
    } else {
        // The pass goes on over what is left of it.
        auto pass = std::move(m_pass);
        m_pass.clear();
        m_waiting.insert(m_waiting.begin(), std::make_move_iterator(pass.begin()),
                         std::make_move_iterator(pass.end()));
        m_heap.clear();
    }
    forgetProgressWhenIdle();
}

void HistoryIntake::clear() {
    const std::size_t chunkSize = m_chunkSize;
    *this = HistoryIntake();
    m_chunkSize = chunkSize;
}

// Each large delivery counts from zero.
void HistoryIntake::forgetProgressWhenIdle() {
    if (idle())
        m_progress = HistoryArrival{};
}

} // namespace corvane
