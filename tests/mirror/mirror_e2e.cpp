// Two or more monitors sharing one history through a PostgreSQL server the test starts.
#include "MirrorTestSupport.h"
#include "reports/UsageTotals.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <numeric>
#include <signal.h>

using corvane::Instant;

namespace {

const QString kSchemaFile = QStringLiteral(CORVANE_MIRROR_SCHEMA_FILE);
const QString kSchemaV1File = QStringLiteral(CORVANE_MIRROR_SCHEMA_V1_FILE);
const QString kSchemaV2File = QStringLiteral(CORVANE_MIRROR_SCHEMA_V2_FILE);
const QString kSchemaV3File = QStringLiteral(CORVANE_MIRROR_SCHEMA_V3_FILE);
const QString kSchemaV4File = QStringLiteral(CORVANE_MIRROR_SCHEMA_V4_FILE);
const QString kSchemaV5File = QStringLiteral(CORVANE_MIRROR_SCHEMA_V5_FILE);

PostgresServer *server = nullptr;

class MirrorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server)
            GTEST_SKIP() << "no PostgreSQL server could be started here";
    }
};

QString copy(const QString &serial, const QString &user, const QString &machine) {
    return QStringLiteral("%1 (%2 on %3)").arg(serial, user, machine);
}

// The runs of one serial number in a monitor's store: id, start, stop ("-" while open).
std::vector<QStringList> runsOf(const Monitor &m, const char *serial) {
    std::vector<QStringList> runs;
    for (const auto &event : m.store->events())
        if (event->serialNumber() == QLatin1StringView(serial))
            runs.push_back(
                {event->id().toString(QUuid::WithoutBraces),
                 QString::number(event->start(), 'f', 1),
                 event->stop() ? QString::number(*event->stop(), 'f', 1) : QStringLiteral("-")});
    return runs;
}

bool sameHistory(Monitor &a, Monitor &b, int milliseconds = 15000) {
    return waitUntil([&] { return rowsOf(*a.store) == rowsOf(*b.store); }, milliseconds);
}

} // namespace

