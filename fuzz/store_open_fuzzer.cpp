// Opening whatever lies at the store's place: random bytes, a valid store cut short, a valid
// store with some bytes overwritten. Opening never crashes, and a file it refuses is left
// exactly as it was, byte for byte.
#include "core/LicenseEvent.h"
#include "core/ModelContainer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <memory>
#include <vector>

using namespace corvane;

namespace {

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "opening a store broke: %s\n", what);
    std::abort();
}

QTemporaryDir &folder() {
    static QTemporaryDir dir;
    return dir;
}

QString pathOf(const char *name) {
    return QDir(folder().path()).filePath(QString::fromLatin1(name));
}

void removeStore(const QString &path) {
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QString::fromLatin1(suffix));
}

QByteArray readAll(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail("the file can be read back");
    return file.readAll();
}

void writeAll(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fail("the input can be written as a file");
}

// Valid stores as the program writes them: empty, a few events, and enough events to span
// many pages (interior b-tree pages, overflow-free and overflowing texts).
QByteArray makeStore(int events) {
    const QString path = pathOf("template.sqlite");
    removeStore(path);
    {
        QString error;
        auto store = ModelContainer::open(path, &error);
        if (!store)
            fail("a template store can be made");
        for (int i = 0; i < events; ++i) {
            const QString serial = QString::number(100 + i % 7);
            const QString user = i % 5 == 0 ? QString(300 + i, u'u') : QStringLiteral("ann");
            auto event = std::make_shared<LicenseEvent>(
                serial,
                QString::fromUtf8("St\xc3\xbc"
                                  "dio"),
                user, 1.0e9 + i * 60.0,
                i % 3 == 0 ? std::nullopt : std::optional<Instant>(1.0e9 + i * 60.0 + 30.0));
            store->insert(event);
        }
        if (!store->save(&error))
            fail("a template store can be saved");
    }
    QByteArray bytes = readAll(path);
    removeStore(path);
    return bytes;
}

std::vector<QByteArray> &templates() {
    static std::vector<QByteArray> stores;
    return stores;
}

QByteArray fileFrom(FuzzedDataProvider &input) {
    const auto kind = input.ConsumeIntegralInRange<int>(0, 2);
    if (kind == 0)
        return QByteArray::fromStdString(input.ConsumeRemainingBytesAsString());
    QByteArray file =
        templates()[input.ConsumeIntegralInRange<std::size_t>(0, templates().size() - 1)];
    if (kind == 1) {
        file.truncate(input.ConsumeIntegralInRange<qsizetype>(0, file.size()));
        return file;
    }
    while (input.remaining_bytes() > 0 && !file.isEmpty()) {
        // Mostly the header and the first pages, where a flip matters most.
        const qsizetype limit =
            input.ConsumeBool() ? std::min<qsizetype>(file.size(), 200) : file.size();
        const auto at = input.ConsumeIntegralInRange<qsizetype>(0, limit - 1);
        const auto chunk = input.ConsumeIntegralInRange<qsizetype>(1, 8);
        for (qsizetype i = 0; i < chunk && at + i < file.size(); ++i)
            file[at + i] = static_cast<char>(input.ConsumeIntegral<std::uint8_t>());
    }
    return file;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    static QCoreApplication app(*argc, *argv);
    if (!folder().isValid())
        fail("a temporary folder can be made");
    templates() = {makeStore(0), makeStore(5), makeStore(400)};
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const QByteArray bytes = fileFrom(input);
    const QString path = pathOf("events.sqlite");
    removeStore(path);
    writeAll(path, bytes);

    QString error;
    auto store = ModelContainer::open(path, &error);
    if (!store) {
        if (error.isEmpty())
            fail("a refusal says why");
        if (readAll(path) != bytes)
            fail("a refused file is left exactly as it was");
        removeStore(path);
        return 0;
    }

    // An accepted store is usable: its events are in start order, its open events are found,
    // and a new event can be recorded (or the save fails and keeps it pending).
    const auto &events = store->events();
    for (std::size_t i = 1; i < events.size(); ++i)
        if (events[i - 1]->start() > events[i]->start())
            fail("the events are in start order");
    for (const auto &event : events)
        if (event->isOpen() &&
            !store->findOpenEvent(event->serialNumber(), event->user(), event->machine()))
            fail("an open event is found");
    store->insert(std::make_shared<LicenseEvent>(QStringLiteral("9"), QStringLiteral("m"),
                                                 QStringLiteral("u"), 2.0e9));
    if (!store->save(&error) && !store->hasChanges())
        fail("a failed save keeps its changes");
    store.reset();
    removeStore(path);
    return 0;
}
