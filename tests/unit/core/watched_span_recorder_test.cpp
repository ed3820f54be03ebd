/*
 * Feeds WatchedSpanRecorder scripted sequences of events and compares the spans each call returns
 * with the expected list. One recorder lives through all steps of a case, so each result depends
 * on the steps before it. Every step gives two times: the wall time, which places the start of a
 * span, and the steady time, which measures its length and shows up gaps.
 */
#include "core/WatchedSpanRecorder.h"

#include "NamedCases.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace corvane;
using corvane::test::CaseName;

namespace {

// Ids in the order the recorder asks for them: span 1, span 2, ...
QUuid idOf(int n) {
    return QUuid(static_cast<uint>(n), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

// One call on the recorder and the exact spans it must return, in order. wall is in seconds and
// steady in milliseconds, so a minute is T + 60 and 60000.
struct Step {
    enum Kind { Start, Stop, Beat, ClockStep } kind;
    Instant wall;
    SteadyTime steady;
    std::vector<WatchedSpan> written;
};

struct RecorderCase {
    std::string name;
    std::vector<Step> steps;
};

class WatchedSpanRecorderTest : public ::testing::TestWithParam<RecorderCase> {};

TEST_P(WatchedSpanRecorderTest, WritesTheSpansAMonitorWatched) {
    int ids = 0;
    // Ids count up only when the recorder asks, so an id taken without need would shift the later
    // ones.
    WatchedSpanRecorder recorder([&] { return idOf(++ids); });
    for (const Step &s : GetParam().steps) {
        std::vector<WatchedSpan> written;
        switch (s.kind) {
        case Step::Start:
            written = recorder.started(s.wall, s.steady);
            break;
        case Step::Stop:
            written = recorder.stopped(s.wall, s.steady);
            break;
        case Step::Beat:
            written = recorder.heartbeat(s.wall, s.steady);
            break;
        case Step::ClockStep:
            written = recorder.clockStepped(s.wall, s.steady);
            break;
        }
        // An empty expected list means the call must give nothing to write.
        EXPECT_EQ(written, s.written) << "at steady " << s.steady;
    }
}

constexpr Instant T = 1'700'000'000;

// A stop is the span's start plus the steady time passed. In the clock step case the wall reads T
// - 3600 + 70 = T - 3530, yet the first span ends at T + 70; the beat 60000 ms later ends the
// second at T - 3530 + 60 = T - 3470. A beat 90 s after the start keeps its span, while one 660 s
// after the last beat ends the span at that last beat and opens a new one.
INSTANTIATE_TEST_SUITE_P(
    Steps, WatchedSpanRecorderTest,
    ::testing::Values(
        RecorderCase{"a_span_grows_with_each_heartbeat_and_ends_when_browsing_stops",
                     {{Step::Start, T, 0, {{idOf(1), T, T}}},
                      {Step::Beat, T + 60, 60000, {{idOf(1), T, T + 60}}},
                      {Step::Beat, T + 120, 120000, {{idOf(1), T, T + 120}}},
                      {Step::Stop, T + 150.5, 150500, {{idOf(1), T, T + 150.5}}},
                      {Step::Beat, T + 180, 180000, {}},
                      {Step::Stop, T + 190, 190000, {}}}},
        RecorderCase{"starting_twice_keeps_the_open_span",
                     {{Step::Start, T, 0, {{idOf(1), T, T}}}, {Step::Start, T + 5, 5000, {}}}},
        // The machine slept 10 minutes after the heartbeat at one minute.
        RecorderCase{
            "a_late_heartbeat_ends_the_span_at_the_last_one",
            {{Step::Start, T, 0, {{idOf(1), T, T}}},
             {Step::Beat, T + 60, 60000, {{idOf(1), T, T + 60}}},
             {Step::Beat, T + 720, 720000, {{idOf(1), T, T + 60}, {idOf(2), T + 720, T + 720}}},
             {Step::Beat, T + 780, 780000, {{idOf(2), T + 720, T + 780}}}}},
        RecorderCase{"a_heartbeat_a_little_late_keeps_the_span",
                     {{Step::Start, T, 0, {{idOf(1), T, T}}},
                      {Step::Beat, T + 90, 90000, {{idOf(1), T, T + 90}}}}},
        // Stops follow the steady clock: an hour back on the wall changes no length, and the
        // new span starts on the new wall time.
        RecorderCase{"a_clock_step_ends_the_span_and_opens_another",
                     {{Step::Start, T, 0, {{idOf(1), T, T}}},
                      {Step::Beat, T + 60, 60000, {{idOf(1), T, T + 60}}},
                      {Step::ClockStep,
                       T - 3600 + 70,
                       70000,
                       {{idOf(1), T, T + 70}, {idOf(2), T - 3530, T - 3530}}},
                      {Step::Beat, T - 3530 + 60, 130000, {{idOf(2), T - 3530, T - 3470}}}}},
        RecorderCase{"a_wall_step_during_the_span_changes_no_length",
                     {{Step::Start, T, 0, {{idOf(1), T, T}}},
                      {Step::Beat, T + 7200 + 60, 60000, {{idOf(1), T, T + 60}}}}},
        RecorderCase{
            "nothing_is_written_while_not_watching",
            {{Step::Beat, T, 0, {}}, {Step::ClockStep, T, 0, {}}, {Step::Stop, T, 0, {}}}}),
    CaseName{});

} // namespace
