#!/usr/bin/env bash
# Runs a widget test program on a real X server (Xvfb) instead of offscreen, alone or under a
# window manager, so that what the window manager does or does not do for focus is part of
# the test:
#     under_x.sh [--window-manager openbox] PROGRAM [ARGUMENTS...]
set -euo pipefail
window_manager=
if [ "${1:-}" = --window-manager ]; then
    window_manager=$2
    shift 2
fi
[ $# -ge 1 ] || { echo "usage: $0 [--window-manager openbox] PROGRAM [ARGUMENTS...]"; exit 2; }

# First on the caller's side: start a server and come back on it.
if [ -z "${CORVANE_UNDER_X:-}" ]; then
    export CORVANE_UNDER_X=1
    arguments=()
    [ -z "$window_manager" ] || arguments=(--window-manager "$window_manager")
    exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "${arguments[@]}" "$@"
fi

wm_pid=
if [ -n "$window_manager" ]; then
    ready=$(mktemp -u)
    # Openbox runs its start-up command once it manages the screen.
    "$window_manager" --sm-disable --startup "touch $ready" >/dev/null 2>&1 &
    wm_pid=$!
    for _ in $(seq 200); do
        [ -e "$ready" ] && break
        kill -0 "$wm_pid" 2>/dev/null || { echo "$window_manager ended"; exit 1; }
        sleep 0.05
    done
    [ -e "$ready" ] || { echo "$window_manager never became ready"; exit 1; }
    rm -f "$ready"
fi
status=0
QT_QPA_PLATFORM=xcb "$@" || status=$?
[ -z "$wm_pid" ] || kill "$wm_pid" 2>/dev/null || true
exit "$status"
