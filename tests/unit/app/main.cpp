#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

// The tests start this program again as a monitor of its own ("--hold <store>"): it claims
// the store, says how that went, then answers requests, one line for each.
int holdStore(const QString &storePath) {
    corvane::SingleInstance instance(storePath);
    const auto outcome = instance.claim();
    std::printf("%s\n", outcome == corvane::SingleInstance::Outcome::Primary ? "primary" : "not");
    std::fflush(stdout);
    QObject::connect(&instance, &corvane::SingleInstance::newWindowRequested, &instance, [] {
        std::printf("window\n");
        std::fflush(stdout);
    });
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 3 && arguments[1] == QStringLiteral("--hold"))
        return holdStore(arguments[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
