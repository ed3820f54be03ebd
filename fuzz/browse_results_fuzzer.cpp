// Random sequences of result sets, stops, starts and resets through the fake browser, with a
// pinned clock and locale, over a store in a private temporary file. After every step the live
// list, the open sessions and the store must agree with what was delivered.
#include "FakeServiceBrowser.h"
#include "core/LicenseBrowser.h"
#include "core/ModelContainer.h"
#include "core/ServiceName.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <map>
#include <memory>
#include <set>
#include <sqlite3.h>
#include <sstream>
#include <string>
#include <tuple>
#include <unicode/locid.h>
#include <vector>

using namespace corvane;

namespace {

// Aborts instead of returning, since libFuzzer takes the abort as a finding and saves the input
// that led to it.
[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "result handling broke: %s\n", what);
    std::abort();
}

// Unlike assert, this stays active when NDEBUG is set. The text names the rule that should hold,
// not what went wrong.
void require(bool holds, const char *what) {
    if (!holds)
        fail(what);
}

// Pieces that names are made of: delimiters, numbers of other scripts, controls, bidi
// overrides, combining marks, invalid and long text. Names reach the browser decoded from
// UTF-8, so they never hold a lone surrogate (which could not be stored as it is).
const std::vector<QString> &atoms() {
    using namespace Qt::StringLiterals;
    static const std::vector<QString> list = {
        u"123"_s,
        u"7"_s,
        u" ("_s,
        u"("_s,
        u")"_s,
        u" on "_s,
        u"on"_s,
        u" "_s,
        u"ann"_s,
        u"Ann"_s,
        u"Studio"_s,
        QString::fromUtf8("\xd9\xa3\xd9\xa4"), // Arabic-Indic digits
        QString::fromUtf8("\xe2\x85\xa6"),     // Roman numeral seven
        QString::fromUtf8("\xef\xbc\x91"),     // fullwidth one
        QString::fromUtf8("\xe2\x80\xae"),     // right-to-left override
        QString::fromUtf8("\xe2\x80\x8f"),     // right-to-left mark
        QString::fromUtf8("\xe2\x81\xa6"),     // left-to-right isolate
        QString::fromUtf8("\xcc\x81"),         // combining acute
        QString::fromUtf8("\xe2\x80\x8d"),     // zero-width joiner
        QString::fromUtf8("\xf0\x9f\x91\xa9"), // an emoji (surrogate pair)
        QString::fromUtf8("e\xcc\x81"),        // decomposed é
        QString::fromUtf8("\xc3\xa9"),         // composed é
        QString(QChar(u'\0')),
        QString(QChar(u'\t')),
        QString(QChar(u'\n')),
        QString(QChar(u'\x7f')),
        QString::fromUtf8("\xef\xbf\xbf"), // a noncharacter
        QString::fromUtf8("\xff\xfe"),     // invalid UTF-8, decoded
        QString(63, u'a'),                 // the longest DNS label
        QString(64, u'b'),
        QString(255, u'c'),
    };
    return list;
}

// One bool picks the source: up to 300 raw bytes decoded as UTF-8, or zero to eight atoms joined,
// which brings digits and delimiters together far more often than raw bytes do. The picks "123", "
// (", "ann", " on ", "Studio" and ")" make "123 (ann on Studio)". No pieces at all give an empty
// name, which goes into the pool like any other.
QString makeName(FuzzedDataProvider &input) {
    if (input.ConsumeBool())
        return QString::fromUtf8(input.ConsumeRandomLengthString(300));
    QString name;
    const auto pieces = input.ConsumeIntegralInRange<int>(0, 8);
    for (int i = 0; i < pieces; ++i)
        name += atoms()[input.ConsumeIntegralInRange<std::size_t>(0, atoms().size() - 1)];
    return name;
}

using Key = std::tuple<QString, QString, QString>; // serial, user, machine

Key keyOf(const LicenseEvent &event) {
    return {event.serialNumber(), event.user(), event.machine()};
}

// Fills the tuple in the same order as the overload for events, so that check() can compare an
// event with the name that opened it.
Key keyOf(const QString &name) {
    const auto parsed = parseServiceName(name);
    return {parsed.serialNumber, parsed.user, parsed.machine};
}

// What a separate connection finds in the file: each record's fields by its identity.
using FileRow = std::tuple<QString, QString, QString, double, bool, double>;

