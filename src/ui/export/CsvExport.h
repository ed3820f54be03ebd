#pragma once

#include "platform/icu/CalendarContext.h"
#include "ui/export/CsvRecords.h"

#include <QString>
#include <atomic>
#include <functional>
#include <vector>

namespace corvane {

// A tab's table as it goes to a file: its header and its rows. The rows are taken from the tab
// on the main thread as plain values, in slices if there are many, and written elsewhere: the
// writing reads only what was taken, never the store or the tab.
struct ExportTable {
    std::vector<QString> header;
    qsizetype rowCount = 0;
    // Copies rows [from, to) out of the tab; absent when the rows are plain values already.
    std::function<void(qsizetype from, qsizetype to)> take;
    // Writes row `row` (taken before) as one record, field by field.
    std::function<void(qsizetype row, CsvRecords &records)> write;
};

// How a write is going, shared with whoever waits for it.
struct CsvWriteProgress {
    std::atomic<bool> cancelled{false};
    std::atomic<qsizetype> rowsWritten{0};
};

enum class CsvWriteResult { written, cancelled, failed };

// Writes the whole table (every row taken) to `path`, all or nothing: a file that cannot be
// written completely is not there afterwards and one already there stays as it was. Times are
// written in the calendar's zone. On failure `error` says why.
CsvWriteResult writeCsvFile(const QString &path, const ExportTable &table,
                            const CalendarContext &calendar, CsvWriteProgress &progress,
                            QString *error);

} // namespace corvane
