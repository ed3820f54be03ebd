// The Avahi backend where no D-Bus system bus can be reached, or where the bus accepts the
// connection and then never answers: its states and its lifetime, without any daemon or
// network (the end-to-end tests cover a real avahi-daemon).

#include "QtAppEnvironment.h"
#include "platform/avahi/AvahiBrowser.h"

#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace corvane;

namespace {

[[maybe_unused]] const bool kApp = (QtAppEnvironment::install(), true);

// The system bus address of this program's tests. libdbus reads the address once per process,
// so every test uses the same path, and each decides what is there.
QByteArray busPath() {
    static const QTemporaryDir dir;
    return dir.isValid() ? dir.filePath(u"system-bus"_s).toUtf8() : QByteArray();
}

class AvahiBrowserNoBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Nothing at the bus's path: connecting fails at once, nothing leaves the machine and
        // the machine's own bus is never asked.
        ASSERT_FALSE(busPath().isEmpty());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + busPath());
    }
    void TearDown() override { qunsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }

    std::vector<BrowserState> states;
    std::vector<BrowseResults> sets;
};

TEST_F(AvahiBrowserNoBusTest, StartReturnsAtOnceThenReportsSetupAndAReadableFailure) {
    auto browser = makeAvahiServiceBrowser(u"_corvane._tcp"_s);
    browser->start([&](const BrowserState &s) { states.push_back(s); },
                   [&](const BrowseResults &r, const BrowseDepartures &) { sets.push_back(r); });
    // Everything, even the first state, comes from the event loop, after start() returned.
    EXPECT_TRUE(states.empty());

    ASSERT_TRUE(spinUntil([&] { return states.size() >= 2; }));
    EXPECT_EQ(states[0].kind, BrowserState::Kind::Setup);
    EXPECT_EQ(states[1].kind, BrowserState::Kind::Failed);
    EXPECT_TRUE(states[1].error.contains(u"D-Bus system bus"_s)) << states[1].error.toStdString();
    EXPECT_FALSE(states[1].error.endsWith(u": "_s)) << states[1].error.toStdString();

    // A failure without a bus is final: nothing more arrives on its own.
    spinFor(50);
    EXPECT_EQ(states.size(), 2u);
    EXPECT_TRUE(sets.empty());

    browser->cancel();
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[2].kind, BrowserState::Kind::Cancelled);
    browser->cancel();
    spinFor(20);
    EXPECT_EQ(states.size(), 3u);
}

TEST_F(AvahiBrowserNoBusTest, CancelBeforeAnythingHappenedReportsOnlyCancelled) {
    auto browser = makeAvahiServiceBrowser(u"_corvane._tcp"_s);
    browser->start([&](const BrowserState &s) { states.push_back(s); },
                   [&](const BrowseResults &r, const BrowseDepartures &) { sets.push_back(r); });
    browser->cancel();
    spinFor(30);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].kind, BrowserState::Kind::Cancelled);
}

TEST_F(AvahiBrowserNoBusTest, AHandlerMayDestroyTheBrowser) {
    // Under AddressSanitizer this shows that nothing touches the browser after its handler
    // released it, nor after it was destroyed with work still queued.
    auto browser = makeAvahiServiceBrowser(u"_corvane._tcp"_s);
    browser->start(
        [&](const BrowserState &s) {
            states.push_back(s);
            browser.reset();
        },
        [&](const BrowseResults &r, const BrowseDepartures &) { sets.push_back(r); });
    ASSERT_TRUE(spinUntil([&] { return !browser; }));
    spinFor(30);
    EXPECT_EQ(states.size(), 1u);

    auto unstarted = makeAvahiServiceBrowser(u"_corvane._tcp"_s);
    unstarted->start([&](const BrowserState &s) { states.push_back(s); }, {});
    unstarted.reset();
    spinFor(30);
    EXPECT_EQ(states.size(), 1u);
}

TEST_F(AvahiBrowserNoBusTest, ManyBrowsersEndedRightAfterStartSayOnlyCancelled) {
    // Under AddressSanitizer and LeakSanitizer: the sessions end on threads of their own, and
    // nothing reaches a browser that is gone.
    int cancelled = 0;
    int other = 0;
    for (int i = 0; i < 16; ++i) {
        auto browser = makeAvahiServiceBrowser(u"_corvane._tcp"_s);
        browser->start(
            [&](const BrowserState &s) {
                ++(s.kind == BrowserState::Kind::Cancelled ? cancelled : other);
            },
            [&](const BrowseResults &, const BrowseDepartures &) { ++other; });
        if (i % 2 == 0)
            browser->cancel();
    }
    spinFor(100);
    EXPECT_EQ(cancelled, 8);
    EXPECT_EQ(other, 0);
}

// A listening Unix socket that never accepts: connecting succeeds (the kernel queues the
// connection), and then nothing is ever read or answered.
class SilentSocket final {
public:
    explicit SilentSocket(const QByteArray &path)
        : m_path(path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (static_cast<std::size_t>(path.size()) >= sizeof(address.sun_path))
            return;
        std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return;
        if (::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(m_fd, 64) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~SilentSocket() {
        if (m_fd < 0)
            return;
        ::close(m_fd);
        ::unlink(m_path.constData());
    }
    Q_DISABLE_COPY_MOVE(SilentSocket)
    bool isListening() const { return m_fd >= 0; }

private:
    QByteArray m_path;
    int m_fd = -1;
};

// A bus that takes the connection and never answers, as a hung bus or daemon would: every
// call made on it waits until libdbus gives up (25 s).
class AvahiBrowserSilentBusTest : public AvahiBrowserNoBusTest {
protected:
    void SetUp() override {
        AvahiBrowserNoBusTest::SetUp();
        silent = std::make_unique<SilentSocket>(busPath());
        ASSERT_TRUE(silent->isListening());
    }

    std::unique_ptr<SilentSocket> silent;
};

TEST_F(AvahiBrowserSilentBusTest, ABusThatNeverAnswersIsReportedAndEndingTheBrowserReturns) {
    auto browser = makeAvahiServiceBrowser(u"_corvane._tcp"_s);
    browser->start([&](const BrowserState &s) { states.push_back(s); },
                   [&](const BrowseResults &r, const BrowseDepartures &) { sets.push_back(r); });
    // The event loop keeps running meanwhile: the wait is on Avahi's thread.
    ASSERT_TRUE(spinUntil([&] { return states.size() >= 2; }, 15000));
    EXPECT_EQ(states[0].kind, BrowserState::Kind::Setup);
    EXPECT_EQ(states[1].kind, BrowserState::Kind::Failed);
    EXPECT_EQ(states[1].error,
              u"avahi-daemon is not answering; browsing resumes when it answers again"_s);
    spinFor(50);
    EXPECT_EQ(states.size(), 2u);

    // The session is still stuck in its call; cancel() does not wait for it.
    browser->cancel();
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[2].kind, BrowserState::Kind::Cancelled);
    browser.reset();
    spinFor(50);
    EXPECT_EQ(states.size(), 3u);
    EXPECT_TRUE(sets.empty());
}

TEST_F(AvahiBrowserSilentBusTest, DestroyedWhileItsSessionWaitsOnTheBus) {
    auto browser = makeAvahiServiceBrowser(u"_corvane._tcp"_s);
    browser->start([&](const BrowserState &s) { states.push_back(s); }, {});
    spinFor(200); // the session is in its first call to the bus by now
    browser.reset();
    spinFor(50);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].kind, BrowserState::Kind::Setup);
}

} // namespace