// Reads through a second connection, so the result is what was committed to the file and not what
// the store holds in memory. Rows with the same id fold into one entry.
std::map<QByteArray, FileRow> readFile(const QString &path) {
    std::map<QByteArray, FileRow> rows;
    sqlite3 *db = nullptr;
    // Read-only also means that a missing file fails here instead of being created empty.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        fail("the store cannot be read by another connection");
    sqlite3_stmt *select = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, serialNumber, machine, user, start, stop FROM LicenseEvent",
                       -1, &select, nullptr);
    // The result code of the prepare call is not needed: on an error SQLite leaves the statement
    // null.
    require(select != nullptr, "the store's table can be read");
    // The byte count goes along with the text because atoms() supplies a null character; without
    // the count a name would end at its first zero byte.
    const auto text = [&](int column) {
        return QString::fromUtf8(
            reinterpret_cast<const char *>(sqlite3_column_text(select, column)),
            sqlite3_column_bytes(select, column));
    };
    while (sqlite3_step(select) == SQLITE_ROW) {
        const QByteArray id(static_cast<const char *>(sqlite3_column_blob(select, 0)),
                            sqlite3_column_bytes(select, 0));
        // A NULL stop marks an event that is still open. Its 0.0 below is only a filler, which
        // checkFile() does not compare.
        const bool open = sqlite3_column_type(select, 5) == SQLITE_NULL;
        // Follows the SELECT, where machine comes before user, the reverse of their order in Key.
        rows[id] = {text(1), text(2),
                    text(3), sqlite3_column_double(select, 4),
                    open,    open ? 0.0 : sqlite3_column_double(select, 5)};
    }
    // The statement goes first: sqlite3_close() refuses to close a connection that still has one.
    sqlite3_finalize(select);
    sqlite3_close(db);
    return rows;
}

// Drives a real browser and store for one input and keeps a small model beside them, m_sessions
// and m_expectedLive. Each step changes both sides, and check() compares them.
class Run {
public:
    Run()
        : m_path(QDir(m_dir.path()).filePath(QStringLiteral("events.sqlite"))) {
        QString error;
        ModelContainer::Options options;
        options.flushToDisk = false;
        m_store = ModelContainer::open(m_path, &error, options);
        require(m_store != nullptr, "a new store opens");
        LicenseBrowserEnvironment environment;
        // Reads m_now at each call, so step() moves the browser's time just by changing the field.
        // The clock and the log both point into this object, which therefore has to stay where it
        // is.
        environment.clock = [this] { return m_now; };
        environment.collator = m_collator;
        environment.log = &m_log;
        m_browser = std::make_unique<LicenseBrowser>(*m_store, m_fake.factory(), environment);
    }

    // The model is still empty here, so the check also shows that starting alone lists nothing and
    // opens no session.
    void start() {
        m_browser->startBrowsing();
        check();
    }

    void step(FuzzedDataProvider &input, const std::vector<QString> &pool) {
        // Moves time on by 0 to 900 seconds in quarters, so a draw of 3 adds 0.75. Quarters are
        // exact in a double of this size, which lets instants be compared with ==. A draw of 0
        // lets two result sets share an instant.
        m_now += input.ConsumeIntegralInRange<int>(0, 3600) / 4.0;
        // Values 3 to 9 deliver results, so about seven steps in ten do; a reset needs a second
        // draw and comes about once in 80 steps.
        switch (input.ConsumeIntegralInRange<int>(0, 9)) {
        case 0:
            m_browser->stopBrowsing();
            // Only the sessions end. m_expectedLive is left alone, so check() demands that the
            // live list outlasts a stop.
            m_sessions.clear();
            break;
        case 1:
            m_browser->startBrowsing();
            m_sessions.clear(); // starting stops first
            break;
        case 2:
            if (input.ConsumeIntegralInRange<int>(0, 7) == 0) {
                m_browser->resetDatabase();
                m_sessions.clear();
                m_expectedLive.clear();
                require(m_store->events().empty(), "a reset empties the store");
            }
            break;
        default:
            deliver(input, pool);
            break;
        }
        check();
    }

