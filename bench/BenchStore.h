#pragma once

// Stores of generated history shared by the benchmark programs: made once into a temporary
// folder and reused by later runs.
#include "core/ModelContainer.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::bench {

inline constexpr int kEvents = 1'000'000;
inline constexpr int kSerials = 1'000;
inline constexpr int kListed = 10'000;

inline QString benchFolder() {
    const QString folder = QDir::temp().filePath(QStringLiteral("corvane-bench"));
    QDir().mkpath(folder);
    return folder;
}

inline double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

// A store of `count` events over 1,000 serials, a few users and machines each, one run in a
// hundred still open; made once and reused by later runs.
inline QString storeWith(int count) {
    const QString path =
        QDir(benchFolder()).filePath(QStringLiteral("events-%1.sqlite").arg(count));
    if (QFile::exists(path))
        return path;
    // Made in a child process, so the memory it takes never counts against loading.
    if (const pid_t child = fork(); child != 0) {
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            std::exit(1);
        return path;
    }
    QString error;
    auto store = ModelContainer::open(path, &error, {.flushToDisk = false});
    if (!store) {
        std::fprintf(stderr, "cannot make %s: %s\n", qPrintable(path), qPrintable(error));
        _exit(1);
    }
    Instant start = 1.6e9;
    for (int i = 0; i < count; ++i) {
        start += 30;
        const int serial = i % kSerials;
        const auto stop = i % 100 == 0 ? std::nullopt : std::optional<Instant>(start + 3600);
        store->insert(std::make_shared<LicenseEvent>(
            QString::number(100000 + serial), QStringLiteral("machine-%1").arg(i % 37),
            QStringLiteral("user-%1").arg(i % 53), start, stop));
    }
    if (!store->save(&error)) {
        std::fprintf(stderr, "cannot save %s: %s\n", qPrintable(path), qPrintable(error));
        _exit(1);
    }
    _exit(0);
}

// A private copy of the million-event store, opened once per program: the benchmarks change
// it in memory only, and the shared file is never opened (and locked) by two programs at once.
inline ModelContainer *millionEventStore(const QString &copyName) {
    static std::unique_ptr<ModelContainer> store = [&] {
        const QString copy = QDir(benchFolder()).filePath(copyName);
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(copy + suffix);
        QFile::copy(storeWith(kEvents), copy);
        QString error;
        auto opened = ModelContainer::open(copy, &error, {.flushToDisk = false});
        if (!opened)
            std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(copy), qPrintable(error));
        return opened;
    }();
    return store.get();
}

} // namespace corvane::bench
