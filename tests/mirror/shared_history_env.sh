# Sourced by the end-to-end scripts that run real monitors sharing one history, inside the
# private namespace (netns-run.sh): a PostgreSQL server of the test's own on a Unix socket in a
# temporary folder ($work), its database `corvane` with the schema and the role `team`, a
# pg_service.conf naming it ($work/pg_service.conf), and the namespace's avahi-daemon.
# Defines sql, start_monitor, store, count and wait_for; everything ends with the script.
#
#   schema=PATH; source shared_history_env.sh
: "${CORVANE_AVAHI_CONF:?run through netns-run.sh}"
: "${schema:?the schema file}"

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -x "$bin/initdb" ] || { echo "no PostgreSQL server binaries"; exit 77; }

work=$(mktemp -d)
chmod 755 "$work"
as_server=()
if [ "$(id -u)" = 0 ]; then
    chown postgres "$work"
    as_server=(runuser -u postgres --)
fi
cleanup() {
    jobs -p | xargs -r kill 2>/dev/null || true
    "${as_server[@]}" "$bin/pg_ctl" -D "$work/data" stop -m immediate >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

"${as_server[@]}" "$bin/initdb" -D "$work/data" -A trust -U postgres --no-sync -E UTF8 \
    --locale=C >"$work/initdb.log" 2>&1 || { cat "$work/initdb.log"; exit 1; }
"${as_server[@]}" "$bin/pg_ctl" -D "$work/data" -w -l "$work/server.log" \
    -o "-c listen_addresses='' -k $work -c fsync=off" start >/dev/null
sql() { psql -X -q -A -t -v ON_ERROR_STOP=1 -h "$work" -U postgres -d "${2:-corvane}" -c "$1"; }
sql "CREATE DATABASE corvane" postgres
sql "CREATE ROLE team LOGIN"
psql -X -q -v ON_ERROR_STOP=1 -h "$work" -U postgres -d corvane -f "$schema" >/dev/null
printf '[corvane-license-monitor]\nhost=%s\ndbname=corvane\nuser=team\n' "$work" \
    >"$work/pg_service.conf"

avahi-daemon -f "$CORVANE_AVAHI_CONF" --no-drop-root --no-chroot --no-rlimits \
    >"$work/avahi.log" 2>&1 &
for _ in $(seq 200); do
    avahi-daemon -c 2>/dev/null && break
    sleep 0.1
done
avahi-daemon -c 2>/dev/null || { cat "$work/avahi.log"; echo "avahi-daemon did not start"; exit 1; }

# Starts the program as monitor NAME (its own home and store) in the background, with the
# extra environment given; $! is its process.
start_monitor() { # name, extra environment
    local home=$work/$1
    mkdir -p -m 700 "$home/run"
    env HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" \
        QT_QPA_PLATFORM=offscreen "${@:2}" "$program" >>"$home/out.log" 2>&1 &
}
store() { echo "$work/$1/data/CorvaneLicenseMonitor/LicenseEvents.sqlite"; }
count() { sqlite3 "file:$(store "$1")?mode=ro" "$2" 2>/dev/null || echo -1; }
monitors=()
wait_for() { # what, command…
    local what=$1 m
    shift
    for _ in $(seq 300); do
        [ "$("$@")" = yes ] && return 0
        sleep 0.1
    done
    for m in "${monitors[@]}"; do
        echo "--- $m"
        cat "$work/$m/out.log"
        sqlite3 "file:$(store "$m")?mode=ro" \
            "select hex(id), serialNumber, start, stop from LicenseEvent" 2>&1
    done
    sql "select * from corvane.license_event"
    echo "not reached: $what"
    exit 1
}
