#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

// The tests start this program again as a monitor of its own ("--hold <store>"): it claims
// the store, says how that went, then answers requests, one line for each. With "--busy" it
// first stays busy on its main thread, as a monitor opening a large store does, until a line
// arrives on its standard input.
int holdStore(const QString &storePath, bool busy) {
    corvane::SingleInstance instance(storePath);
    const auto outcome = instance.claim();
    std::printf("%s\n", outcome == corvane::SingleInstance::Outcome::Primary ? "primary" : "not");
    std::fflush(stdout);
    if (busy) {
        char line[16];
        if (!std::fgets(line, sizeof line, stdin))
            return 1;
    }
    QObject::connect(&instance, &corvane::SingleInstance::newWindowRequested, &instance, [] {
        std::printf("window\n");
        std::fflush(stdout);
    });
    instance.deliverRequests();
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 3 && arguments[1] == QStringLiteral("--hold"))
        return holdStore(arguments[2], false);
    if (arguments.size() == 4 && arguments[1] == QStringLiteral("--hold") &&
        arguments[2] == QStringLiteral("--busy"))
        return holdStore(arguments[3], true);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