TEST_F(MirrorTest, MonitorsShareTheirHistoryBothWays) {
    Monitor a(QStringLiteral("alice"));
    Monitor b(QStringLiteral("alice"));
    ASSERT_TRUE(a.settle()) << a.mirrorLog.str();
    ASSERT_TRUE(b.settle()) << b.mirrorLog.str();

    a.see({copy(QStringLiteral("100"), QStringLiteral("ann"), QStringLiteral("mac-1"))});
    ASSERT_TRUE(waitUntil([&] { return b.store->events().size() == 1; }));
    EXPECT_TRUE(b.store->events().front()->isOpen());

    a.now += 60;
    a.see({});
    b.now += 90;
    b.see({copy(QStringLiteral("200"), QStringLiteral("bob"), QStringLiteral("pc-2"))});
    ASSERT_TRUE(sameHistory(a, b));
    ASSERT_EQ(a.store->events().size(), 2u);
    const auto rows = rowsOf(*a.store);
    const auto first = std::find_if(rows.begin(), rows.end(), [](const EventRow &row) {
        return std::get<1>(row) == QStringLiteral("100");
    });
    ASSERT_NE(first, rows.end());
    EXPECT_EQ(std::get<5>(*first), 1'700'000'060.0);
    EXPECT_EQ(server->value(QStringLiteral("SELECT count(*) FROM corvane.license_event")),
              QStringLiteral("2"));
}

// An open event adopted on both sides is stopped twice: the later stop wins on every
// monitor, whichever stop reaches the server first.
TEST_F(MirrorTest, AnEventStoppedOnBothSidesKeepsTheLaterStop) {
    struct Case {
        double stopA, stopB;
        bool aFirst;
    };
    for (const Case c : {Case{100, 200, true}, Case{100, 200, false}, Case{300, 250, true},
                         Case{300, 250, false}}) {
        SCOPED_TRACE(testing::Message() << c.stopA << " " << c.stopB << " " << c.aFirst);
        Monitor a(QStringLiteral("adopters"));
        Monitor b(QStringLiteral("adopters"));
        const QString name = copy(QStringLiteral("7%1").arg(c.stopA + c.stopB + c.aFirst),
                                  QStringLiteral("u"), QStringLiteral("m"));
        a.see({name});
        ASSERT_TRUE(sameHistory(a, b));
        const auto countBefore = b.store->events().size();
        b.see({name}); // the same copy heard on B's segment: B adopts A's event
        EXPECT_EQ(b.store->events().size(), countBefore);

        const auto stopOn = [&](Monitor &m, double offset) {
            m.now = 1'700'000'000.0 + offset;
            m.see({});
        };
        if (c.aFirst) {
            stopOn(a, c.stopA);
            ASSERT_TRUE(a.settle());
            stopOn(b, c.stopB);
        } else {
            stopOn(b, c.stopB);
            ASSERT_TRUE(b.settle());
            stopOn(a, c.stopA);
        }
        const double later = 1'700'000'000.0 + std::max(c.stopA, c.stopB);
        ASSERT_TRUE(waitUntil([&] {
            for (Monitor *m : {&a, &b}) {
                bool found = false;
                for (const auto &e : m->store->events())
                    if (e->user() == QStringLiteral("u") && e->stop() == later)
                        found = true;
                if (!found)
                    return false;
            }
            return rowsOf(*a.store) == rowsOf(*b.store);
        })) << "stops: "
            << a.store->events().back()->stop().value_or(-1) << " / "
            << b.store->events().back()->stop().value_or(-1);
    }
}

// Two monitors that hear one copy before either hears of the other's record each record a
// run: the server merges them into the one that started first, and every monitor ends with
// that one run, stopped at the latest stop heard, whether the stops came before or after
// the merge.
TEST_F(MirrorTest, OneCopyHeardByTwoMonitorsIsOneRunEverywhere) {
    struct Case {
        const char *serial;
        double startB; // A starts at 0
        bool stopBeforeExchange;
    };
    for (const Case c : {Case{"31", 0.5, false}, Case{"32", 0, false}, Case{"33", -1, true}}) {
        SCOPED_TRACE(c.serial);
        Monitor a(QStringLiteral("mergers"));
        Monitor b(QStringLiteral("mergers"));
        ASSERT_TRUE(a.settle()) << a.mirrorLog.str();
        ASSERT_TRUE(b.settle()) << b.mirrorLog.str();
        const QString name =
            copy(QString::fromLatin1(c.serial), QStringLiteral("ann"), QStringLiteral("mac"));
        const Instant t0 = a.now;
        b.now = t0 + c.startB;
        // Both lists are taken in before either monitor hears of the other's record.
        a.browsers.results({name});
        b.browsers.results({name});
        QCoreApplication::processEvents();
        ASSERT_EQ(runsOf(a, c.serial).size(), 1u);
        ASSERT_EQ(runsOf(b, c.serial).size(), 1u);
        ASSERT_NE(runsOf(a, c.serial).front()[0], runsOf(b, c.serial).front()[0]);
        const auto stopBoth = [&] {
            a.now = t0 + 60;
            b.now = t0 + 62;
            a.browsers.results({});
            b.browsers.results({});
            QCoreApplication::processEvents();
        };
        if (c.stopBeforeExchange) {
            stopBoth();
        } else {
            ASSERT_TRUE(waitUntil([&] {
                return runsOf(a, c.serial).size() == 1 &&
                       runsOf(a, c.serial) == runsOf(b, c.serial);
            })) << runsOf(a, c.serial).size()
                << " " << runsOf(b, c.serial).size();
            stopBoth();
        }
        const double first = t0 + std::min(0.0, c.startB);
        const QStringList one{QString(), QString::number(first, 'f', 1),
                              QString::number(t0 + 62, 'f', 1)};
        const auto isTheRun = [&](const std::vector<QStringList> &runs) {
            return runs.size() == 1 && runs.front().mid(1) == one.mid(1);
        };
        ASSERT_TRUE(waitUntil([&] {
            return isTheRun(runsOf(a, c.serial)) && runsOf(a, c.serial) == runsOf(b, c.serial);
        })) << runsOf(a, c.serial).size()
            << " " << runsOf(b, c.serial).size();
        const QString id = runsOf(a, c.serial).front()[0];
        const QString live = QStringLiteral("SELECT count(*) || ' ' || min(id::text) || ' ' || "
                                            "min(stop) FROM corvane.license_event WHERE "
                                            "\"serialNumber\" = '%1' AND merged_into IS NULL")
                                 .arg(QString::fromLatin1(c.serial));
        EXPECT_EQ(server->value(live, QStringLiteral("mergers")),
                  QStringLiteral("1 %1 %2").arg(id).arg(t0 + 62, 0, 'f', 0));
        EXPECT_EQ(a.mirrorLog.str() + b.mirrorLog.str(), "");
    }
}

// The server's rule alone, runs pushed one at a time in every order: runs of one copy that
// overlap become the one that started first, with the latest stop; runs that only touch, or
// of another user, stay apart.
TEST_F(MirrorTest, TheServerMergesOverlappingRunsOfACopyInAnyOrder) {
    struct Run {
        const char *user;
        double start;
        std::optional<double> stop;
    };
    struct Case {
        const char *label;
        std::vector<Run> runs;
        const char *expected; // the runs left: user start-stop, by start
    };
    const std::vector<Case> cases{
        {"AChain", {{"u", 0, 10}, {"u", 5, 15}, {"u", 12, 20}}, "u 0-20"},
        {"Touching", {{"u", 0, 10}, {"u", 10, 20}}, "u 0-10, u 10-20"},
        {"Inside", {{"u", 0, 30}, {"u", 5, 10}, {"u", 12, 14}}, "u 0-30"},
        {"AnOpenRunTakesWhatFollows", {{"u", 0, std::nullopt}, {"u", 50, 60}}, "u 0-"},
        {"AnotherUser", {{"u", 0, 10}, {"v", 5, 15}}, "u 0-10, v 5-15"},
        {"TwoGroups", {{"u", 0, 10}, {"u", 5, 8}, {"u", 20, 30}, {"u", 25, 40}}, "u 0-10, u 20-40"},
    };
    int serial = 500;
    for (const Case &c : cases) {
        std::vector<std::size_t> order(c.runs.size());
        std::iota(order.begin(), order.end(), 0);
        do {
            SCOPED_TRACE(testing::Message() << c.label << " " << serial);
            ++serial;
            // One push per run, in one call.
            QString pushes;
            for (const std::size_t i : order) {
                const Run &run = c.runs[i];
                pushes += QStringLiteral(
                              "SELECT corvane.push_events(jsonb_build_array(jsonb_build_object("
                              "'id', gen_random_uuid(), 'serialNumber', '%1', 'machine', 'm', "
                              "'user', '%2', 'start', %3, 'stop', %4)), NULL);")
                              .arg(serial)
                              .arg(QLatin1StringView(run.user))
                              .arg(run.start)
                              .arg(run.stop ? QString::number(*run.stop) : QStringLiteral("null"));
            }
            ASSERT_TRUE(server->psql(pushes, QStringLiteral("settlers")));
            EXPECT_EQ(server->value(QStringLiteral("SELECT string_agg(\"user\" || ' ' || start || "
                                                   "'-' || coalesce(stop::text, ''), ', ' ORDER "
                                                   "BY start, \"user\") FROM corvane.license_event "
                                                   "WHERE \"serialNumber\" = '%1' AND merged_into "
                                                   "IS NULL")
                                        .arg(serial),
                                    QStringLiteral("settlers")),
                      QLatin1StringView(c.expected));
            // Every mark names a run that is left.
            EXPECT_EQ(
                server->value(QStringLiteral("SELECT count(*) FROM corvane.license_event m "
                                             "WHERE m.\"serialNumber\" = '%1' AND "
                                             "m.merged_into IS NOT NULL AND NOT EXISTS "
                                             "(SELECT 1 FROM corvane.license_event s WHERE "
                                             "s.id = m.merged_into AND s.merged_into IS NULL)")
                                  .arg(serial),
                              QStringLiteral("settlers")),
                QStringLiteral("0"));
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

// A monitor that was away while the server merged its run learns it when it comes back: its
// run goes, the one it was merged into comes, and its later stop is not lost.
TEST_F(MirrorTest, AMonitorAwayDuringAMergeConvergesWhenBack) {
    const QString name = copy(QStringLiteral("41"), QStringLiteral("bo"), QStringLiteral("pc"));
    TempDir dir;
    const QString awayPath = dir.path(QStringLiteral("away.sqlite"));
    Monitor a(QStringLiteral("mergers"));
    QUuid awayRun;
    {
        Monitor away(QStringLiteral("mergers"), awayPath);
        ASSERT_TRUE(away.settle());
        away.now = a.now + 5;
        away.see({name});
        ASSERT_TRUE(away.settle());
        awayRun = away.store->events().front()->id();
        // It quits: its run stops now, but that stop is not sent yet.
        away.mirror.reset();
        away.now += 100;
        away.browser->stopBrowsing();
    }
    ASSERT_TRUE(waitUntil([&] { return runsOf(a, "41").size() == 1; }));
    // A had its own record from earlier: it pushes it, and the server merges the away run.
    a.store->insert(std::make_shared<corvane::LicenseEvent>(
        QStringLiteral("41"), QStringLiteral("pc"), QStringLiteral("bo"), a.now, a.now + 50));
    QString error;
    ASSERT_TRUE(a.store->save(&error)) << error.toStdString();
    ASSERT_TRUE(waitUntil([&] {
        const auto runs = runsOf(a, "41");
        return runs.size() == 1 && runs.front()[0] != awayRun.toString(QUuid::WithoutBraces);
    })) << server
               ->value(QStringLiteral("SELECT string_agg(id || ' ' || start || ' ' || "
                                      "coalesce(stop::text, '-') || ' ' || "
                                      "coalesce(merged_into::text, '-'), '; ') FROM "
                                      "corvane.license_event WHERE \"serialNumber\" = '41'"))
               .toStdString()
        << runsOf(a, "41").size() << a.mirrorLog.str();
    Monitor back(QStringLiteral("mergers"), awayPath);
    const auto run = runsOf(a, "41").front();
    const QString laterStop = QString::number(a.now + 105, 'f', 1);
    ASSERT_TRUE(waitUntil([&] {
        return runsOf(back, "41") == runsOf(a, "41") && runsOf(a, "41").size() == 1 &&
               runsOf(a, "41").front()[2] == laterStop;
    })) << runsOf(back, "41").size()
        << " " << runsOf(a, "41").front().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(runsOf(a, "41").front()[0], run[0]);
}

// How many monitors the server counts as hearing the runs of a serial number.
int hearersOf(const char *serial, const QString &role) {
    return server
        ->value(QStringLiteral("SELECT count(*) FROM corvane.run_holder h JOIN "
                               "corvane.license_event e ON e.id = h.event WHERE "
                               "e.\"serialNumber\" = '%1'")
                    .arg(QLatin1StringView(serial)),
                role)
        .toInt();
}

QString serverStopOf(const char *serial, const QString &role) {
    return server->value(QStringLiteral("SELECT coalesce(stop::text, '-') FROM "
                                        "corvane.license_event WHERE \"serialNumber\" = '%1' "
                                        "AND merged_into IS NULL")
                             .arg(QLatin1StringView(serial)),
                         role);
}

// A monitor that quits while another still hears the copy leaves the run open, on the server
// and in both stores; it ends once, when the last monitor that hears it stops.
TEST_F(MirrorTest, AMonitorThatQuitsLeavesOpenARunAnotherStillHears) {
    const QString role = QStringLiteral("holders");
    const QString name = copy(QStringLiteral("51"), QStringLiteral("ann"), QStringLiteral("pc"));
    Monitor a(role);
    Monitor b(role);
    ASSERT_TRUE(a.settle()) << a.mirrorLog.str();
    ASSERT_TRUE(b.settle()) << b.mirrorLog.str();
    a.see({name});
    ASSERT_TRUE(waitUntil([&] { return runsOf(b, "51").size() == 1; }));
    b.see({name}); // B hears it too, and adopts A's run
    ASSERT_TRUE(waitUntil([&] { return hearersOf("51", role) == 2; }));

    a.now += 30;
    a.browser->stopBrowsing(); // A quits
    ASSERT_TRUE(a.settle());
    ASSERT_TRUE(waitUntil([&] { return hearersOf("51", role) == 1; }));
    EXPECT_TRUE(waitUntil([&] {
        return runsOf(a, "51").size() == 1 && runsOf(a, "51")[0][2] == QStringLiteral("-");
    })) << runsOf(a, "51").front().join(u' ').toStdString();
    EXPECT_EQ(runsOf(b, "51").front()[2], QStringLiteral("-"));
    EXPECT_EQ(serverStopOf("51", role), QStringLiteral("-"));

    b.now += 90;
    b.see({}); // the copy leaves
    const QString leave = QString::number(b.now, 'f', 1);
    EXPECT_TRUE(waitUntil([&] {
        return runsOf(a, "51").size() == 1 && runsOf(a, "51")[0][2] == leave &&
               runsOf(b, "51") == runsOf(a, "51");
    })) << runsOf(a, "51").front().join(u' ').toStdString();
    EXPECT_EQ(serverStopOf("51", role), QString::number(b.now, 'f', 0));
    EXPECT_EQ(a.mirrorLog.str() + b.mirrorLog.str(), "");
}

// A monitor that dies without a word loses its lease: a live monitor ends the runs only the
// dead one heard, at its last renewal, and leaves open those it hears itself.
TEST_F(MirrorTest, RunsOnlyADeadMonitorHeardEndAtItsLastRenewal) {
    const QString role = QStringLiteral("leases");
    const QString alone = copy(QStringLiteral("61"), QStringLiteral("u"), QStringLiteral("m"));
    const QString shared = copy(QStringLiteral("62"), QStringLiteral("u"), QStringLiteral("m"));
    constexpr double kLeaseSeconds = 1.5;
    Monitor a(role, {}, {}, kLeaseSeconds);
    Monitor b(role, {}, {}, kLeaseSeconds);
    ASSERT_TRUE(a.settle()) << a.mirrorLog.str();
    ASSERT_TRUE(b.settle()) << b.mirrorLog.str();
    a.see({alone, shared});
    ASSERT_TRUE(waitUntil([&] { return runsOf(b, "62").size() == 1; }));
    b.see({shared});
    ASSERT_TRUE(
        waitUntil([&] { return hearersOf("61", role) == 1 && hearersOf("62", role) == 2; }));
    // A's last renewal, twenty seconds on by its clock; then it goes silent.
    a.now += 20;
    a.mirror->heardRunsChanged();
    ASSERT_TRUE(a.settle());
    a.mirror->stop();

    const QString lastRenewal = QString::number(a.now, 'f', 1);
    EXPECT_TRUE(waitUntil([&] {
        return runsOf(b, "61").size() == 1 && runsOf(b, "61")[0][2] == lastRenewal;
    })) << runsOf(b, "61").front().join(u' ').toStdString();
    EXPECT_EQ(serverStopOf("61", role), QString::number(a.now, 'f', 0));
    EXPECT_EQ(serverStopOf("62", role), QStringLiteral("-"));
    EXPECT_EQ(runsOf(b, "62").front()[2], QStringLiteral("-"));
}

// When each monitor watched reaches every monitor of the account: the spans as they grow, and
// cut by a reset like the events; no other account sees them.
TEST_F(MirrorTest, WatchedTimeIsEveryMonitorsOfTheAccount) {
    using corvane::WatchedSpan;
    Monitor a(QStringLiteral("watchers"));
    Monitor b(QStringLiteral("watchers"));
    ASSERT_TRUE(a.settle()) << a.mirrorLog.str();
    ASSERT_TRUE(b.settle()) << b.mirrorLog.str();
    const Instant t = a.now;
    const WatchedSpan first{QUuid::createUuid(), t - 3000, t - 2400};
    const WatchedSpan second{QUuid::createUuid(), t - 1800, t - 1200};
    ASSERT_TRUE(a.store->writeWatchedSpans(std::vector{first}));
    ASSERT_TRUE(b.store->writeWatchedSpans(std::vector{second}));
    const auto spansOf = [](const Monitor &m) { return m.store->watchedSpans(-1e300, 1e300); };
    EXPECT_TRUE(waitUntil([&] {
        return spansOf(a) == std::vector{first, second} && spansOf(b) == spansOf(a);
    })) << spansOf(a).size()
        << " " << spansOf(b).size();
    // A goes on watching: its span grows everywhere.
    const WatchedSpan grown{first.id, first.start, t - 2100};
    ASSERT_TRUE(a.store->writeWatchedSpans(std::vector{grown}));
    EXPECT_TRUE(waitUntil([&] { return spansOf(b) == std::vector{grown, second}; }));
    EXPECT_EQ(server->value(QStringLiteral("SELECT count(*) FROM corvane.watched_span"),
                            QStringLiteral("alice")),
              QStringLiteral("0"));

    // A reset takes what was watched before it, on every monitor.
    a.now = t - 1500;
    a.browser->resetDatabase();
    const WatchedSpan cut{second.id, t - 1500, second.stop};
    EXPECT_TRUE(waitUntil([&] { return spansOf(b) == std::vector{cut}; })) << spansOf(b).size();
    EXPECT_TRUE(waitUntil([&] { return spansOf(a) == std::vector{cut}; })) << spansOf(a).size();
    EXPECT_EQ(server->value(QStringLiteral("SELECT count(*) || ' ' || min(start) FROM "
                                           "corvane.watched_span"),
                            QStringLiteral("watchers")),
              QStringLiteral("1 %1").arg(t - 1500, 0, 'f', 0));
    EXPECT_EQ(a.mirrorLog.str() + b.mirrorLog.str(), "");
}

// Seats set on one monitor reach the others of the account at once (the notice of the write
// brings them); the latest change wins wherever changes meet, a cleared count too, and a
// reset leaves them. Another account sees none of them.
TEST_F(MirrorTest, SeatsSetOnOneMonitorReachEveryMonitorOfTheAccount) {
    Monitor a(QStringLiteral("seaters"));
    Monitor b(QStringLiteral("seaters"));
    ASSERT_TRUE(a.settle()) << a.mirrorLog.str();
    ASSERT_TRUE(b.settle()) << b.mirrorLog.str();
    const QString serial = QStringLiteral("S-1");
    const QString odd = QStringLiteral("'; DROP TABLE corvane.seat_count; --");
    QElapsedTimer arrival;
    arrival.start();
    ASSERT_TRUE(a.store->setSeats(serial, 5, a.now));
    EXPECT_TRUE(waitUntil([&] { return b.store->seats(serial) == 5; }));
    std::printf("seats reached the other monitor after %lld ms\n",
                static_cast<long long>(arrival.elapsed()));

    // Both change it: the later change wins on both, whichever arrives last.
    ASSERT_TRUE(b.store->setSeats(serial, std::nullopt, a.now + 20));
    ASSERT_TRUE(a.store->setSeats(serial, 7, a.now + 10));
    ASSERT_TRUE(a.store->setSeats(odd, 2, a.now + 10));
    EXPECT_TRUE(waitUntil([&] {
        return a.store->seats(serial) == std::nullopt && b.store->seats(serial) == std::nullopt &&
               b.store->seats(odd) == 2;
    })) << a.store->seats(serial).value_or(0);

    // A reset leaves them, here and there.
    a.now += 30;
    a.browser->resetDatabase();
    ASSERT_TRUE(a.store->setSeats(serial, 3, a.now + 1));
    EXPECT_TRUE(waitUntil([&] { return b.store->seats(serial) == 3; }));
    EXPECT_EQ(b.store->seats(odd), 2);
    EXPECT_EQ(server->value(QStringLiteral("SELECT count(*) FROM corvane.seat_count"),
                            QStringLiteral("seaters")),
              QStringLiteral("2"));
    EXPECT_EQ(server->value(QStringLiteral("SELECT count(*) FROM corvane.seat_count"),
                            QStringLiteral("alice")),
              QStringLiteral("0"));

    // A monitor that joins later gets them with the history.
    Monitor c(QStringLiteral("seaters"));
    EXPECT_TRUE(waitUntil([&] { return c.store->seats(serial) == 3 && c.store->seats(odd) == 2; }));
    EXPECT_EQ(a.mirrorLog.str() + b.mirrorLog.str() + c.mirrorLog.str(), "");
}

// A reset on one monitor empties the account everywhere, also on a monitor that was away
// during the reset; afterwards every monitor holds exactly what was recorded after it.
TEST_F(MirrorTest, AResetEmptiesEveryMonitorAlsoOneThatWasAway) {
    Monitor a(QStringLiteral("resetters"));
    Monitor b(QStringLiteral("resetters"));
    a.see({copy(QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("m"))});
    b.see({copy(QStringLiteral("2"), QStringLiteral("b"), QStringLiteral("m"))});
    a.now += 10;
    a.see({});
    ASSERT_TRUE(sameHistory(a, b));
    ASSERT_EQ(a.store->events().size(), 2u);

    b.mirror->stop(); // B is away
    b.now += 20;      // B records, while away, a run that started before the reset
    b.see({copy(QStringLiteral("2"), QStringLiteral("b"), QStringLiteral("m")),
           copy(QStringLiteral("3"), QStringLiteral("c"), QStringLiteral("m"))});
    b.now += 5;
    b.see({copy(QStringLiteral("2"), QStringLiteral("b"), QStringLiteral("m"))});

    a.now = 1'700'001'000.0;
    a.browser->resetDatabase();
    a.see({copy(QStringLiteral("4"), QStringLiteral("d"), QStringLiteral("m"))}); // after it
    ASSERT_TRUE(a.settle());
    EXPECT_EQ(server->value(QStringLiteral("SELECT count(*) FROM corvane.license_event "
                                           "WHERE owner = 'resetters' AND start < 1700001000")),
              QStringLiteral("0"));

    b.now = 1'700'002'000.0; // B, still away, records a run after the reset
    b.see({copy(QStringLiteral("2"), QStringLiteral("b"), QStringLiteral("m")),
           copy(QStringLiteral("5"), QStringLiteral("e"), QStringLiteral("m"))});

    b.mirror->start(); // B comes back
    ASSERT_TRUE(sameHistory(a, b));
    for (const auto &event : a.store->events())
        EXPECT_GE(event->start(), 1'700'001'000.0) << event->serialNumber().toStdString();
    // After the reset: A's copy 4, B's copy 5, and B's copy 2 recorded anew on its return.
    std::vector<QString> serials;
    for (const auto &event : b.store->events())
        serials.push_back(event->serialNumber());
    std::sort(serials.begin(), serials.end());
    EXPECT_EQ(serials, (std::vector<QString>{QStringLiteral("2"), QStringLiteral("4"),
                                             QStringLiteral("5")}));
    // Every listed copy of B still has an open session in the store.
    for (const auto &event : b.browser->openSessions())
        EXPECT_TRUE(b.store->contains(*event));
}

// The server goes away and comes back while copies come and go on both monitors: every
// run recorded meanwhile reaches the other monitor.
TEST_F(MirrorTest, AServerThatGoesAwayAndComesBackLosesNothing) {
    Monitor a(QStringLiteral("outage"));
    Monitor b(QStringLiteral("outage"));
    ASSERT_TRUE(a.settle()) << a.mirrorLog.str();
    ASSERT_TRUE(b.settle()) << b.mirrorLog.str();

    ASSERT_TRUE(server->stopServer());
    std::vector<QString> listedA, listedB;
    std::size_t heard = 0;
    for (int i = 0; i < 20; ++i) {
        a.now += 1;
        b.now += 1;
        if (i % 3 == 2)
            listedA.erase(listedA.begin());
        listedA.push_back(
            copy(QString::number(1000 + i), QStringLiteral("u"), QStringLiteral("m")));
        if (i % 2 == 1)
            listedB.erase(listedB.begin());
        listedB.push_back(
            copy(QString::number(2000 + i), QStringLiteral("u"), QStringLiteral("m")));
        heard += 2;
        a.see(listedA);
        b.see(listedB);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(waitUntil([&] { return !a.mirrorLog.str().empty(); }));
    EXPECT_EQ(a.store->events().size() + b.store->events().size(), heard);
    ASSERT_TRUE(server->startServer());
    ASSERT_TRUE(sameHistory(a, b, 30000));
    EXPECT_EQ(a.store->events().size(), heard);

    // One failure line per outage, however many attempts, and one line when it is over.
    ASSERT_TRUE(waitUntil([&] { return a.mirrorLog.str().find("again") != std::string::npos; }));
    const std::string log = a.mirrorLog.str();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
    EXPECT_EQ(log.rfind("[Mirror] ", 0), 0u) << log;
}

// Changes saved but not yet sent are in the store's file: a monitor killed with SIGKILL
// sends them when it runs again.
TEST_F(MirrorTest, AMonitorKilledBeforeSendingLosesNothing) {
    TempDir dir;
    const QString path = dir.path(QStringLiteral("killed.sqlite"));
    ASSERT_TRUE(server->stopServer());
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(CORVANE_MIRROR_CHILD),
                {path, QStringLiteral("killed"), QStringLiteral("25")});
    ASSERT_TRUE(child.waitForReadyRead(20000));
    ASSERT_TRUE(waitUntil([&] { return child.readAll().contains("saved"); }, 20000));
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    child.waitForFinished();
    ASSERT_TRUE(server->startServer());

    Monitor again(QStringLiteral("killed"), path);
    Monitor other(QStringLiteral("killed"));
    ASSERT_TRUE(sameHistory(again, other));
    EXPECT_EQ(other.store->events().size(), 25u);
}

TEST_F(MirrorTest, AccountsOnOneServerNeverSeeEachOther) {
    Monitor alice(QStringLiteral("carla"));
    alice.see({copy(QStringLiteral("9"), QStringLiteral("carla"), QStringLiteral("m"))});
    ASSERT_TRUE(alice.settle());
    Monitor bob(QStringLiteral("dave"));
    ASSERT_TRUE(bob.settle());
    EXPECT_TRUE(bob.store->events().empty());

    const auto asDave = [](const QString &sql) {
        return server->value(sql, QStringLiteral("dave"));
    };
    EXPECT_EQ(asDave(QStringLiteral("SELECT count(*) FROM corvane.license_event")),
              QStringLiteral("0"));
    server->psql(QStringLiteral("UPDATE corvane.license_event SET stop = 1"),
                 QStringLiteral("dave"));
    server->psql(QStringLiteral("DELETE FROM corvane.license_event"), QStringLiteral("dave"));
    EXPECT_FALSE(server->psql(
        QStringLiteral("INSERT INTO corvane.license_event (id, \"serialNumber\", machine, "
                       "\"user\", start, owner) VALUES (gen_random_uuid(), 'x', 'y', 'z', 0, "
                       "'carla')"),
        QStringLiteral("dave")));
    bob.browser->resetDatabase(); // dave's reset leaves carla's account alone
    ASSERT_TRUE(bob.settle());
    EXPECT_EQ(server->value(QStringLiteral("SELECT count(*) FROM corvane.license_event WHERE "
                                           "owner = 'carla' AND stop IS NULL")),
              QStringLiteral("1"));
}

// The views a team's tools read: each account sees its own runs only (merged marks left out),
// and the seconds per user and day are those History counts for the same days.
TEST_F(MirrorTest, TheViewsShowEachAccountItsOwnHistoryAsHistoryCountsIt) {
    const qint64 day = 1'700'006'400; // a midnight, UTC
    const auto run = [](const char *serial, const char *user, qint64 start, qint64 stop) {
        return QStringLiteral("{\"id\": \"%1\", \"serialNumber\": \"%2\", \"machine\": "
                              "\"m\", \"user\": \"%3\", \"start\": %4, \"stop\": %5}")
            .arg(QUuid::createUuid().toString(QUuid::WithoutBraces), QLatin1StringView(serial),
                 QLatin1StringView(user))
            .arg(start)
            .arg(stop);
    };
    const QStringList runs = {
        run("S", "ann", day + 3600, day + 7200),
        run("S", "ann", day + 5000, day + 9000),   // the same copy overlapping: merged away
        run("S", "bob", day + 7200, day + 7200),   // no length at all
        run("S", "bob", day + 80000, day + 90000), // across midnight: whole in its first day
        run("S", "ann", day + 86400 + 100, day + 86400 + 400),
        run("T", "cy", day + 10, day + 20),
    };
    QString out;
    ASSERT_TRUE(server->psql(QStringLiteral("SELECT corvane.push_events('[%1]'::jsonb, NULL::uuid)")
                                 .arg(runs.join(u',')),
                             QStringLiteral("viewers"), QStringLiteral("corvane"), &out))
        << out.toStdString();
    ASSERT_TRUE(server->psql(QStringLiteral("SELECT corvane.push_events('[%1]'::jsonb, NULL::uuid)")
                                 .arg(run("L", "lu", day, day + 50)),
                             QStringLiteral("lookers")));
    ASSERT_TRUE(server->psql(
        QStringLiteral("SELECT corvane.push_watched('[{\"id\": \"%1\", \"start\": 0, \"stop\": "
                       "10}, {\"id\": \"%2\", \"start\": 5, \"stop\": 20}, {\"id\": \"%3\", "
                       "\"start\": 20, \"stop\": 30}, {\"id\": \"%4\", \"start\": 40, "
                       "\"stop\": 50}]'::jsonb)")
            .arg(QUuid::createUuid().toString(QUuid::WithoutBraces),
                 QUuid::createUuid().toString(QUuid::WithoutBraces),
                 QUuid::createUuid().toString(QUuid::WithoutBraces),
                 QUuid::createUuid().toString(QUuid::WithoutBraces)),
        QStringLiteral("viewers")));
    ASSERT_TRUE(server->psql(
        QStringLiteral("SELECT corvane.push_seats('[{\"serialNumber\": \"S\", \"seats\": 2, "
                       "\"changedAt\": 1}, {\"serialNumber\": \"T\", \"seats\": null, "
                       "\"changedAt\": 1}]'::jsonb)"),
        QStringLiteral("viewers")));

    // Days are those of the reader's time zone.
    ASSERT_TRUE(server->psql(QStringLiteral("ALTER ROLE viewers SET timezone = 'UTC'")));
    Monitor monitor(QStringLiteral("viewers"));
    ASSERT_TRUE(waitUntil([&] { return monitor.store->events().size() == 5u; }))
        << monitor.store->events().size();
    const auto asViewers = [](const char *sql) {
        return server->value(QString::fromUtf8(sql), QStringLiteral("viewers"));
    };
    EXPECT_EQ(asViewers("SELECT count(*) || ' ' || sum(seconds) FROM corvane.runs"),
              QStringLiteral("5 15710"));
    EXPECT_EQ(server->value(QStringLiteral("SELECT string_agg(serial_number, ',') FROM "
                                           "corvane.runs"),
                            QStringLiteral("lookers")),
              QStringLiteral("L"));
    EXPECT_EQ(server->value(QStringLiteral("SELECT count(*) FROM corvane.daily_use"),
                            QStringLiteral("lookers")),
              QStringLiteral("1"));

    // Per day, what History shows for the serial in that day, to the second.
    const corvane::NaturalCollator collator(icu::Locale("en_US"));
    for (int d = 0; d < 2; ++d) {
        const corvane::DateInterval interval{static_cast<double>(day + d * 86400),
                                             static_cast<double>(day + (d + 1) * 86400)};
        double history = 0;
        for (const auto &row :
             corvane::usageRows(monitor.store->eventsOfSerial(QStringLiteral("S")), interval,
                                corvane::initialUsageSortOrder(), interval.end, collator))
            history += row.totalSeconds;
        const QString view = asViewers(
            QStringLiteral("SELECT coalesce(sum(seconds), 0) FROM corvane.daily_use WHERE "
                           "serial_number = 'S' AND day = to_timestamp(%1)::date")
                .arg(interval.start, 0, 'f', 0)
                .toUtf8()
                .constData());
        EXPECT_EQ(view, QString::number(history, 'f', 0)) << "day " << d;
    }
    EXPECT_EQ(
        asViewers("SELECT string_agg(user_name || ':' || runs || ':' || seconds, ' ' "
                  "ORDER BY day, user_name) FROM corvane.daily_use WHERE serial_number = 'S'"),
        QStringLiteral("ann:1:5400 bob:2:10000 ann:1:300"));
    // The steps of the chart: one at each instant a count changes, touching runs one step.
    EXPECT_EQ(asViewers("SELECT string_agg(extract(epoch FROM at)::bigint - 1700006400 || '=' || "
                        "running, ' ' ORDER BY at) FROM corvane.concurrency_steps WHERE "
                        "serial_number = 'S' AND at < to_timestamp(1700006400 + 10000)"),
              QStringLiteral("3600=1 7200=1 9000=0"));
    EXPECT_EQ(
        asViewers("SELECT string_agg(extract(epoch FROM started)::int || '-' || "
                  "extract(epoch FROM stopped)::int, ' ' ORDER BY started) FROM corvane.watched "
                  "WHERE started < to_timestamp(1000)"),
        QStringLiteral("0-30 40-50"));
    EXPECT_EQ(asViewers("SELECT string_agg(serial_number || '=' || seats, ' ') FROM corvane.seats"),
              QStringLiteral("S=2"));
    EXPECT_EQ(server->value(QStringLiteral("SELECT count(*) FROM corvane.watched"),
                            QStringLiteral("lookers")),
              QStringLiteral("0"));
}

TEST_F(MirrorTest, NamesThatLookLikeSqlArriveIntact) {
    Monitor a(QStringLiteral("quoters"));
    Monitor b(QStringLiteral("quoters"));
    const QString name = QStringLiteral("4'2\\\" (O'Brien\\n \"x\" on '; DROP TABLE "
                                        "corvane.license_event; --)");
    // A leading byte-order mark is part of the name, and travels with it.
    const QString marked = QStringLiteral("32 (\uFEFFbom on m)");
    a.see({name});
    a.now += 1;
    a.see({name, marked});
    ASSERT_TRUE(sameHistory(a, b));
    ASSERT_EQ(b.store->events().size(), 2u);
    EXPECT_EQ(b.store->events().back()->user(), QStringLiteral("\uFEFFbom"));
    const auto &event = *b.store->events().front();
    EXPECT_EQ(event.serialNumber(), a.store->events().front()->serialNumber());
    EXPECT_EQ(event.user(), QStringLiteral("O'Brien\\n \"x\""));
    EXPECT_EQ(event.machine(), QStringLiteral("'; DROP TABLE corvane.license_event; --"));
    EXPECT_EQ(server->value(QStringLiteral("SELECT count(*) FROM corvane.license_event WHERE "
                                           "machine LIKE '%DROP TABLE%'")),
              QStringLiteral("1"));
}

// A role that owns its database makes the tables itself; a role that may not, and finds
// none, is a mirror failure: said once, and recording here goes on.
TEST_F(MirrorTest, TheTablesAreMadeWhereTheRoleMayElseRecordingGoesOn) {
    ASSERT_TRUE(server->psql(QStringLiteral("CREATE DATABASE owned OWNER erin"),
                             QStringLiteral("postgres"), QStringLiteral("postgres")));
    ASSERT_TRUE(server->psql(QStringLiteral("CREATE DATABASE bare"), QStringLiteral("postgres"),
                             QStringLiteral("postgres")));
    Monitor owner(QStringLiteral("erin"), {}, {{"dbname", "owned"}});
    ASSERT_TRUE(owner.settle());
    owner.see({copy(QStringLiteral("1"), QStringLiteral("u"), QStringLiteral("m"))});
    ASSERT_TRUE(owner.settle());
    Monitor second(QStringLiteral("erin"), {}, {{"dbname", "owned"}});
    ASSERT_TRUE(sameHistory(owner, second));

    Monitor refused(QStringLiteral("frank"), {}, {{"dbname", "bare"}});
    refused.see({copy(QStringLiteral("2"), QStringLiteral("u"), QStringLiteral("m"))});
    QElapsedTimer timer;
    timer.start();
    waitUntil([&] { return timer.elapsed() > 1500; });
    EXPECT_EQ(refused.store->events().size(), 1u);
    const std::string log = refused.mirrorLog.str();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("may not create"), std::string::npos) << log;
    EXPECT_EQ(refused.storeLog.str(), "");
}

// An older history, as earlier monitors made and filled it, upgraded in place by the first
// monitor whose role owns it: every event kept, field for field. The oldest is filled with a
// long history; the others with enough to show the upgrade keeps them.
struct OlderVersion {
    const char *database;
    int version;
    int events;
};

class OlderHistory : public MirrorTest, public ::testing::WithParamInterface<OlderVersion> {};

TEST_P(OlderHistory, IsUpgradedKeepingEveryEvent) {
    const auto [database, version, events] = GetParam();
    const QString legacy = QString::fromLatin1(database);
    ASSERT_TRUE(server->psql(QStringLiteral("CREATE DATABASE %1 OWNER gina").arg(legacy),
                             QStringLiteral("postgres"), QStringLiteral("postgres")));
    const QString files[] = {kSchemaV1File, kSchemaV2File, kSchemaV3File, kSchemaV4File,
                             kSchemaV5File};
    ASSERT_TRUE(server->psqlFile(files[version - 1], QStringLiteral("gina"), nullptr, legacy));
    const QString fill =
        QStringLiteral(
            "SELECT corvane.push_events(jsonb_agg(jsonb_build_object('id', gen_random_uuid(), "
            "'serialNumber', (i %% 1000)::text, 'machine', 'm' || (i %% 7), 'user', "
            "'u' || (i %% 13), 'start', 1700000000 + i, 'stop', CASE WHEN i %% 10 = 0 THEN NULL "
            "ELSE 1700000000 + i * 1.5 END))%2) FROM generate_series(1, %1) i")
            .arg(events)
            // From version 4 on a push names the monitor that sends it.
            .arg(version >= 4 ? QStringLiteral(", NULL::uuid") : QString())
            .replace(QStringLiteral("%%"), QStringLiteral("%"));
    ASSERT_TRUE(server->psql(fill, QStringLiteral("gina"), legacy));
    const QString digest = QStringLiteral(
        "SELECT count(*) || '/' || md5(string_agg(id::text || \"serialNumber\" || machine || "
        "\"user\" || start || coalesce(stop::text, '-'), ',' ORDER BY id)) "
        "FROM corvane.license_event");
    const QString before = server->value(digest, QStringLiteral("gina"), legacy);
    ASSERT_TRUE(before.startsWith(QString::number(events) + u'/')) << before.toStdString();

    Monitor upgrader(QStringLiteral("gina"), {}, {{"dbname", legacy.toUtf8()}});
    ASSERT_TRUE(upgrader.settle(60000)) << upgrader.mirrorLog.str();
    EXPECT_EQ(server->value(QStringLiteral("SELECT version FROM corvane.schema_info"),
                            QStringLiteral("gina"), legacy),
              QString::number(corvane::kMirrorSchemaVersion));
    EXPECT_EQ(server->value(digest, QStringLiteral("gina"), legacy), before);
    const auto count = static_cast<std::size_t>(events);
    EXPECT_TRUE(waitUntil([&] { return upgrader.store->events().size() == count; }, 60000))
        << upgrader.store->events().size();
    // The upgraded history takes new events and hands them on.
    upgrader.see({copy(QStringLiteral("5"), QStringLiteral("u"), QStringLiteral("m"))});
    Monitor second(QStringLiteral("gina"), {}, {{"dbname", legacy.toUtf8()}});
    // Counted, not compared row by row: a comparison of 100,000 rows at every turn of the
    // loop would starve the exchange it waits for.
    EXPECT_TRUE(waitUntil([&] { return second.store->events().size() == count + 1; }, 120000))
        << second.store->events().size();
    EXPECT_EQ(upgrader.mirrorLog.str(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Versions, OlderHistory,
    ::testing::Values(OlderVersion{"legacy", 1, 100000}, OlderVersion{"legacy_two", 2, 10000},
                      OlderVersion{"legacy_three", 3, 10000}, OlderVersion{"legacy_four", 4, 10000},
                      OlderVersion{"legacy_five", 5, 10000}),
    [](const auto &version) { return "Version" + std::to_string(version.param.version); });

// A role that does not own a history of version 1 cannot upgrade it: it says what to do in one
// line and records here.
TEST_F(MirrorTest, AHistoryOfVersionOneThisRoleMayNotUpgradeIsSaidOnce) {
    ASSERT_TRUE(server->psql(QStringLiteral("CREATE DATABASE legacy_shared"),
                             QStringLiteral("postgres"), QStringLiteral("postgres")));
    ASSERT_TRUE(server->psqlFile(kSchemaV1File, QStringLiteral("postgres"), nullptr,
                                 QStringLiteral("legacy_shared")));
    Monitor waiting(QStringLiteral("hank"), {}, {{"dbname", "legacy_shared"}});
    waiting.see({copy(QStringLiteral("2"), QStringLiteral("u"), QStringLiteral("m"))});
    QElapsedTimer timer;
    timer.start();
    waitUntil([&] { return timer.elapsed() > 1500; });
    EXPECT_EQ(waiting.store->events().size(), 1u);
    const std::string log = waiting.mirrorLog.str();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("the database owner runs mirror-schema.sql"), std::string::npos) << log;
    EXPECT_EQ(server->value(QStringLiteral("SELECT version FROM corvane.schema_info"),
                            QStringLiteral("hank"), QStringLiteral("legacy_shared")),
              QStringLiteral("1"));
}

// What one account can lock or listen to holds up or tells nothing of another: a session of
// another role holding the key version 1 locked with, and every account row it can lock,
// stalls no write; each account has a channel of its own that no other role can read.
TEST_F(MirrorTest, AnotherAccountCanNeitherStallNorOverhearWrites) {
    Monitor judy(QStringLiteral("judy"));
    Monitor other(QStringLiteral("judy"));
    ASSERT_TRUE(judy.settle());
    Monitor ivan(QStringLiteral("ivan"));
    ASSERT_TRUE(ivan.settle());

    QProcess holder;
    holder.setProcessChannelMode(QProcess::MergedChannels);
    holder.start(QStringLiteral("psql"),
                 {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-h"),
                  server->socketFolder(), QStringLiteral("-U"), QStringLiteral("ivan"),
                  QStringLiteral("-d"), QStringLiteral("corvane")});
    ASSERT_TRUE(holder.waitForStarted());
    holder.write("BEGIN;\nSELECT pg_advisory_lock(hashtext('judy'));\n"
                 "SELECT * FROM corvane.account FOR UPDATE;\nSELECT 'holding';\n");
    ASSERT_TRUE(waitUntil([&] {
        return holder.readAllStandardOutput().contains("holding") ||
               holder.state() != QProcess::Running;
    }));
    ASSERT_EQ(holder.state(), QProcess::Running);

    judy.see({copy(QStringLiteral("7"), QStringLiteral("judy"), QStringLiteral("m"))});
    EXPECT_TRUE(sameHistory(judy, other, 5000)) << judy.mirrorLog.str();
    holder.write("ROLLBACK;\n\\q\n");
    holder.waitForFinished();

    const QString channels = QStringLiteral("SELECT count(*) FROM corvane.account");
    EXPECT_EQ(server->value(channels, QStringLiteral("ivan")), QStringLiteral("1"));
    EXPECT_EQ(server->value(QStringLiteral("SELECT count(DISTINCT channel) FROM corvane.account "
                                           "WHERE owner IN ('judy', 'ivan')")),
              QStringLiteral("2"));
    EXPECT_TRUE(ivan.store->events().empty());
}

// An id held by another account's event is refused, said, and not sent again; the other
// changes of the same push arrive.
TEST_F(MirrorTest, AnIdTakenByAnotherAccountIsRefusedAndSaid) {
    Monitor kim(QStringLiteral("kim"));
    ASSERT_TRUE(kim.settle());
    kim.see({copy(QStringLiteral("1"), QStringLiteral("kim"), QStringLiteral("m")),
             copy(QStringLiteral("2"), QStringLiteral("kim"), QStringLiteral("m"))});
    const QString taken = kim.store->events().front()->id().toString(QUuid::WithoutBraces);
    // Leo's account took the id first (a copied store, or on purpose).
    ASSERT_TRUE(server->psql(
        QStringLiteral("SELECT corvane.push_events('[{\"id\": \"%1\", \"serialNumber\": "
                       "\"x\", \"machine\": \"y\", \"user\": \"z\", \"start\": 1}]', NULL)")
            .arg(taken),
        QStringLiteral("leo")));
    ASSERT_TRUE(kim.settle());
    EXPECT_TRUE(waitUntil([&] {
        return server->value(QStringLiteral("SELECT count(*) FROM corvane.license_event"),
                             QStringLiteral("kim")) == QStringLiteral("1");
    }));
    ASSERT_TRUE(waitUntil([&] { return !kim.mirrorLog.str().empty(); }));
    EXPECT_NE(kim.mirrorLog.str().find("refused 1 change(s)"), std::string::npos)
        << kim.mirrorLog.str();
    EXPECT_EQ(server->value(QStringLiteral("SELECT \"serialNumber\" FROM corvane.license_event "
                                           "WHERE id = '%1'")
                                .arg(taken)),
              QStringLiteral("x"));
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    PostgresServer postgres;
    QString why;
    if (postgres.start(&why)) {
        qputenv("PGSERVICEFILE", QFile::encodeName(postgres.writeServiceFile(
                                     QStringLiteral("corvane-license-monitor"))));
        postgres.psqlFile(kSchemaFile);
        for (const char *role :
             {"alice",    "adopters", "mergers",   "settlers", "holders", "leases",
              "watchers", "seaters",  "resetters", "outage",   "killed",  "carla",
              "dave",     "quoters",  "erin",      "frank",    "gina",    "hank",
              "ivan",     "judy",     "kim",       "leo",      "viewers", "lookers"})
            postgres.psql(QStringLiteral("CREATE ROLE %1 LOGIN").arg(QLatin1StringView(role)),
                          QStringLiteral("postgres"), QStringLiteral("postgres"));
        server = &postgres;
    } else {
        std::fprintf(stderr, "skipping: %s\n", qPrintable(why));
    }
    const int status = RUN_ALL_TESTS();
    server = nullptr;
    return status;
}
