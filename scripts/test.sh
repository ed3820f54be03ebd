#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds, and runs every test: once in the
# release build (-O3), once under AddressSanitizer and UndefinedBehaviorSanitizer. The
# end-to-end browsing tests need root (they make a private network namespace); elsewhere they
# are skipped with a reason. Last, the whole tree is built with clang (build-fuzz) and each
# libFuzzer target runs a short while in it. Warnings are errors in all of these builds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/check-format.sh
jobs=$(nproc)

# The end-to-end tests time the event loop and the network: they run one at a time, after
# the others, so that no other test takes their processor. The slow ones mostly wait (for
# records to expire, for a sleep), each in a private namespace of its own: they run side by side.
run_tests() { # build folder, "release" for the tests only the optimised build runs
    local dir=$1 except=e2e
    # The packages are what a distribution gets from the optimised build; the slow tests
    # run once, there too.
    [ "${2:-}" = release ] || except="e2e|package"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" -LE "$except"
    ctest --test-dir "$dir" --output-on-failure -j 1 -L e2e -LE slow
    if [ "${2:-}" = release ]; then
        ctest --test-dir "$dir" --output-on-failure -j 4 -L slow
    fi
}

BUILD_TYPE=Release scripts/build.sh build -DCORVANE_WERROR=ON
run_tests build release

if [ "${SKIP_SANITIZERS:-0}" != 1 ]; then
    # Fewer kills in the crash churn: the sanitizers look for memory faults, which a few show.
    BUILD_TYPE=Debug scripts/build.sh build-asan -DCORVANE_SANITIZE=ON -DCORVANE_BUILD_BENCH=OFF \
        -DCORVANE_WERROR=ON -DCORVANE_CHURN_CYCLES=6
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        run_tests build-asan
fi

if [ "${SKIP_FUZZ:-0}" != 1 ]; then
    # The whole tree, so that a clang build of everything is known to compile too.
    CC=clang CXX=clang++ BUILD_TYPE=RelWithDebInfo scripts/build.sh build-fuzz -DCORVANE_FUZZ=ON \
        -DCORVANE_BUILD_BENCH=OFF -DCORVANE_WERROR=ON
    cmake --build build-fuzz --target fuzzers
    ctest --test-dir build-fuzz -L fuzz --output-on-failure -j "$jobs"
fi
