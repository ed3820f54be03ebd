/*
 * Checks the line that reports a shared history coming in, first as a pure function from a
 * HistoryArrival to text, then as a widget bound to a store. The widget test merges a large batch,
 * then turns the event loop by hand until the store no longer reports an arrival, collecting the
 * texts the bar shows on the way.
 */
#include "ui/events/HistoryArrivalBar.h"

#include "core/ModelContainer.h"
#include "events_fixtures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::tabs_test;

namespace {

struct TextCase {
    const char *label;
    HistoryArrival arrival;
    const char *text;
};

class HistoryArrivalLine : public ::testing::TestWithParam<TextCase> {};

TEST_P(HistoryArrivalLine, SaysHowFarTheSharedHistoryHasCome) {
    EXPECT_EQ(historyArrivalText(GetParam().arrival), u8(GetParam().text));
}

// In these cases the text says Receiving while the first two numbers differ, even if some events
// are already saved, and Saving once they are equal. Saving counts the third number against the
// first: 40000 of 100000.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryArrivalLine,
    ::testing::Values(TextCase{"NothingArriving", {}, ""},
                      TextCase{"Receiving",
                               {50000, 20000, 0, 20000, {}},
                               "Receiving the shared history: 50000 events"},
                      TextCase{"ReceivingWhileSaving",
                               {100000, 60000, 10000, 50000, {}},
                               "Receiving the shared history: 100000 events"},
                      TextCase{"Saving",
                               {100000, 100000, 40000, 60000, {}},
                               "Saving the shared history: 40000 of 100000 events"},
                      TextCase{
                          "SavingFails",
                          {100000, 100000, 40000, 60000, u8("database or disk is full")},
                          "Saving the shared history: 40000 of 100000 events (not saved for now: "
                          "database or disk is full)"},
                      TextCase{"AllSavedAndDone", {0, 0, 0, 0, {}}, ""}),
    [](const auto &param) { return std::string(param.param.label); });

class HistoryArrivalBarTest : public StoreFixture {};

// The line is there only while a delivery comes in, and says what it is as it goes.
TEST_F(HistoryArrivalBarTest, ShowsOnlyWhileTheSharedHistoryArrives) {
    ASSERT_TRUE(store->enableMirrorJournal());
    QWidget window;
    auto *bar = new HistoryArrivalBar(*store, &window);
    // A child widget counts as visible only when its window is shown. With the window up, the
    // check below proves that the bar hides itself.
    window.show();
    EXPECT_FALSE(bar->isVisible());

    // Each record has its own id and its own time, from 1000 to 20999, so no two are alike.
    std::vector<MirrorEvent> records;
    for (int i = 0; i < 20'000; ++i)
        records.push_back(
            {QUuid::createUuid(), u8("1"), u8("Lab"), u8("ann"), 1000.0 + i, 2e9, {}});
    ASSERT_TRUE(store->mergeMirrorEvents(records, 20'000));
    // Checked before any event is processed: the bar must already have appeared by the time the
    // merge returns.
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->text(), u8("Receiving the shared history: 20000 events"));

    QStringList seen;
    const QDeadlineTimer bound(std::chrono::seconds(120)); // only keeps a broken build from hanging
    while (store->historyArrival().active() && !bound.hasExpired()) {
        QCoreApplication::processEvents();
        // Keeps a text only when it differs from the last one. Texts that come and go within one
        // processEvents call are missed, so the check below looks for any matching line and not an
        // exact list.
        if (seen.isEmpty() || seen.back() != bar->text())
            seen << bar->text();
    }
    // Also fails if the time bound ended the loop with the bar still showing.
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const QString &text) {
        return text.startsWith(u8("Saving the shared history: ")) &&
               text.endsWith(u8(" of 20000 events"));
    })) << seen.join(u8(" | ")).toStdString();
    // The line can contain a database error message, which must be shown literally and not read as
    // markup.
    EXPECT_EQ(bar->textFormat(), Qt::PlainText);
}

} // namespace
