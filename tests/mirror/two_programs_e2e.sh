#!/usr/bin/env bash
# Two real monitors (two processes, two stores) sharing one history through the test's own
# PostgreSQL server, while copies are advertised for real inside the private namespace (run
# through netns-run.sh): a copy advertised on the network is one run in both stores, also in
# a third monitor started later; a monitor that quits while the others hear the copy leaves
# the run open; the copy leaving closes it in all, once, when it leaves (the one that quit
# learns it when it starts again); and a monitor without the connection service writes
# nothing of a mirror.
#
#   netns-run.sh two_programs_e2e.sh PROGRAM SCHEMA.sql
set -euo pipefail
program=$1
schema=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=shared_history_env.sh
source "$here/shared_history_env.sh"
monitors=(one two three alone)

start_monitor one PGSERVICEFILE="$work/pg_service.conf"
one_pid=$!
start_monitor two PGSERVICEFILE="$work/pg_service.conf"
start_monitor alone PGSERVICEFILE="$work/none.conf" PGSYSCONFDIR="$work/none"

avahi-publish -s "42 (ann on Studio)" _corvane._tcp 4711 >/dev/null 2>&1 &
publisher=$!
ids() { count "$1" "select group_concat(hex(id)) from (select id from LicenseEvent order by id)"; }
# Both monitors hear the copy, each may record the run before it hears of the other's: the
# server merges them, and each store ends up holding the one run.
one_run_in() { # monitors…
    local a m
    a=$(ids "$1")
    [ -n "$a" ] && [ "$a" != -1 ] && [ "${a/,/}" = "$a" ] || { echo no; return; }
    for m in "${@:2}"; do
        [ "$(ids "$m")" = "$a" ] || { echo no; return; }
    done
    echo yes
}
wait_for "one run in both stores" one_run_in one two
# A monitor started while the run is open takes it in instead of recording another.
start_monitor three PGSERVICEFILE="$work/pg_service.conf"
wait_for "the one run in the later monitor's store" one_run_in one two three

# The first monitor quits while the others still hear the copy: the run stays open in every
# store (the quitting one's too) and on the server.
kill -TERM "$one_pid"
wait "$one_pid" || { cat "$work/one/out.log"; echo "the first monitor did not end cleanly"; exit 1; }
runs=$(count two "select count(*) from LicenseEvent")
open_in() { # monitors…
    local m
    for m in "$@"; do
        [ "$(count $m "select count(*) from LicenseEvent where stop is null")" = "$runs" ] ||
            { echo no; return; }
    done
    [ "$(sql "select count(*) from corvane.license_event where stop is null and
              merged_into is null")" = "$runs" ] || { echo no; return; }
    one_run_in one two three
}
wait_for "the run open everywhere after the first monitor quit" open_in one two three
sleep 2
[ "$(open_in one two three)" = yes ] || { echo "the run ended after a monitor quit"; exit 1; }

left=$(date +%s.%N)
kill "$publisher"
closed_in() { # monitors…
    local m
    for m in "$@"; do
        [ "$(count $m "select count(*) from LicenseEvent where stop is not null")" = "$runs" ] ||
            { echo no; return; }
    done
    one_run_in "$@"
}
wait_for "the run closed in the stores of the monitors still running" closed_in two three
[ "$(sql "select count(*) from corvane.license_event where stop is not null and
          merged_into is null and abs(stop - $left) <= 5")" = "$runs" ] ||
    { sql "select stop, $left from corvane.license_event"; echo "the server's stop is not when the copy left"; exit 1; }
# The monitor that quit learns the stop when it starts again.
start_monitor one PGSERVICEFILE="$work/pg_service.conf"
wait_for "the run closed in every store" closed_in one two three

tables=$(count alone "select group_concat(name) from sqlite_master where name like 'Mirror%'")
[ -z "$tables" ] || { echo "a monitor without a mirror wrote: $tables"; exit 1; }
grep -q Mirror "$work/alone/out.log" && { echo "a monitor without a mirror spoke of one"; exit 1; }
echo "two monitors shared $runs run(s); the third kept to itself"
