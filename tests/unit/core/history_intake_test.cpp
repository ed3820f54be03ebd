// How the intake sizes its chunks: each one as large as fits in a step, judged by the last.
#include "core/HistoryIntake.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

struct ChunkCase {
    const char *label;
    std::vector<std::pair<std::size_t, std::int64_t>> took; // records, milliseconds
    std::size_t next;
};

class HistoryIntakeChunks : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(HistoryIntakeChunks, FitOneStep) {
    HistoryIntake intake;
    ASSERT_EQ(intake.chunkSize(), 10'000u);
    for (const auto &[records, ms] : GetParam().took)
        intake.chunkTook(records, ms, 10);
    EXPECT_EQ(intake.chunkSize(), GetParam().next);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryIntakeChunks,
    ::testing::Values(ChunkCase{"ASlowChunkHalvesTheNext", {{10'000, 20}}, 5'000},
                      ChunkCase{"AFastChunkGrowsTheNextByAQuarterAtMost", {{10'000, 1}}, 12'500},
                      ChunkCase{"GrowthGoesOnStepByStep", {{10'000, 1}, {12'500, 1}}, 15'625},
                      ChunkCase{"NeverBelowTheSmallest", {{10'000, 1000}}, 2'000},
                      ChunkCase{"NeverAboveTheLargest",
                                {{10'000, 0},
                                 {12'500, 0},
                                 {15'625, 0},
                                 {19'531, 0},
                                 {24'413, 0},
                                 {30'516, 0},
                                 {38'145, 0},
                                 {47'681, 0}},
                                50'000},
                      ChunkCase{"AChunkCutShortByItsBatchSaysNothing", {{3'000, 50}}, 10'000}),
    [](const auto &param) { return std::string(param.param.label); });

} // namespace
