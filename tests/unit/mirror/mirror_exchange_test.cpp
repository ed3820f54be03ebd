// The mirror's exchange with its shared history, against a connection the test plays: the
// order of reset, push and pull; one report per outage; the waits between attempts; a
// server that answers with an error or with rows this monitor cannot read; the schema.
#include "core/MirrorProtocol.h"
#include "core/MirrorSchema.h"
#include "core/ModelContainer.h"
#include "core/StoreMirror.h"

#include "FakePgLink.h"
#include "NamedCases.h"
#include "TempDir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <variant>

using namespace corvane;
using namespace std::chrono_literals;
using Labels = std::vector<std::string>;

namespace {

using corvane::test::CaseName;
using corvane::test::PrintTo;

// Runs the main loop until done() holds; the bound only keeps a broken build from hanging.
bool runUntil(const std::function<bool()> &done) {
    const QDeadlineTimer bound(60s);
    while (!done() && !bound.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

std::optional<QByteArray> text(const QByteArray &value) {
    return value;
}

// The account's notification channel, as the server names it.
const QByteArray kChannel = "corvane_0123456789abcdef0123456789abcdef";

// What a statement is, in the words of the tests.
std::string labelOf(const FakePgLink::Sent &sent) {
    if (sent.script)
        return sent.sql == mirrorSchemaSql() ? "create" : "script";
    const std::pair<mirror::Statement, const char *> known[] = {
        {mirror::readSchema(), "schema"},      {mirror::openAccount(), "account"},
        {*mirror::listen(kChannel), "listen"}, {mirror::sendReset(0), "reset"},
        {mirror::readReset(), "read reset"},   {mirror::push({}, {}), "push"},
        {mirror::pull(0, 1), "pull"},          {mirror::renewPresence({}, 0, 1, {}), "presence"},
        {mirror::pushSeats({}), "push seats"}};
    for (const auto &[statement, label] : known)
        if (statement.sql == sent.sql)
            return label;
    return "other";
}

// The connection is lost instead of an answer.
struct Lost {
    QString error;
};
using Answer = std::variant<PgReply, Lost>;

PgReply serverError(const char *message, const char *state = "XX000") {
    return PgReply::failure(QString::fromUtf8(message), state);
}

// The shared history behind the fake connection: its schema, its reset mark, the rows it
// holds for pulling, and what it was sent. A step may be made to answer otherwise, once or
// every time.
struct History {
    QByteArray version = QByteArray::number(kMirrorSchemaVersion);
    QByteArray key = "c0ffee/team";
    bool tablesExist = true;
    bool mayCreate = true;
    std::optional<QByteArray> reset;
    std::vector<PgRows::Row> rows; // ascending change numbers in the last column
    std::vector<QByteArray> pushed;
    std::vector<QByteArray> refuse;   // ids the push answers as refused
    std::vector<QByteArray> release;  // ids the push answers as released (heard elsewhere)
    bool mergeOnPush = false;         // the next push answers that it merged runs
    std::vector<QByteArray> renewals; // the runs each renewal named
    std::vector<QByteArray> seats;    // what each push of seats carried
    std::map<std::string, std::deque<Answer>> once;
    std::map<std::string, Answer> always;
    std::set<std::string> held; // these wait for the test's own answer

    std::optional<Answer> answer(const FakePgLink::Sent &sent) {
        const auto label = labelOf(sent);
        if (held.count(label))
            return std::nullopt;
        if (auto it = once.find(label); it != once.end() && !it->second.empty()) {
            auto special = std::move(it->second.front());
            it->second.pop_front();
            return special;
        }
        if (auto it = always.find(label); it != always.end())
            return it->second;
        if (label == "schema") {
            if (!tablesExist)
                return serverError("relation \"corvane.schema_info\" does not exist", "42P01");
            return PgReply::success(PgRows::fromText(2, {{text(version), text(key)}}));
        }
        if (label == "create") {
            if (!mayCreate)
                return serverError("permission denied for database corvane", "42501");
            tablesExist = true;
            version = QByteArray::number(kMirrorSchemaVersion);
            return PgReply::success();
        }
        if (label == "account")
            return PgReply::success(PgRows::fromText(1, {{text(kChannel)}}));
        if (label == "reset") {
            reset = sent.parameters.at(0);
            return PgReply::success(PgRows::fromText(1, {{text("")}}));
        }
        if (label == "read reset")
            return PgReply::success(PgRows::fromText(1, reset ? std::vector<PgRows::Row>{{reset}}
                                                              : std::vector<PgRows::Row>{}));
        if (label == "push") {
            pushed.push_back(*sent.parameters.at(0));
            std::vector<PgRows::Row> outcomes;
            for (const QByteArray &id : std::exchange(refuse, {}))
                outcomes.push_back({text(id), text("refused")});
            for (const QByteArray &id : std::exchange(release, {}))
                outcomes.push_back({text(id), text("released")});
            if (std::exchange(mergeOnPush, false))
                outcomes.push_back({std::nullopt, text("changed")});
            return PgReply::success(PgRows::fromText(mirror::kPushColumns, outcomes));
        }
        if (label == "push seats") {
            seats.push_back(*sent.parameters.at(0));
            return PgReply::success();
        }
        if (label == "presence") {
            renewals.push_back(*sent.parameters.at(3));
            return PgReply::success(PgRows::fromText(mirror::kPresenceColumns, {{text("f")}}));
        }
        if (label == "pull") {
            const auto after = sent.parameters.at(0)->toLongLong();
            const auto limit = sent.parameters.at(1)->toULongLong();
            std::vector<PgRows::Row> batch;
            for (const auto &row : rows)
                if (row[6]->toLongLong() > after && batch.size() < limit)
                    batch.push_back(row);
            return PgReply::success(PgRows::fromText(mirror::kPullColumns, batch));
        }
        return PgReply::success();
    }

    // An event another monitor wrote, with the next change number; given an id and the one it
    // was merged into, the server's mark of a merged run.
    QByteArray holdEvent(const char *serial, Instant start, std::optional<Instant> stop = {},
                         QByteArray id = {}, std::optional<QByteArray> mergedInto = {}) {
        const auto change = QByteArray::number(static_cast<qulonglong>(rows.size() + 1));
        if (id.isEmpty())
            id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1();
        rows.push_back({id, QByteArray(serial), QByteArray("m"), QByteArray("u"),
                        QByteArray::number(start, 'g', 17),
                        stop ? text(QByteArray::number(*stop, 'g', 17)) : std::nullopt, change,
                        mergedInto});
        return id;
    }

    std::size_t eventsPushed() const {
        std::size_t count = 0;
        for (const auto &document : pushed)
            count += static_cast<std::size_t>(QJsonDocument::fromJson(document).array().size());
        return count;
    }
};

StoreMirrorOptions quickOptions() {
    StoreMirrorOptions options;
    options.firstRetryMs = 1;
    options.longestRetryMs = 8;
    return options;
}

// Public, so the tables' cases can arrange what they need.
class MirrorExchangeTest : public ::testing::Test {
public:
    MirrorExchangeTest() {
        QString error;
        store = ModelContainer::open(dir.path(QStringLiteral("events.sqlite")), &error);
        EXPECT_TRUE(store) << error.toStdString();
    }

    void makeMirror(StoreMirrorOptions options = quickOptions()) {
        auto fake = std::make_unique<FakePgLink>();
        link = fake.get();
        link->server = [this](const FakePgLink::Sent &sent) -> std::optional<PgReply> {
            auto answer = history.answer(sent);
            if (!answer)
                return std::nullopt;
            if (auto *lost = std::get_if<Lost>(&*answer)) {
                QMetaObject::invokeMethod(
                    link, [this, error = lost->error] { link->lose(error); }, Qt::QueuedConnection);
                return std::nullopt;
            }
            return std::get<PgReply>(*answer);
        };
        options.log = &log;
        mirror = std::make_unique<StoreMirror>(*store, std::move(fake), options);
        QObject::connect(mirror.get(), &StoreMirror::inStep, [this] { ++inSteps; });
        QObject::connect(mirror.get(), &StoreMirror::outage,
                         [this](const QString &error) { outages.push_back(error.toStdString()); });
        QObject::connect(mirror.get(), &StoreMirror::retryScheduled,
                         [this](std::chrono::milliseconds delay) { delays.push_back(delay); });
    }
    void start(StoreMirrorOptions options = quickOptions()) {
        makeMirror(std::move(options));
        mirror->start();
    }
    bool settle() {
        return runUntil([&] { return mirror->isInStep(); });
    }

    EventPtr record(const char *serial, Instant start, std::optional<Instant> stop = {}) {
        auto event = std::make_shared<LicenseEvent>(QString::fromUtf8(serial), QStringLiteral("m"),
                                                    QStringLiteral("u"), start, stop);
        store->insert(event);
        return event;
    }
    void save() {
        QString error;
        ASSERT_TRUE(store->save(&error)) << error.toStdString();
    }
    Labels labels() const {
        Labels labels;
        for (const auto &sent : link->sent)
            labels.push_back(labelOf(sent));
        return labels;
    }
    std::vector<std::string> logLines() const {
        std::vector<std::string> lines;
        std::istringstream in(log.str());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    std::size_t unsent() const { return store->outgoingChanges(1000).size(); }

    TempDir dir;
    std::unique_ptr<ModelContainer> store;
    History history;
    FakePgLink *link = nullptr;
    std::unique_ptr<StoreMirror> mirror;
    std::ostringstream log;
    int inSteps = 0;
    std::vector<std::string> outages;
    std::vector<std::chrono::milliseconds> delays;
};

// --- the order of reset, push and pull ------------------------------------------------------

struct OrderCase {
    const char *name;
    // Before the mirror starts: the store's and the history's content.
    std::function<void(MirrorExchangeTest &)> before;
    // After start() while it connects: what is saved meanwhile.
    std::function<void(MirrorExchangeTest &)> connecting;
    std::size_t pushBatch;
    std::size_t pullBatch;
    Labels expected;
    std::size_t eventsHere;
    std::size_t eventsPushed;
};

class MirrorOrder : public MirrorExchangeTest, public ::testing::WithParamInterface<OrderCase> {};

// The reset made here, the reset made elsewhere, the changes made here, the changes made
// elsewhere: in that order, each in batches, after the schema check and LISTEN.
TEST_P(MirrorOrder, ResetThenPushThenPull) {
    const auto &c = GetParam();
    if (c.before)
        c.before(*this);
    auto options = quickOptions();
    options.pushBatch = c.pushBatch;
    options.pullBatch = c.pullBatch;
    start(options);
    if (c.connecting)
        c.connecting(*this);
    ASSERT_TRUE(settle()) << log.str();
    EXPECT_EQ(labels(), c.expected);
    EXPECT_EQ(store->events().size(), c.eventsHere);
    EXPECT_EQ(history.eventsPushed(), c.eventsPushed);
    EXPECT_EQ(unsent(), 0u);
    EXPECT_EQ(inSteps, 1);
    EXPECT_EQ(log.str(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MirrorOrder,
    ::testing::Values(
        OrderCase{"NothingAnywhere",
                  {},
                  {},
                  5000,
                  50000,
                  {"schema", "account", "listen", "read reset", "pull"},
                  0,
                  0},
        OrderCase{"SavedHereBefore",
                  [](MirrorExchangeTest &test) {
                      test.record("1", 100);
                      test.record("2", 110, 120);
                      test.save();
                  },
                  {},
                  5000,
                  50000,
                  {"schema", "account", "listen", "read reset", "push", "pull"},
                  2,
                  2},
        OrderCase{"MoreThanAPushBatch",
                  [](MirrorExchangeTest &test) {
                      for (int i = 0; i < 5; ++i)
                          test.record("1", 100 + i, 101 + i);
                      test.save();
                  },
                  {},
                  2,
                  50000,
                  {"schema", "account", "listen", "read reset", "push", "push", "push", "pull"},
                  5,
                  5},
        OrderCase{"MoreThanAPullBatch",
                  [](MirrorExchangeTest &test) {
                      for (int i = 0; i < 5; ++i)
                          test.history.holdEvent("7", 100 + i);
                  },
                  {},
                  5000,
                  2,
                  {"schema", "account", "listen", "read reset", "pull", "pull", "pull"},
                  5,
                  0},
        OrderCase{"ExactlyFullPullBatches",
                  [](MirrorExchangeTest &test) {
                      for (int i = 0; i < 4; ++i)
                          test.history.holdEvent("7", 100 + i);
                  },
                  {},
                  5000,
                  2,
                  {"schema", "account", "listen", "read reset", "pull", "pull", "pull"},
                  4,
                  0},
        OrderCase{"ResetMadeHereWhileConnecting",
                  [](MirrorExchangeTest &test) { test.history.holdEvent("7", 100); },
                  [](MirrorExchangeTest &test) {
                      test.store->deleteAll(nullptr, 1000);
                      test.record("8", 1500);
                      test.save();
                  },
                  5000,
                  50000,
                  {"schema", "account", "listen", "reset", "read reset", "push", "pull"},
                  1,
                  1},
        // What started before a reset made elsewhere goes here, and is not sent.
        OrderCase{"ResetMadeElsewhere",
                  [](MirrorExchangeTest &test) {
                      test.record("1", 100);
                      test.record("2", 2000);
                      test.save();
                      test.history.reset = "1000";
                  },
                  {},
                  5000,
                  50000,
                  {"schema", "account", "listen", "read reset", "push", "pull"},
                  1,
                  1}),
    CaseName());

// --- after the opening -------------------------------------------------------------------

TEST_F(MirrorExchangeTest, ASaveSendsWithoutReading) {
    start();
    ASSERT_TRUE(settle());
    link->sent.clear();
    record("1", 100);
    save();
    EXPECT_TRUE(mirror->isExchanging()); // a save at the end of the program waits for it
    ASSERT_TRUE(settle());
    EXPECT_EQ(labels(), (Labels{"push"}));
    EXPECT_EQ(history.eventsPushed(), 1u);
    EXPECT_EQ(inSteps, 2);
}

TEST_F(MirrorExchangeTest, SavesThatArriveTogetherMakeOneExchange) {
    start();
    ASSERT_TRUE(settle());
    link->sent.clear();
    record("1", 100);
    save();
    record("2", 100);
    save();
    ASSERT_TRUE(settle());
    EXPECT_EQ(labels(), (Labels{"push"}));
    EXPECT_EQ(history.eventsPushed(), 2u);
}

// One statement at a time: saves while a push waits for its reply go out after it.
TEST_F(MirrorExchangeTest, SavesDuringAnExchangeAreSentAfterIt) {
    start();
    ASSERT_TRUE(settle());
    link->sent.clear();
    history.held.insert("push");
    record("1", 100);
    save();
    ASSERT_TRUE(runUntil([&] { return link->waiting() == 1; }));
    record("2", 100);
    save();
    record("3", 100);
    save();
    QCoreApplication::processEvents();
    EXPECT_EQ(labels(), (Labels{"push"}));
    EXPECT_FALSE(mirror->isInStep());

    history.held.clear();
    link->answer(PgReply::success(PgRows::fromText(mirror::kPushColumns, {})));
    ASSERT_TRUE(settle());
    EXPECT_EQ(labels(), (Labels{"push", "push"}));
    EXPECT_EQ(history.eventsPushed(), 2u); // the held one was answered by the test
    EXPECT_EQ(unsent(), 0u);
}

struct NotificationCase {
    const char *name;
    QByteArray channel;
    bool own;
    Labels expected; // the exchange that follows a save afterwards
};

class MirrorNotification : public MirrorExchangeTest,
                           public ::testing::WithParamInterface<NotificationCase> {};

// Only another monitor's writes need a read; this monitor's own come back too.
TEST_P(MirrorNotification, BringsAReadOnlyFromElsewhere) {
    const auto &c = GetParam();
    start();
    ASSERT_TRUE(settle());
    link->sent.clear();
    link->notify(c.channel, c.own);
    QCoreApplication::processEvents();
    record("1", 100);
    save();
    ASSERT_TRUE(settle());
    EXPECT_EQ(labels(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Channels, MirrorNotification,
                         ::testing::Values(
                             NotificationCase{
                                 "FromElsewhere", kChannel, false, {"read reset", "push", "pull"}},
                             NotificationCase{"OwnWrite", kChannel, true, {"push"}},
                             NotificationCase{"AnotherChannel", "someone_else", false, {"push"}}),
                         CaseName());

// --- outages: one report each, and the waits between attempts ------------------------------

struct OutageCase {
    const char *name;
    std::function<void(MirrorExchangeTest &)> arrange;
    const char *error;
    std::size_t attempts; // failed attempts before it works again
    std::vector<std::chrono::milliseconds> delays;
};

class MirrorOutage : public MirrorExchangeTest, public ::testing::WithParamInterface<OutageCase> {};

const char *const kOutageLine =
    "[Mirror] cannot reach the shared history; events are kept here until it answers: ";
const char *const kBackLine = "[Mirror] in step with the shared history again";

// However many attempts fail, one line when the outage begins and one when it ends; the
// events recorded meanwhile are all sent.
TEST_P(MirrorOutage, IsReportedOnce) {
    const auto &c = GetParam();
    record("1", 100);
    save();
    makeMirror();
    c.arrange(*this);
    mirror->start();
    ASSERT_TRUE(runUntil([&] { return inSteps == 1; })) << log.str();
    EXPECT_EQ(logLines(),
              (std::vector<std::string>{kOutageLine + std::string(c.error), kBackLine}));
    EXPECT_EQ(outages, std::vector<std::string>(c.attempts, c.error));
    EXPECT_EQ(unsent(), 0u);
    EXPECT_EQ(history.eventsPushed(), 1u);
}

// The wait doubles from the first to the longest (1 ms to 8 ms here) while the connection
// cannot be opened; a completed opening starts the count again.
TEST_P(MirrorOutage, WaitsLongerAfterEachFailedAttempt) {
    const auto &c = GetParam();
    record("1", 100);
    save();
    makeMirror();
    c.arrange(*this);
    mirror->start();
    ASSERT_TRUE(runUntil([&] { return inSteps == 1; })) << log.str();
    EXPECT_EQ(delays, c.delays);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, MirrorOutage,
    ::testing::Values(
        OutageCase{"ConnectionRefused",
                   [](MirrorExchangeTest &test) {
                       auto refusals = std::make_shared<int>(6);
                       test.link->gate = [refusals]() -> std::optional<QString> {
                           if ((*refusals)-- > 0)
                               return QStringLiteral("connection refused");
                           return std::nullopt;
                       };
                   },
                   "connection refused",
                   6,
                   {1ms, 2ms, 4ms, 8ms, 8ms, 8ms}},
        OutageCase{"ListenRefusedBeforeTheOpeningEnds",
                   [](MirrorExchangeTest &test) {
                       auto &once = test.history.once["listen"];
                       for (int i = 0; i < 4; ++i)
                           once.push_back(serverError("out of shared memory", "53200"));
                   },
                   "out of shared memory",
                   4,
                   {1ms, 2ms, 4ms, 8ms}},
        OutageCase{"PushRefusedAfterEachOpening",
                   [](MirrorExchangeTest &test) {
                       auto &once = test.history.once["push"];
                       for (int i = 0; i < 3; ++i)
                           once.push_back(serverError("could not extend file", "53100"));
                   },
                   "could not extend file",
                   3,
                   {1ms, 1ms, 1ms}},
        OutageCase{"ConnectionLostDuringAnExchange",
                   [](MirrorExchangeTest &test) {
                       auto &once = test.history.once["pull"];
                       once.push_back(Lost{QStringLiteral("server closed the connection")});
                       once.push_back(Lost{QStringLiteral("server closed the connection")});
                   },
                   "server closed the connection",
                   2,
                   {1ms, 1ms}}),
    CaseName());

TEST_F(MirrorExchangeTest, ANewOutageIsANewReportAndStartsFromTheFirstWait) {
    makeMirror();
    int refusals = 3;
    link->gate = [&]() -> std::optional<QString> {
        if (refusals-- > 0)
            return QStringLiteral("no route to host");
        return std::nullopt;
    };
    mirror->start();
    ASSERT_TRUE(runUntil([&] { return inSteps == 1; }));
    delays.clear();

    refusals = 2;
    link->lose(QStringLiteral("terminating connection due to administrator command"));
    ASSERT_TRUE(runUntil([&] { return inSteps == 2; }));
    EXPECT_EQ(delays, (std::vector<std::chrono::milliseconds>{1ms, 2ms, 4ms}));
    EXPECT_EQ(logLines(),
              (std::vector<std::string>{
                  kOutageLine + std::string("no route to host"), kBackLine,
                  kOutageLine + std::string("terminating connection due to administrator command"),
                  kBackLine}));
}

TEST(MirrorDefaults, TheFirstWaitIsOneSecond) {
    TempDir dir;
    QString error;
    auto store = ModelContainer::open(dir.path(QStringLiteral("events.sqlite")), &error);
    ASSERT_TRUE(store) << error.toStdString();
    auto fake = std::make_unique<FakePgLink>();
    fake->gate = [] { return std::optional<QString>(QStringLiteral("refused")); };
    std::ostringstream log;
    StoreMirrorOptions options;
    options.log = &log;
    StoreMirror mirror(*store, std::move(fake), options);
    std::vector<std::chrono::milliseconds> delays;
    QObject::connect(&mirror, &StoreMirror::retryScheduled,
                     [&](std::chrono::milliseconds delay) { delays.push_back(delay); });
    mirror.start();
    ASSERT_TRUE(runUntil([&] { return !delays.empty(); }));
    EXPECT_EQ(delays, (std::vector<std::chrono::milliseconds>{1s}));
}

// --- a server that answers with an error -----------------------------------------------------

struct ErrorCase {
    const char *name;
    const char *step;
    std::function<void(MirrorExchangeTest &)> arrange;
    Labels expected;
};

class MirrorServerError : public MirrorExchangeTest,
                          public ::testing::WithParamInterface<ErrorCase> {};

// An error at any step ends the attempt: the connection is closed, nothing of the failed
// step is taken as done, and the next attempt starts again from the schema check.
TEST_P(MirrorServerError, EndsTheAttemptAndTheNextOneStartsOver) {
    const auto &c = GetParam();
    history.once[c.step].push_back(
        serverError("canceling statement due to statement timeout", "57014"));
    history.holdEvent("elsewhere", 700);
    record("here", 600);
    save();
    makeMirror();
    mirror->start();
    if (c.arrange)
        c.arrange(*this);
    ASSERT_TRUE(runUntil([&] { return inSteps == 1; })) << log.str();
    EXPECT_EQ(labels(), c.expected);
    EXPECT_EQ(outages, (std::vector<std::string>{"canceling statement due to statement timeout"}));
    EXPECT_EQ(link->opened, 2);
    EXPECT_EQ(history.eventsPushed(), 1u);
    EXPECT_EQ(store->events().size(), 2u);
    EXPECT_EQ(unsent(), 0u);
}

const Labels kAttempt = {"schema", "account", "listen", "read reset", "push", "pull"};

Labels twice(Labels failed, const Labels &then = kAttempt) {
    failed.insert(failed.end(), then.begin(), then.end());
    return failed;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, MirrorServerError,
    ::testing::Values(
        ErrorCase{"Schema", "schema", {}, twice({"schema"})},
        ErrorCase{"Listen", "listen", {}, twice({"schema", "account", "listen"})},
        ErrorCase{"Reset", "reset",
                  [](MirrorExchangeTest &test) {
                      test.store->deleteAll(nullptr, 550);
                      test.record("here", 600);
                      test.save();
                  },
                  twice({"schema", "account", "listen", "reset"},
                        {"schema", "account", "listen", "reset", "read reset", "push", "pull"})},
        ErrorCase{
            "ReadReset", "read reset", {}, twice({"schema", "account", "listen", "read reset"})},
        ErrorCase{"Push", "push", {}, twice({"schema", "account", "listen", "read reset", "push"})},
        // What was sent before the failure is not sent again.
        ErrorCase{"Pull",
                  "pull",
                  {},
                  twice(kAttempt, {"schema", "account", "listen", "read reset", "pull"})}),
    CaseName());

// --- a server that answers with rows this monitor cannot read ---------------------------------

struct GarbageCase {
    const char *name;
    const char *step;
    PgReply reply;
    std::string error;
    std::size_t pullBatch = 50000;
};

class MirrorGarbage : public MirrorExchangeTest,
                      public ::testing::WithParamInterface<GarbageCase> {};

// An answer of the wrong shape or type is an outage like any other: reported once, tried
// again, and nothing of it reaches the store.
TEST_P(MirrorGarbage, IsAnOutageAndChangesNothingHere) {
    const auto &c = GetParam();
    history.always[c.step] = c.reply;
    auto options = quickOptions();
    options.pullBatch = c.pullBatch;
    start(options);
    ASSERT_TRUE(runUntil([&] { return outages.size() >= 3; })) << log.str();
    EXPECT_EQ(outages.front(), c.error);
    EXPECT_EQ(logLines(), (std::vector<std::string>{kOutageLine + c.error}));
    EXPECT_EQ(inSteps, 0);
    EXPECT_TRUE(store->events().empty());
    EXPECT_EQ(store->mirrorCursor().lastChange, 0);
    EXPECT_EQ(store->mirrorCursor().knownReset, std::nullopt);
}

PgReply rows(int columns, std::vector<PgRows::Row> values) {
    return PgReply::success(PgRows::fromText(columns, values));
}

PgRows::Row unreadableRow(const char *change) {
    return {text("0b7c0f7e-2a3b-4c5d-8e9f-a0b1c2d3e4f5"),
            text("1"),
            text("m"),
            text("u"),
            text("yesterday"),
            std::nullopt,
            text(change),
            std::nullopt};
}

INSTANTIATE_TEST_SUITE_P(
    Answers, MirrorGarbage,
    ::testing::Values(
        GarbageCase{"SchemaOfOneColumn", "schema", rows(1, {{text("1")}}),
                    "the shared history answered in a form this monitor does not read (1 "
                    "columns where 2 were expected)"},
        GarbageCase{"SchemaOfANewerVersion", "schema", rows(2, {{text("7"), text("k/t")}}),
                    "the shared history is at version 7, newer than this monitor reads (6): "
                    "upgrade this monitor"},
        GarbageCase{"SchemaOfAnUnknownVersion", "schema", rows(2, {{text("0"), text("k/t")}}),
                    "the database holds event tables of another version (0; this monitor reads "
                    "version 6)"},
        GarbageCase{"SchemaVersionNotANumber", "schema", rows(2, {{text("two"), text("k/t")}}),
                    "the database holds event tables of another version (unknown; this monitor "
                    "reads version 6)"},
        GarbageCase{"SchemaWithoutARow", "schema", rows(2, {}),
                    "the database holds event tables of another version (unknown; this monitor "
                    "reads version 6)"},
        GarbageCase{"ResetOfTwoColumns", "read reset", rows(2, {{text("1"), text("2")}}),
                    "the shared history answered in a form this monitor does not read (2 "
                    "columns where 1 were expected)"},
        GarbageCase{"PullOfThreeColumns", "pull",
                    rows(3, {{text("0b7c0f7e-2a3b-4c5d-8e9f-a0b1c2d3e4f5"), text("1"), text("m")}}),
                    "the shared history answered in a form this monitor does not read (3 "
                    "columns where 8 were expected)"},
        GarbageCase{"PullOfAFullBatchNoneReadable", "pull",
                    rows(mirror::kPullColumns, {unreadableRow("1"), unreadableRow("2")}),
                    "the shared history sent changes this monitor cannot read", 2}),
    CaseName());

// A row that cannot be read among readable ones is left out; the rest is merged.
TEST_F(MirrorExchangeTest, AnUnreadableRowAmongGoodOnesIsLeftOut) {
    history.holdEvent("1", 100);
    history.rows.push_back(unreadableRow("2"));
    history.holdEvent("3", 300);
    start();
    ASSERT_TRUE(settle()) << log.str();
    ASSERT_EQ(store->events().size(), 2u);
    EXPECT_EQ(store->events()[1]->serialNumber(), QStringLiteral("3"));
    EXPECT_EQ(store->mirrorCursor().lastChange, 3);
    EXPECT_EQ(log.str(), "");
}

// Seats set here go out once, in the exchange after the change, and again only when changed;
// those of the shared history are kept here and not sent back.
TEST_F(MirrorExchangeTest, SeatsSetHereAreSentOnceAndThoseFromElsewhereKept) {
    history.rows.push_back({std::nullopt, text("B"), std::nullopt, std::nullopt, text("50"),
                            text("3"), text("1"), std::nullopt});
    start();
    ASSERT_TRUE(settle()) << log.str();
    EXPECT_EQ(store->seats(QStringLiteral("B")), 3);
    EXPECT_EQ(store->mirrorCursor().lastChange, 1);
    link->sent.clear();
    ASSERT_TRUE(store->setSeats(QStringLiteral("A"), 5, 100));
    ASSERT_TRUE(settle()) << log.str();
    EXPECT_EQ(labels(), (Labels{"push seats"}));
    ASSERT_EQ(history.seats.size(), 1u);
    const auto sent = QJsonDocument::fromJson(history.seats[0]).array();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].toObject()[QStringLiteral("serialNumber")].toString(), QStringLiteral("A"));
    // Nothing new: nothing is sent with the next save.
    record("1", 100);
    save();
    ASSERT_TRUE(settle());
    EXPECT_EQ(history.seats.size(), 1u);
    ASSERT_TRUE(store->setSeats(QStringLiteral("A"), std::nullopt, 200));
    ASSERT_TRUE(settle());
    ASSERT_EQ(history.seats.size(), 2u);
    EXPECT_TRUE(QJsonDocument::fromJson(history.seats[1])
                    .array()[0]
                    .toObject()[QStringLiteral("seats")]
                    .isNull());
    EXPECT_EQ(log.str(), "");
}

// A run the server merged into another run of the same copy leaves this store, file included,
// and is not sent again; the run it was merged into takes its place.
TEST_F(MirrorExchangeTest, ARunMergedIntoAnotherIsReplacedByIt) {
    start();
    ASSERT_TRUE(settle());
    link->sent.clear();
    const auto mine = record("7", 100, 160);
    const auto kept = record("8", 100);
    // The server merges the pushed run into one another monitor recorded, and says so.
    const QByteArray mineId = mine->id().toString(QUuid::WithoutBraces).toLatin1();
    const QByteArray survivor = history.holdEvent("7", 90, 160);
    history.holdEvent("7", 100, 160, mineId, survivor);
    history.mergeOnPush = true;
    save();
    const auto idsOf = [](const ModelContainer &s) {
        std::set<QByteArray> ids;
        for (const auto &event : s.events())
            ids.insert(event->id().toString(QUuid::WithoutBraces).toLatin1());
        return ids;
    };
    const std::set<QByteArray> expected{survivor,
                                        kept->id().toString(QUuid::WithoutBraces).toLatin1()};
    ASSERT_TRUE(runUntil([&] { return idsOf(*store) == expected; })) << log.str();
    ASSERT_TRUE(settle());
    EXPECT_EQ(labels(), (Labels{"push", "pull"}));
    EXPECT_EQ(unsent(), 0u);
    mirror.reset();
    store.reset();
    QString error;
    const auto reopened = ModelContainer::open(dir.path(QStringLiteral("events.sqlite")), &error);
    ASSERT_TRUE(reopened) << error.toStdString();
    EXPECT_EQ(idsOf(*reopened), expected);
    EXPECT_EQ(reopened->outgoingChanges(1000).size(), 0u);
    EXPECT_EQ(log.str(), "");
}

// --- a reply read in slices -------------------------------------------------------------------

struct SlicedCase {
    const char *name;
    // Done once, while the rows of the first pull are being read.
    std::function<void(MirrorExchangeTest &)> halfway;
    Labels expected;
    std::vector<Instant> starts; // of the events here in the end
    std::vector<std::string> logLines;
};

class MirrorSlicedReply : public MirrorExchangeTest,
                          public ::testing::WithParamInterface<SlicedCase> {
public:
    // The reply of a pull has come, and the exchange is still reading its rows.
    bool readingAPull() const {
        return !link->sent.empty() && link->answered == link->sent.size() &&
               labelOf(link->sent.back()) == "pull" && mirror->isExchanging();
    }
};

// One pass of the event loop per look (done() is asked once after each), so that no turn
// goes by unseen.
bool turnUntil(const std::function<bool()> &done) {
    const QDeadlineTimer bound(60s);
    while (!bound.hasExpired()) {
        QCoreApplication::processEvents();
        if (done())
            return true;
    }
    return false;
}

// The rows of a pull are read over several turns of the event loop: none of them reaches the
// store, nor does the cursor move, before all are read; whatever happens meanwhile (a reset
// here or elsewhere, a lost connection, a stop) leaves nothing lost and nothing twice.
TEST_P(MirrorSlicedReply, KeepsTheRulesOfTheExchange) {
    const auto &c = GetParam();
    for (int i = 0; i < 7; ++i)
        history.holdEvent("7", 100 + i);
    auto options = quickOptions();
    options.pullSliceRows = 2;
    start(options);
    int turnsReading = 0;
    ASSERT_TRUE(turnUntil([&] {
        if (!readingAPull())
            return false;
        EXPECT_TRUE(store->events().empty());
        EXPECT_EQ(store->mirrorCursor().lastChange, 0);
        return ++turnsReading == 2;
    }));
    if (c.halfway)
        c.halfway(*this);
    ASSERT_TRUE(runUntil([&] { return inSteps == 1 && mirror->isInStep(); })) << log.str();
    EXPECT_EQ(labels(), c.expected);
    std::vector<Instant> starts;
    for (const auto &event : store->events())
        starts.push_back(event->start());
    EXPECT_EQ(starts, c.starts);
    EXPECT_EQ(store->mirrorCursor().lastChange, 7);
    EXPECT_EQ(unsent(), 0u);
    EXPECT_EQ(logLines(), c.logLines);
}

const Labels kFirstPull = {"schema", "account", "listen", "read reset", "pull"};

INSTANTIATE_TEST_SUITE_P(
    Meanwhile, MirrorSlicedReply,
    ::testing::Values(
        SlicedCase{"Nothing", {}, kFirstPull, {100, 101, 102, 103, 104, 105, 106}, {}},
        // What was read goes with the reset; the reset is sent before the history is read
        // again, and only what started after it comes back.
        SlicedCase{"AResetHere",
                   [](MirrorExchangeTest &test) {
                       test.store->deleteAll(nullptr, 103.5);
                       test.record("8", 1500);
                       test.save();
                   },
                   twice(kFirstPull, {"reset", "read reset", "push", "pull"}),
                   {104, 105, 106, 1500},
                   {}},
        // Another monitor's reset is read by the next exchange, after this one has ended.
        SlicedCase{"AResetElsewhere",
                   [](MirrorExchangeTest &test) {
                       test.history.reset = "104.5";
                       test.link->notify(kChannel, false);
                   },
                   twice(kFirstPull, {"read reset", "pull"}),
                   {105, 106},
                   {}},
        // The rows read are dropped with the connection; the next attempt reads them again.
        SlicedCase{"TheConnectionLost",
                   [](MirrorExchangeTest &test) {
                       test.link->lose(QStringLiteral("server closed the connection"));
                   },
                   twice(kFirstPull, kFirstPull),
                   {100, 101, 102, 103, 104, 105, 106},
                   {kOutageLine + std::string("server closed the connection"), kBackLine}},
        SlicedCase{"AStopAndAStart",
                   [](MirrorExchangeTest &test) {
                       test.mirror->stop();
                       test.mirror->start();
                   },
                   twice(kFirstPull, kFirstPull),
                   {100, 101, 102, 103, 104, 105, 106},
                   {}}),
    CaseName());

// A reset made here while a large batch still waits in the store to be merged takes the
// cursor back to what the file holds: the reply being read no longer follows it, and the
// batch before it is read again after the reset instead of being skipped.
TEST_F(MirrorExchangeTest, AResetHereWhileABatchWaitsReadsItAgain) {
    constexpr int kHeld = 12'000;
    constexpr Instant kReset = 100 + 3'000.5;
    for (int i = 0; i < kHeld; ++i)
        history.holdEvent("7", 100 + i);
    auto options = quickOptions();
    options.pullBatch = 6'000; // above what the store merges at once: the first batch waits
    options.pullSliceRows = 1'000;
    start(options);
    // The second batch's reply has come and is being read.
    ASSERT_TRUE(turnUntil([&] {
        const Labels sent = labels();
        return std::count(sent.begin(), sent.end(), "pull") == 2 &&
               link->answered == link->sent.size() && mirror->isExchanging();
    }));
    ASSERT_TRUE(store->historyArrival().active()); // the first batch is not in the file yet
    store->deleteAll(nullptr, kReset);
    record("8", 1e6);
    save();
    ASSERT_TRUE(runUntil([&] { return mirror->isInStep() && !store->historyArrival().active(); }))
        << log.str();
    ASSERT_EQ(store->events().size(), std::size_t(kHeld - 3'001 + 1));
    EXPECT_GE(store->events().front()->start(), kReset);
    EXPECT_EQ(store->mirrorCursor().lastChange, kHeld);
    EXPECT_EQ(history.reset, QByteArray("3100.5"));
    EXPECT_EQ(unsent(), 0u);
}

// --- the schema ----------------------------------------------------------------------------

TEST_F(MirrorExchangeTest, MissingTablesAreMadeWhereTheRoleMay) {
    history.tablesExist = false;
    start();
    ASSERT_TRUE(settle()) << log.str();
    EXPECT_EQ(labels(),
              (Labels{"schema", "create", "schema", "account", "listen", "read reset", "pull"}));
    EXPECT_TRUE(link->sent[1].parameters.empty());
    EXPECT_EQ(store->mirrorCursor().mirrorKey, history.key);
    EXPECT_EQ(log.str(), "");
}

TEST_F(MirrorExchangeTest, MissingTablesTheRoleMayNotMakeAreAnOutage) {
    history.tablesExist = false;
    history.mayCreate = false;
    record("1", 100);
    save();
    start();
    ASSERT_TRUE(runUntil([&] { return outages.size() >= 2; }));
    const std::string error = "the database has no event tables and this role may not create "
                              "them (permission denied for database corvane)";
    EXPECT_EQ(outages.front(), error);
    EXPECT_EQ(logLines(), (std::vector<std::string>{kOutageLine + error}));
    const auto sent = labels();
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ((Labels(sent.begin(), sent.begin() + 4)),
              (Labels{"schema", "create", "schema", "create"}));
    EXPECT_EQ(store->events().size(), 1u); // recording here goes on
}

// An older history is upgraded in place by the first monitor whose role may; one that may
// not says what to do, once, and records here meanwhile.
TEST_F(MirrorExchangeTest, AnOlderHistoryIsUpgradedWhereTheRoleMay) {
    for (const char *older : {"1", "2", "3", "4", "5"}) {
        SCOPED_TRACE(older);
        history.version = older;
        start();
        ASSERT_TRUE(settle()) << log.str();
        EXPECT_EQ(labels(), (Labels{"schema", "create", "schema", "account", "listen", "read reset",
                                    "pull"}));
        EXPECT_EQ(history.version, QByteArray::number(kMirrorSchemaVersion));
        EXPECT_EQ(log.str(), "");
        mirror.reset();
        link = nullptr;
    }
}

TEST_F(MirrorExchangeTest, AnOlderHistoryTheRoleMayNotUpgradeIsAnOutageThatSaysWhatToDo) {
    history.version = "2";
    history.mayCreate = false;
    record("1", 100);
    save();
    start();
    ASSERT_TRUE(runUntil([&] { return outages.size() >= 2; }));
    const std::string error =
        "the shared history is at version 2 and this monitor needs version 6, which this role "
        "may not make (permission denied for database corvane): the database owner runs "
        "mirror-schema.sql on it (see the README); recording here goes on";
    EXPECT_EQ(outages.front(), error);
    EXPECT_EQ(logLines(), (std::vector<std::string>{kOutageLine + error}));
    EXPECT_EQ(store->events().size(), 1u);
}

// A change whose id another account's event holds is refused by the server: said in one line,
// and not sent again.
TEST_F(MirrorExchangeTest, ARefusedChangeIsSaidOnceAndNotSentAgain) {
    start();
    ASSERT_TRUE(settle());
    const auto taken = record("1", 100);
    history.refuse = {taken->id().toString(QUuid::WithoutBraces).toLatin1()};
    save();
    ASSERT_TRUE(runUntil([&] { return history.eventsPushed() == 1 && mirror->isInStep(); }));
    record("2", 100);
    save();
    ASSERT_TRUE(runUntil([&] { return history.eventsPushed() == 2 && mirror->isInStep(); }));
    EXPECT_EQ(unsent(), 0u);
    EXPECT_EQ(logLines(),
              (std::vector<std::string>{
                  "[Mirror] the shared history refused 1 change(s) of this monitor: their ids "
                  "belong to another account's events; they stay in the local store only"}));
}

// Another live monitor still hears the run: the server keeps the stop aside, and the run is
// open here again, in memory and in the file; a stop made here since stays.
TEST_F(MirrorExchangeTest, AStopTheServerKeptAsideLeavesTheRunOpenHere) {
    start();
    ASSERT_TRUE(settle());
    const auto heardElsewhere = record("1", 100);
    const auto endedHere = record("2", 100);
    save();
    ASSERT_TRUE(runUntil([&] { return history.eventsPushed() == 2 && mirror->isInStep(); }));
    store->setStop(heardElsewhere, 160);
    store->setStop(endedHere, 170);
    history.release = {heardElsewhere->id().toString(QUuid::WithoutBraces).toLatin1()};
    save();
    ASSERT_TRUE(runUntil([&] { return history.eventsPushed() == 4 && mirror->isInStep(); }));
    EXPECT_TRUE(heardElsewhere->isOpen());
    EXPECT_EQ(endedHere->stop(), 170);
    EXPECT_EQ(store->findOpenEvent(QStringLiteral("1"), QStringLiteral("u"), QStringLiteral("m")),
              heardElsewhere);
    save();
    mirror.reset();
    store.reset();
    QString error;
    const auto reopened = ModelContainer::open(dir.path(QStringLiteral("events.sqlite")), &error);
    ASSERT_TRUE(reopened) << error.toStdString();
    ASSERT_EQ(reopened->events().size(), 2u);
    for (const auto &event : reopened->events())
        EXPECT_EQ(event->isOpen(), event->serialNumber() == QStringLiteral("1"));
    EXPECT_EQ(log.str(), "");
}

// The lease is renewed with the runs this monitor hears: on connecting, soon after they
// change, and in time; without a list of heard runs, never.
TEST_F(MirrorExchangeTest, TheLeaseIsRenewedWithTheRunsHeard) {
    auto options = quickOptions();
    options.presenceRenewalMs = 50;
    makeMirror(options);
    const QUuid heardId = QUuid::fromString(u"0b7c0f7e-2a3b-4c5d-8e9f-a0b1c2d3e4f5");
    std::vector<QUuid> heard;
    mirror->setHeardRuns([&] { return heard; });
    mirror->start();
    ASSERT_TRUE(runUntil([&] { return !history.renewals.empty(); }));
    EXPECT_EQ(history.renewals.front(), "{}");
    heard = {heardId};
    mirror->heardRunsChanged();
    ASSERT_TRUE(runUntil(
        [&] { return history.renewals.back() == "{0b7c0f7e-2a3b-4c5d-8e9f-a0b1c2d3e4f5}"; }));
    const auto count = history.renewals.size();
    ASSERT_TRUE(runUntil([&] { return history.renewals.size() >= count + 3; }));
    EXPECT_EQ(history.renewals.back(), "{0b7c0f7e-2a3b-4c5d-8e9f-a0b1c2d3e4f5}");
    EXPECT_EQ(log.str(), "");
}

// The tables are made once per attempt: if they are still missing, the server's own word
// ends the attempt.
TEST_F(MirrorExchangeTest, TablesStillMissingAfterMakingThemEndTheAttempt) {
    history.always["schema"] =
        serverError("schema \"corvane\" does not exist", "3F000"); // e.g. another search path
    start();
    ASSERT_TRUE(runUntil([&] { return outages.size() >= 2; }));
    EXPECT_EQ(outages.front(), "schema \"corvane\" does not exist");
    const auto sent = labels();
    ASSERT_GE(sent.size(), 6u);
    EXPECT_EQ((Labels(sent.begin(), sent.begin() + 6)),
              (Labels{"schema", "create", "schema", "schema", "create", "schema"}));
}

// A database replaced by another (or another account) is a history of its own: everything
// here is sent to it again.
TEST_F(MirrorExchangeTest, AnotherHistoryGetsEverythingAgain) {
    record("1", 100);
    record("2", 200, 250);
    save();
    start();
    ASSERT_TRUE(settle());
    EXPECT_EQ(store->mirrorCursor().mirrorKey, history.key);
    mirror->stop();

    history.key = "beef/team";
    history.pushed.clear();
    link->sent.clear();
    mirror->start();
    ASSERT_TRUE(runUntil([&] { return inSteps == 2 && mirror->isInStep(); }));
    EXPECT_EQ(labels(), kAttempt);
    EXPECT_EQ(history.eventsPushed(), 2u);
    EXPECT_EQ(store->mirrorCursor().mirrorKey, "beef/team");
}

// --- stopping --------------------------------------------------------------------------------

// A push whose reply had not come when the mirror stopped is not taken as received: it goes
// again after the next start.
TEST_F(MirrorExchangeTest, AChangeWhoseReplyNeverCameIsSentAgain) {
    start();
    ASSERT_TRUE(settle());
    history.held.insert("push");
    record("1", 100);
    save();
    ASSERT_TRUE(runUntil([&] { return link->waiting() == 1; }));
    mirror->stop();
    EXPECT_FALSE(link->isOpen());
    EXPECT_FALSE(mirror->isInStep());
    EXPECT_EQ(unsent(), 1u);

    history.held.clear();
    link->sent.clear();
    mirror->start();
    ASSERT_TRUE(runUntil([&] { return inSteps == 2 && mirror->isInStep(); }));
    EXPECT_EQ(labels(), kAttempt);
    EXPECT_EQ(unsent(), 0u);
    EXPECT_EQ(history.eventsPushed(), 1u);
    EXPECT_TRUE(outages.empty());
}

} // namespace
