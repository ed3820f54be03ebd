#!/usr/bin/env bash
# Starts the program offscreen with a data folder of its own and a system bus that does not
# exist (so it never reaches the machine's avahi-daemon): it must create its private store,
# stay up, and end on request, without complaints from the platform on standard error.
set -euo pipefail
program=$1
data=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$data"' EXIT

XDG_DATA_HOME=$data XDG_RUNTIME_DIR=$data QT_QPA_PLATFORM=offscreen \
    DBUS_SYSTEM_BUS_ADDRESS="unix:path=$data/no-bus" "$program" >"$data/out.log" 2>"$data/err.log" &
pid=$!

store=$data/CorvaneLicenseMonitor/LicenseEvents.sqlite
for _ in $(seq 100); do
    [ -f "$store" ] && break
    sleep 0.1
done
[ -f "$store" ] || { echo "no store was created"; cat "$data/out.log" "$data/err.log"; exit 1; }
[ "$(stat -c %a "$store")" = 600 ] || { echo "store is not private: $(stat -c %a "$store")"; exit 1; }
[ "$(stat -c %a "$(dirname "$store")")" = 700 ] || { echo "folder is not private"; exit 1; }
sleep 1
kill -0 "$pid" 2>/dev/null || { echo "the program ended early"; cat "$data/out.log" "$data/err.log"; exit 1; }
# Nothing asks the platform for what it cannot do ("This plugin does not support raise()").
if grep -i "does not support" "$data/err.log"; then
    echo "the program asked the platform for something it does not support"
    exit 1
fi
echo "program started, created its store and kept running"
