// A monitor that records runs while its server is away, says "saved" once they are in its
// store's file, and waits to be killed: args are the store, the role and how many runs.
#include "core/LicenseEvent.h"
#include "core/ModelContainer.h"
#include "core/StoreMirror.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    QString error;
    auto store = corvane::ModelContainer::open(QString::fromLocal8Bit(argv[1]), &error);
    if (!store) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    corvane::StoreMirrorOptions options;
    options.parameters = {{QByteArrayLiteral("user"), QByteArray(argv[2])}};
    corvane::StoreMirror mirror(*store, options);
    mirror.start();
    const int count = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i) {
        auto event = std::make_shared<corvane::LicenseEvent>(
            QString::number(i), QStringLiteral("machine"), QStringLiteral("user"),
            1'700'000'000.0 + i, i % 2 ? std::optional<double>(1'700'000'100.0 + i) : std::nullopt);
        store->insert(event);
        if (!store->save(&error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
    }
    std::printf("saved\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
