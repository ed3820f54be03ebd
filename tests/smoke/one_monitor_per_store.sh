#!/usr/bin/env bash
# One monitor per store, against the real program (offscreen, a data folder and a runtime
# folder of its own, a system bus that does not exist):
#  - a second start hands over to the running monitor, exits 0 and says nothing, also while
#    the monitor is still starting (its store slow to open);
#  - a second start while the monitor cannot answer (stopped) exits 1 with one line naming
#    the store, and leaves every file of the store's folder byte for byte as it was;
#  - the lock and socket left by a killed monitor are taken over by the next start.
set -euo pipefail
program=$1
tmp=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill -CONT "$pid" 2>/dev/null || true
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$tmp"
}
trap cleanup EXIT

export XDG_DATA_HOME=$tmp/data XDG_RUNTIME_DIR=$tmp/run QT_QPA_PLATFORM=offscreen
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$tmp/no-bus"
mkdir -m 700 "$XDG_RUNTIME_DIR"
folder=$XDG_DATA_HOME/CorvaneLicenseMonitor
store=$folder/LicenseEvents.sqlite

fail() {
    echo "FAIL: $*"
    for log in "$tmp"/*.log; do
        echo "--- $log"
        cat "$log"
    done
    exit 1
}

# The socket a monitor listens on (one store, so at most one).
socket() {
    local path
    for path in "$XDG_RUNTIME_DIR"/CorvaneLicenseMonitor-*; do
        [ -S "$path" ] && echo "$path"
    done
    return 0
}

# Starts a monitor in the background; it is ready once it holds the lock (QLockFile writes
# the holder's process id on the first line), its store is open and a socket exists.
start_monitor() {
    local name=$1
    "$program" >"$tmp/$name.log" 2>&1 &
    monitor=$!
    pids+=("$monitor")
    for _ in $(seq 300); do
        if [ "$(head -n 1 "$store.lock" 2>/dev/null)" = "$monitor" ] && [ -f "$store" ] &&
            [ -n "$(socket)" ]; then
            return 0
        fi
        kill -0 "$monitor" 2>/dev/null || fail "$name ended early"
        sleep 0.1
    done
    fail "$name never took the lock"
}

# Runs a later start to its end; sets status and writes its standard error to <name>.log.
second_start() {
    local name=$1
    status=0
    timeout 60 "$program" >"$tmp/$name.out" 2>"$tmp/$name.log" || status=$?
}

# A later start while the monitor runs hands over at once, exits 0 and says nothing.
hand_over() {
    local name=$1
    second_start "$name"
    [ "$status" = 0 ] || fail "a start while a monitor runs exited $status"
    [ ! -s "$tmp/$name.log" ] || fail "a start that handed over said: $(cat "$tmp/$name.log")"
}

snapshot() {
    (cd "$folder" && for file in * .[!.]*; do
        [ -e "$file" ] || continue
        echo "$(stat -c '%n %s %y' "$file") $(sha256sum <"$file" | cut -d' ' -f1)"
    done)
}

# A second start while the first runs hands over and ends.
start_monitor first
hand_over handover
kill -0 "$monitor" 2>/dev/null || fail "the first monitor ended"

# A second start while the first cannot answer is refused and touches nothing.
kill -STOP "$monitor"
until [ "$(sed 's/.*) //' "/proc/$monitor/stat" | cut -c1)" = T ]; do sleep 0.05; done
before=$(snapshot)
second_start blocked
[ "$status" = 1 ] || fail "a second start while the first is stopped exited $status, not 1"
grep -qxF "A monitor already runs for the store $store and did not answer" "$tmp/blocked.log" ||
    fail "no line saying that a monitor already runs for $store"
after=$(snapshot)
[ "$before" = "$after" ] || fail "the store's folder changed: $before / $after"
kill -CONT "$monitor"

# A killed monitor leaves its lock and socket behind; the next start takes both over.
old_socket=$(socket)
kill -KILL "$monitor"
wait "$monitor" 2>/dev/null || true
[ -e "$store.lock" ] || fail "the killed monitor left no lock to take over"
[ -S "$old_socket" ] || fail "the killed monitor left no socket to take over"
start_monitor next
hand_over handover-to-next
kill -0 "$monitor" 2>/dev/null || fail "the next monitor ended"
kill -TERM "$monitor"
wait "$monitor" || fail "the next monitor did not end cleanly"

# A later start while the monitor is still starting: another process holds the store for a
# moment (as a large store takes a moment to load), so the monitor has taken its lock but is
# still opening the store. The later start is answered at once and hands over.
python3 - "$store" "$tmp/held" <<'PY' &
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("PRAGMA locking_mode = EXCLUSIVE")
db.execute("BEGIN EXCLUSIVE")
db.execute("UPDATE LicenseEvent SET stop = stop")
open(sys.argv[2], "w").close()
time.sleep(1)  # well within the moment the monitor waits for a held store
db.execute("COMMIT")
db.close()
PY
holder=$!
pids+=("$holder")
for _ in $(seq 300); do
    [ -e "$tmp/held" ] && break
    sleep 0.05
done
[ -e "$tmp/held" ] || fail "the store was never held"
"$program" >"$tmp/starting.log" 2>&1 &
monitor=$!
pids+=("$monitor")
for _ in $(seq 300); do
    [ "$(head -n 1 "$store.lock" 2>/dev/null)" = "$monitor" ] && break
    kill -0 "$monitor" 2>/dev/null || fail "the starting monitor ended early"
    sleep 0.01
done
hand_over during-start
wait "$holder" || fail "the process holding the store failed"
# Once the store is free the monitor opens it and runs on (a store it could not open would
# end it with a message).
sleep 1
kill -0 "$monitor" 2>/dev/null || fail "the monitor that was starting ended"
[ ! -s "$tmp/starting.log" ] || fail "the monitor that was starting said: $(cat "$tmp/starting.log")"
echo "second starts hand over, also during a slow start, or are refused; a killed monitor's lock is taken over"
