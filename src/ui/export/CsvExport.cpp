#include "ui/export/CsvExport.h"

#include <QSaveFile>

namespace corvane {

namespace {
// Bytes gathered before they go to the file, and rows between two looks at Cancel.
constexpr qsizetype kChunkBytes = 256 * 1024;
constexpr qsizetype kRowsBetweenChecks = 512;
} // namespace

CsvWriteResult writeCsvFile(const QString &path, const ExportTable &table,
                            const CalendarContext &calendar, CsvWriteProgress &progress,
                            QString *error) {
    QSaveFile file(path);
    const auto fail = [&file, error] {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return CsvWriteResult::failed;
    };
    // Unbuffered: each chunk goes to the file at once, so a disk that fills shows as a short
    // write here. Through Qt's buffer, a write cut short at commit can pass for a complete one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail();

    CsvRecords records(calendar);
    for (const QString &title : table.header)
        records.text(title);
    records.endRecord();
    for (qsizetype row = 0; row < table.rowCount; ++row) {
        if (row % kRowsBetweenChecks == 0) {
            if (progress.cancelled.load(std::memory_order_relaxed)) {
                file.cancelWriting();
                return CsvWriteResult::cancelled;
            }
            progress.rowsWritten.store(row, std::memory_order_relaxed);
        }
        table.write(row, records);
        if (records.bytes().size() >= kChunkBytes) {
            if (file.write(records.bytes()) != records.bytes().size())
                return fail();
            records.bytes().resize(0);
        }
    }
    if (file.write(records.bytes()) != records.bytes().size())
        return fail();
    progress.rowsWritten.store(table.rowCount, std::memory_order_relaxed);
    if (progress.cancelled.load(std::memory_order_relaxed)) {
        file.cancelWriting();
        return CsvWriteResult::cancelled;
    }
    // The temporary file becomes the file only now, once every byte reached the disk.
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return CsvWriteResult::failed;
    }
    return CsvWriteResult::written;
}

} // namespace corvane