    // The file holds exactly what the store holds in memory, once everything is saved.
    void checkFile() {
        // With unsaved changes the file may rightly lag behind memory, so there is nothing to
        // compare.
        if (m_store->hasChanges())
            return;
        const auto rows = readFile(m_path);
        // With distinct ids, equal counts and the lookup of each id below leave no room for a
        // stray row.
        require(rows.size() == m_store->events().size(), "the file holds every event, once");
        for (const auto &event : m_store->events()) {
            const auto it = rows.find(event->id().toRfc4122());
            require(it != rows.end(), "every event is in the file");
            const auto &[serial, machine, user, start, open, stop] = it->second;
            // Exact comparison is right for the times, as SQLite stores a REAL as the same
            // eight-byte double. Openness is compared before the stop, so the stop is read only
            // once both sides are known to be closed.
            if (serial != event->serialNumber() || machine != event->machine() ||
                user != event->user() || start != event->start() || open != event->isOpen() ||
                (!open && stop != *event->stop())) {
                // Printed as hex because many atoms are invisible or look alike: composed é is c3
                // a9, decomposed é is 65 cc 81.
                std::fprintf(
                    stderr, "in memory: [%s] [%s] [%s] %f\nin the file: [%s] [%s] [%s] %f\n",
                    event->serialNumber().toUtf8().toHex(' ').constData(),
                    event->user().toUtf8().toHex(' ').constData(),
                    event->machine().toUtf8().toHex(' ').constData(), event->start(),
                    serial.toUtf8().toHex(' ').constData(), user.toUtf8().toHex(' ').constData(),
                    machine.toUtf8().toHex(' ').constData(), start);
                fail("the file holds each event's fields as they are in memory");
            }
        }
    }

private:
    // Works out the expected outcome from the list before and the delivered results alone, then
    // holds the browser to it.
    void deliver(FuzzedDataProvider &input, const std::vector<QString> &pool) {
        BrowseResults results;
        const auto count = input.ConsumeIntegralInRange<int>(0, 12);
        for (int i = 0; i < count && !pool.empty(); ++i) {
            BrowseResult result;
            result.endpoint = input.ConsumeIntegralInRange<int>(0, 15) == 0
                                  ? BrowseResult::Endpoint::Other
                                  : BrowseResult::Endpoint::Service;
            // Names are drawn with repeats, and the same name can come under two domains. Each
            // such result is listed, but they share one session, since sessions go by name.
            result.name = pool[input.ConsumeIntegralInRange<std::size_t>(0, pool.size() - 1)];
            result.type = QStringLiteral("_corvane._tcp");
            result.domain = input.ConsumeBool() ? QStringLiteral("local") : QStringLiteral("lan");
            results.push_back(result);
        }
        const bool running = m_fake.running();
        // A copy, not a reference: the delivery below changes the browser's own list.
        const auto before = m_browser->licenses();
        m_fake.resultsRaw(results);
        QCoreApplication::processEvents();
        // The early return leaves the model untouched, so check() also sees that sessions stayed
        // as they were.
        if (!running) {
            require(m_browser->licenses() == before, "no browser, no change");
            return;
        }

        // The sessions the handling should keep: added names open one, removed ones close.
        QHash<QString, Instant> firstSeenBefore;
        for (const auto &license : before)
            if (!firstSeenBefore.contains(license.id))
                firstSeenBefore.insert(license.id, license.firstSeen);
        // Repeats fold here but not in expected below: services A and A with an Other B give one
        // name to hold a session and two list entries.
        QSet<QString> current;
        for (const auto &result : results)
            if (result.endpoint == BrowseResult::Endpoint::Service)
                current.insert(result.name);
        // Only a name absent from the list before counts as added. If A is listed, browsing stops
        // and starts, and A comes again, no new session is expected, because A never left the
        // list.
        for (const auto &name : std::as_const(current))
            if (!firstSeenBefore.contains(name))
                m_sessions.insert(name);
        // After a stop the name may have no session any more; removing it then does nothing.
        for (auto it = firstSeenBefore.cbegin(); it != firstSeenBefore.cend(); ++it)
            if (!current.contains(it.key()))
                m_sessions.remove(it.key());

        // The live list is the result set's services, each once per result, sorted.
        std::multiset<QString> expected, listed;
        for (const auto &result : results)
            if (result.endpoint == BrowseResult::Endpoint::Service)
                expected.insert(result.name);
        const auto &licenses = m_browser->licenses();
        for (const auto &license : licenses) {
            listed.insert(license.id);
            require(license.displayName == license.id, "the display name is the name");
            const auto parsed = parseServiceName(license.id);
            require(license.serialNumber == parsed.serialNumber && license.user == parsed.user &&
                        license.machine == parsed.machine,
                    "a listed copy carries its name's parse");
            // A name that left the list and comes back later gets a new instant, as only the list
            // just before this delivery counts.
            const auto it = firstSeenBefore.constFind(license.id);
            require(license.firstSeen == (it == firstSeenBefore.cend() ? m_now : it.value()),
                    "first seen: kept from the list before, else the handling's instant");
        }
        require(listed == expected, "the live list is the result set's services");
        // Starts at 1, so lists of zero or one entry pass. Equal names may stand in any order.
        for (std::size_t i = 1; i < licenses.size(); ++i)
            require(m_collator->compare(licenses[i - 1].displayName, licenses[i].displayName) <= 0,
                    "the live list is sorted");
        m_expectedLive = listed;
    }

