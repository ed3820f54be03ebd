/*
 * Supplies main() as a macro, so a benchmark source that expands it once, outside any namespace,
 * becomes a whole program running the benchmarks it registered with BENCHMARK.
 */
#pragma once

// The entry point of a benchmark program that builds widgets: offscreen unless told
// otherwise, with the application object the widgets need.
#include <QApplication>
#include <benchmark/benchmark.h>

// The platform variable has to be set before QApplication is constructed, since Qt picks its
// platform plugin there; a non-empty value from the caller, such as xcb, is kept. QApplication
// also takes its own options, such as -style, out of argv first, so the check after Initialize
// sees only what neither library knows, and one such leftover ends the program with 1 before any
// benchmark runs.
#define CORVANE_WIDGET_BENCHMARK_MAIN()                                                            \
    int main(int argc, char **argv) {                                                              \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                        \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                               \
        QApplication app(argc, argv);                                                              \
        benchmark::Initialize(&argc, argv);                                                        \
        if (benchmark::ReportUnrecognizedArguments(argc, argv))                                    \
            return 1;                                                                              \
        benchmark::RunSpecifiedBenchmarks();                                                       \
        benchmark::Shutdown();                                                                     \
        return 0;                                                                                  \
    }
