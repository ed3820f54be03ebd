#!/usr/bin/env bash
# Starts the program offscreen with a data folder of its own and a system bus that does not
# exist (so it never reaches the machine's avahi-daemon): it must create its private store,
# stay up, and end on request.
set -euo pipefail
program=$1
data=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$data"' EXIT

XDG_DATA_HOME=$data XDG_RUNTIME_DIR=$data QT_QPA_PLATFORM=offscreen \
    DBUS_SYSTEM_BUS_ADDRESS="unix:path=$data/no-bus" "$program" >"$data/out.log" 2>&1 &
pid=$!

store=$data/CorvaneLicenseMonitor/LicenseEvents.sqlite
for _ in $(seq 100); do
    [ -f "$store" ] && break
    sleep 0.1
done
[ -f "$store" ] || { echo "no store was created"; cat "$data/out.log"; exit 1; }
[ "$(stat -c %a "$store")" = 600 ] || { echo "store is not private: $(stat -c %a "$store")"; exit 1; }
[ "$(stat -c %a "$(dirname "$store")")" = 700 ] || { echo "folder is not private"; exit 1; }
sleep 1
kill -0 "$pid" 2>/dev/null || { echo "the program ended early"; cat "$data/out.log"; exit 1; }
echo "program started, created its store and kept running"
