#!/usr/bin/env bash
# The real program, browsing for real inside the private namespace (run through netns-run.sh):
# SIGTERM, SIGINT and SIGHUP each end it in order — every open run gets its stop in the store
# and the process exits 0.
#
#   netns-run.sh program_quit_e2e.sh PROGRAM
set -euo pipefail
program=$1
: "${CORVANE_AVAHI_CONF:?run through netns-run.sh}"

avahi-daemon -f "$CORVANE_AVAHI_CONF" --no-drop-root --no-chroot --no-rlimits \
    >"$CORVANE_NETNS_DIR/avahi.log" 2>&1 &
for _ in $(seq 200); do
    avahi-daemon -c 2>/dev/null && break
    sleep 0.1
done
avahi-daemon -c 2>/dev/null || { cat "$CORVANE_NETNS_DIR/avahi.log"; echo "avahi-daemon did not start"; exit 1; }

avahi-publish -s "7 (ann on Studio)" _corvane._tcp 4711 >/dev/null 2>&1 &
avahi-publish -s "8 (bob on Lab)" _corvane._tcp 4712 >/dev/null 2>&1 &

count() { sqlite3 "file:$1?mode=ro" "$2" 2>/dev/null || echo -1; }

for signal in TERM INT HUP; do
    data=$(mktemp -d)
    store=$data/CorvaneLicenseMonitor/LicenseEvents.sqlite
    mkdir -m 700 "$data/run"
    XDG_DATA_HOME=$data XDG_RUNTIME_DIR=$data/run QT_QPA_PLATFORM=offscreen \
        "$program" >"$data/out.log" 2>&1 &
    pid=$!

    open=0
    for _ in $(seq 300); do
        [ -f "$store" ] && open=$(count "$store" "select count(*) from LicenseEvent where stop is null")
        [ "$open" = 2 ] && break
        sleep 0.1
    done
    [ "$open" = 2 ] || { cat "$data/out.log"; echo "SIG$signal: the two copies were not recorded ($open open)"; exit 1; }

    kill -"$signal" "$pid"
    status=0
    wait "$pid" || status=$?
    [ "$status" = 0 ] || { cat "$data/out.log"; echo "SIG$signal: exit status $status, not 0"; exit 1; }
    open=$(count "$store" "select count(*) from LicenseEvent where stop is null")
    all=$(count "$store" "select count(*) from LicenseEvent where stop >= start")
    [ "$open" = 0 ] && [ "$all" = 2 ] ||
        { echo "SIG$signal: after the exit $open runs are open, $all closed (want 0 and 2)"; exit 1; }
    echo "SIG$signal: exit 0, both runs closed"
    rm -rf "$data"
done
