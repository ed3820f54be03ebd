// The Avahi backend where no D-Bus system bus can be reached: its states and its lifetime,
// without any daemon or network (the end-to-end tests cover a real avahi-daemon).

#include "QtAppEnvironment.h"
#include "platform/AvahiBrowser.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace corvane;

namespace {

[[maybe_unused]] const bool kApp = (QtAppEnvironment::install(), true);

class AvahiBrowserNoBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A socket path that does not exist: connecting fails at once, nothing leaves the
        // machine and the machine's own bus is never asked.
        ASSERT_TRUE(dir.isValid());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir.filePath(u"no-bus"_s).toUtf8());
    }
    void TearDown() override { qunsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }

    QTemporaryDir dir;
    std::vector<BrowserState> states;
    std::vector<BrowseResults> sets;
};

TEST_F(AvahiBrowserNoBusTest, StartReturnsAtOnceThenReportsSetupAndAReadableFailure) {
    auto browser = makeAvahiServiceBrowser(u"_corvane._tcp"_s);
    browser->start([&](const BrowserState &s) { states.push_back(s); },
                   [&](const BrowseResults &r) { sets.push_back(r); });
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
                   [&](const BrowseResults &r) { sets.push_back(r); });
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
        [&](const BrowseResults &r) { sets.push_back(r); });
    ASSERT_TRUE(spinUntil([&] { return !browser; }));
    spinFor(30);
    EXPECT_EQ(states.size(), 1u);

    auto unstarted = makeAvahiServiceBrowser(u"_corvane._tcp"_s);
    unstarted->start([&](const BrowserState &s) { states.push_back(s); }, {});
    unstarted.reset();
    spinFor(30);
    EXPECT_EQ(states.size(), 1u);
}

} // namespace
