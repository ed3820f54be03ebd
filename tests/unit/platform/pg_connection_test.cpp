// What PgConnection promises its user, checked without a server: whatever it has to tell
// comes later from the event loop, never inside the user's own call, once, and nothing of a
// connection comes after close().
#include "platform/postgres/PgConnection.h"

#include "QtAppEnvironment.h"
#include "TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

[[maybe_unused]] const bool kApp = (QtAppEnvironment::install(), true);

// An empty service file and no system folder: a service name then fails before any
// connection is tried, so no socket is ever opened.
class PgConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString file = m_dir.path(QStringLiteral("pg_service.conf"));
        QFile(file).open(QIODevice::WriteOnly);
        for (const auto &[name, value] :
             {std::pair{"PGSERVICEFILE", file},
              std::pair{"PGSYSCONFDIR", m_dir.path(QStringLiteral("none"))}}) {
            m_saved.emplace_back(name, qgetenv(name));
            qputenv(name, QFile::encodeName(value));
        }
        QObject::connect(&connection, &PgLink::connected, [this] { ++connected; });
        QObject::connect(&connection, &PgLink::failed,
                         [this](const QString &error) { failures.push_back(error); });
    }
    void TearDown() override {
        for (const auto &[name, value] : m_saved)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }

    PgConnection connection;
    int connected = 0;
    std::vector<QString> failures;

private:
    TempDir m_dir;
    std::vector<std::pair<const char *, QByteArray>> m_saved;
};

TEST_F(PgConnectionTest, AStatementSentWhileClosedIsAnsweredLaterWithAFailure) {
    std::vector<PgReply> replies;
    connection.send("SELECT 1", {}, [&](const PgReply &reply) { replies.push_back(reply); });
    EXPECT_TRUE(replies.empty());
    ASSERT_TRUE(spinUntil([&] { return !replies.empty(); }));
    spinFor(20);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_FALSE(replies[0].ok);
    EXPECT_FALSE(replies[0].error.isEmpty());
    EXPECT_TRUE(replies[0].state.isEmpty());
    EXPECT_TRUE(failures.empty());
}

TEST_F(PgConnectionTest, AConnectionThatCannotOpenSaysSoLaterAndOnce) {
    connection.openService("corvane-no-such-service", {});
    EXPECT_TRUE(failures.empty());
    ASSERT_TRUE(spinUntil([&] { return !failures.empty(); }));
    spinFor(20);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].contains(QStringLiteral("corvane-no-such-service")))
        << failures[0].toStdString();
    EXPECT_EQ(connected, 0);
}

TEST_F(PgConnectionTest, NothingOfAConnectionComesAfterItsClose) {
    int replies = 0;
    connection.openService("corvane-no-such-service", {});
    connection.send("SELECT 1", {}, [&](const PgReply &) { ++replies; });
    connection.close();
    spinFor(50);
    EXPECT_EQ(replies, 0);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(connected, 0);
}

} // namespace