    // Looks only at state, so it can run after any step, whether or not that step did anything.
    void check() {
        std::multiset<QString> listed;
        for (const auto &license : m_browser->licenses())
            listed.insert(license.id);
        require(listed == m_expectedLive, "the live list changes only with a result set");

        const auto &sessions = m_browser->openSessions();
        // Equal sizes here and the membership test in the loop below together make the two sets of
        // names the same.
        require(sessions.size() == m_sessions.size(), "one session per added, listed name");
        // Holds addresses, so two events with equal fields still count as two.
        std::set<const LicenseEvent *> inStore;
        std::map<Key, int> openByKey;
        for (const auto &event : m_store->events()) {
            require(inStore.insert(event.get()).second, "each event is in the store once");
            require(!event->stop() || *event->stop() >= event->start(),
                    "no run stops before it starts");
            if (event->isOpen())
                ++openByKey[keyOf(*event)];
        }
        // A set, because several names can share one event: "7 (ann)" and "7 (ann) x" both parse
        // to serial 7, user ann and no machine. Counting sessions instead would give two for one
        // open event.
        std::set<const LicenseEvent *> heldOpen;
        for (auto it = sessions.cbegin(); it != sessions.cend(); ++it) {
            require(m_sessions.contains(it.key()), "sessions belong to added, listed names");
            require(m_expectedLive.count(it.key()) > 0, "a session's name is listed");
            require(inStore.count(it.value().get()) > 0, "a session's event is in the store");
            require(keyOf(*it.value()) == keyOf(it.key()),
                    "a session's event has its name's serial number, user and machine");
            if (it.value()->isOpen())
                heldOpen.insert(it.value().get());
        }
        std::size_t open = 0;
        for (const auto &[key, count] : openByKey) {
            require(count == 1, "never two open events of one serial number, user and machine");
            open += static_cast<std::size_t>(count);
        }
        // The sessions' events were all found in the store, so equal counts mean that no open
        // event lacks a session.
        require(open == heldOpen.size(), "every open event is some listed copy's session");
    }

    // Members are destroyed in reverse order, so the browser goes before the store, the fake, the
    // log and the folder that it or the store relies on. Keep this order when adding members.
    QTemporaryDir m_dir;
    QString m_path;
    Instant m_now = 1.0e9;
    std::ostringstream m_log;
    // Made once: a collator takes far longer to make than a run takes.
    static inline const std::shared_ptr<const NaturalCollator> m_collator =
        std::make_shared<NaturalCollator>(icu::Locale("en_US"));
    FakeBrowsers m_fake;
    std::unique_ptr<ModelContainer> m_store;
    std::unique_ptr<LicenseBrowser> m_browser;
    QSet<QString> m_sessions;
    // A multiset, since a name is listed once for each of its results.
    std::multiset<QString> m_expectedLive;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    // Made once, before the first input: Qt allows one application object at a time, and deliver()
    // needs it to process events.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // At least one name, so the index range up to size() - 1 cannot wrap around. A small pool
    // makes names leave and return often.
    std::vector<QString> pool(input.ConsumeIntegralInRange<std::size_t>(1, 12));
    for (auto &name : pool)
        name = makeName(input);

    // Everything but the collator is new for each input, so a saved input fails again on its own.
    Run run;
    run.start(); // as the shell does when the window appears
    int steps = 0;
    // Once the bytes run out, each draw returns the lowest value of its range, so further steps
    // would only repeat a stop. The cap of 64 bounds the time spent on a long input.
    while (input.remaining_bytes() > 0 && ++steps <= 64)
        run.step(input, pool);
    run.checkFile();
    return 0;
}
