/*
 * Checks how findPgService searches the service files and which hosts hostsToResolve leaves for a
 * name lookup. The fixture points the search at a temporary folder and at a map in place of the
 * process environment, so a test sets the scene by writing files or changing env and then searches
 * again.
 */
#include "platform/postgres/PgService.h"

#include "TempDir.h"

#include <QFile>
#include <gtest/gtest.h>
#include <map>

using namespace corvane;

namespace {

// ASSERT_TRUE returns from the function it stands in, so this helper has to return void.
void write(const QString &path, const char *text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

class PgServiceTest : public ::testing::Test {
protected:
    PgServiceSearch search() {
        PgServiceSearch search;
        // Reads env at the time of the lookup, so later changes are seen; a name not in the map
        // gives a null QByteArray, as qgetenv does for an unset variable. The lambda holds this,
        // so the search must not outlive the fixture.
        search.environment = [this](const char *name) {
            const auto it = env.find(name);
            return it == env.end() ? QByteArray() : it->second;
        };
        search.systemFolder = dir.path(QStringLiteral("system"));
        return search;
    }

    TempDir dir;
    // Has to stay declared after dir, because its initializer calls dir.root().
    std::map<std::string, QByteArray> env{{"HOME", QFile::encodeName(dir.root())}};
};

TEST_F(PgServiceTest, FindsTheServiceWhereLibpqLooksForIt) {
    // Not defined anywhere: no mirror.
    EXPECT_FALSE(findPgService("corvane-license-monitor", search()));

    dir.path(QStringLiteral("system"));
    QDir().mkpath(dir.path(QStringLiteral("system")));
    write(dir.path(QStringLiteral("system/pg_service.conf")),
          "[other]\nhost=elsewhere\n[corvane-license-monitor]\nhost=system.example\n");
    auto found = findPgService("corvane-license-monitor", search());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->at("host"), "system.example");

    // The user's own file comes first.
    write(dir.path(QStringLiteral(".pg_service.conf")),
          "# a comment\n\n[corvane-license-monitor]\n  host = db.example \ndbname=events\n"
          "sslmode=verify-full\n[next]\nhost=no\n");
    found = findPgService("corvane-license-monitor", search());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->at("host"), "db.example");
    EXPECT_EQ(found->at("dbname"), "events");
    // The three are host, dbname and sslmode: the section ends at [next], whose host must not
    // replace the first one.
    EXPECT_EQ(found->size(), 3u);

    // PGSERVICEFILE replaces ~/.pg_service.conf; a file without the service falls through.
    write(dir.path(QStringLiteral("named.conf")), "[something-else]\nhost=x\n");
    env["PGSERVICEFILE"] = QFile::encodeName(dir.path(QStringLiteral("named.conf")));
    found = findPgService("corvane-license-monitor", search());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->at("host"), "system.example");

    // A section name only matches whole.
    EXPECT_FALSE(findPgService("corvane", search()));
}

TEST_F(PgServiceTest, OnlyHostNamesNeedALookup) {
    struct Case {
        const char *host;
        const char *hostaddr;
        std::vector<QByteArray> expected;
    };
    const Case cases[] = {
        {"", "", {}},
        {"/run/postgresql", "", {}},
        {"@abstract", "", {}},
        {"192.0.2.7", "", {}},
        {"::1", "", {}},
        {"db.example", "", {"db.example"}},
        {"db.example", "192.0.2.7", {}},
        {"a.example, /tmp ,10.0.0.1,b.example", "", {"a.example", "b.example"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.host);
        PgServiceValues values;
        // An empty string in the row leaves the key out of values rather than setting it to
        // nothing.
        if (*c.host)
            values["host"] = c.host;
        if (*c.hostaddr)
            values["hostaddr"] = c.hostaddr;
        EXPECT_EQ(hostsToResolve(values, search()), c.expected);
    }
    // PGHOST counts where the service names no host.
    env["PGHOST"] = "env.example";
    EXPECT_EQ(hostsToResolve({}, search()), std::vector<QByteArray>{"env.example"});
}

} // namespace
