#!/usr/bin/env bash
# Two real monitors sharing one history are both off for ten minutes while two copies run
# (their wall clocks moved on by libfaketime while they are off, so the test does not wait the
# ten minutes): afterwards both stores and the server hold every monitor's watched time, with
# one unwatched stretch of ten minutes (± one) between, and the watched share of the whole
# time is what that stretch leaves (but for the seconds the programs took to start and end,
# which one monitor may not have heard of from the other before both ended).
#
#   netns-run.sh watch_gap_e2e.sh PROGRAM SCHEMA.sql
set -euo pipefail
program=$1
schema=$2
faketime=/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1
[ -e "$faketime" ] || { echo "SKIPPED: $faketime is missing (faketime)"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=shared_history_env.sh
source "$here/shared_history_env.sh"
monitors=(one two)

offset=$work/faketime
set_offset() { # replaced whole, so that no clock reading sees half a file
    echo "$1" >"$offset.new"
    mv "$offset.new" "$offset"
}
set_offset +0
start_both() {
    local m
    pids=()
    for m in one two; do
        # Only the wall clock moves; the offset file is read at every reading of it. A
        # sanitizer build lets the preloaded library come before its runtime.
        start_monitor $m PGSERVICEFILE="$work/pg_service.conf" LD_PRELOAD="$faketime" \
            FAKETIME_TIMESTAMP_FILE="$offset" FAKETIME_NO_CACHE=1 FAKETIME_DONT_FAKE_MONOTONIC=1 \
            ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
        pids+=($!)
    done
}
start_both
avahi-publish -s "7 (ann on Studio)" _corvane._tcp 4711 >/dev/null 2>&1 &
avahi-publish -s "8 (bob on Lab)" _corvane._tcp 4712 >/dev/null 2>&1 &

# Both stores record the two copies, and hold both monitors' watched time (spans: at least).
open_runs_and_spans() { # spans
    local m
    for m in one two; do
        [ "$(count $m "select count(*) from LicenseEvent where stop is null")" = 2 ] &&
            [ "$(count $m "select count(*) from WatchedSpan")" -ge "$1" ] || { echo no; return; }
    done
    echo yes
}
wait_for "the copies recorded and both monitors' watched time shared" open_runs_and_spans 2

for pid in "${pids[@]}"; do kill -TERM "$pid"; done
for pid in "${pids[@]}"; do
    wait "$pid" || { cat "$work"/*/out.log; echo "a monitor did not end cleanly"; exit 1; }
done
# Ten minutes pass while nobody watches.
set_offset +600
start_both
wait_for "the copies recorded again and the new watched time shared" open_runs_and_spans 4
for pid in "${pids[@]}"; do kill -TERM "$pid"; done
for pid in "${pids[@]}"; do wait "$pid"; done

# The union of the spans, its longest gap, and the watched share of the whole stretch.
report() { # rows of "start|stop"
    python3 -c '
import sys
spans = sorted(tuple(map(float, line.split("|"))) for line in sys.stdin if line.strip())
union = []
for start, stop in spans:
    if union and start <= union[-1][1]:
        union[-1][1] = max(union[-1][1], stop)
    else:
        union.append([start, stop])
gap = max((b[0] - a[1] for a, b in zip(union, union[1:])), default=0)
whole = union[-1][1] - union[0][0]
watched = sum(stop - start for start, stop in union)
print(f"{len(spans)} {gap:.0f} {watched / whole:.4f} {whole - watched - gap:.1f}")'
}
for m in one two server; do
    if [ $m = server ]; then
        figures=$(sql "select start || '|' || stop from corvane.watched_span" | report)
    else
        figures=$(count $m "select start || '|' || stop from WatchedSpan" | report)
    fi
    read -r spans gap share slivers <<<"$figures"
    echo "$m: $spans spans, unwatched for $gap s, watched $share of the whole stretch," \
        "$slivers s unwatched besides"
    [ "$spans" -ge 4 ] || { echo "$m holds $spans spans, not every monitor's"; exit 1; }
    [ "$gap" -ge 540 ] && [ "$gap" -le 660 ] ||
        { echo "$m: the unwatched stretch is $gap s, not ten minutes"; exit 1; }
    awk -v s="$slivers" 'BEGIN { exit !(s >= 0 && s <= 3) }' ||
        { echo "$m: $slivers s unwatched besides the stretch"; exit 1; }
done
