#!/usr/bin/env bash
# Runs one libFuzzer target for a while from its committed seed corpus. New inputs go to a
# scratch corpus, so the committed one stays as it is; a crash leaves its input in the
# scratch folder and fails the run.
#
#   run-fuzzer.sh FUZZER CORPUS SECONDS [LIBFUZZER OPTIONS...]
set -euo pipefail
fuzzer=$1 corpus=$2 seconds=$3
shift 3
# The targets write a store file per input: memory-backed files keep them fast.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/corvane-fuzz.XXXXXX")
dict=$(dirname "$0")/$(basename "$corpus").dict
options=()
[ -f "$dict" ] && options+=("-dict=$dict")
status=0
(cd "$scratch" && ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
    UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    "$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    "${options[@]}" "$@" "$scratch" "$corpus") || status=$?
if [ "$status" != 0 ]; then
    echo "the fuzzer failed (status $status); its inputs are kept in $scratch" >&2
    exit "$status"
fi
rm -rf "$scratch"
