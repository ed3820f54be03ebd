#!/usr/bin/env bash
# Installs the build under /usr in a scratch root, as a distribution would, and checks that the
# tree holds exactly the program and its desktop files, that the desktop tools accept them,
# that they name each other consistently, and that the installed program starts on its own
# (no library from the build folder) and ends with status 0 on SIGTERM.
set -euo pipefail
cmake=$1
build=$2
here=$(cd "$(dirname "$0")" && pwd)
id=io.corvane.LicenseMonitor

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
command -v desktop-file-validate >/dev/null || skip "desktop-file-validate missing (desktop-file-utils)"
command -v appstreamcli >/dev/null || skip "appstreamcli missing (appstream)"
command -v readelf >/dev/null || skip "readelf missing (binutils)"

scratch=$(mktemp -d)
pid=
cleanup() {
    [ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

root=$scratch/root
DESTDIR=$root "$cmake" --install "$build" --prefix /usr >"$scratch/install.log"
usr=$root/usr
(cd "$usr" && find . -not -type d | sed 's|^\./||' | LC_ALL=C sort) >"$scratch/found"
diff -u "$here/expected-files.txt" "$scratch/found" || fail "the installed tree differs"
[ -z "$(find "$root" -mindepth 1 -maxdepth 1 -not -name usr)" ] || fail "files outside /usr"

program=$usr/bin/corvane-license-monitor
desktop=$usr/share/applications/$id.desktop
metainfo=$usr/share/metainfo/$id.metainfo.xml
[ -x "$program" ] || fail "the program is not executable"

desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $id.desktop"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects the metainfo"
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli rejects the installed tree"

# The launcher, the icon, the metainfo and the program agree on their names.
key() { sed -n "s/^$1=//p" "$desktop" | head -n 1; }
[ "$(key Exec)" = corvane-license-monitor ] || fail "Exec is '$(key Exec)'"
[ -f "$usr/share/icons/hicolor/scalable/apps/$(key Icon).svg" ] || fail "no icon for '$(key Icon)'"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $id.desktop"
grep -q "<id>$id</id>" "$metainfo" || fail "the metainfo id is not $id"
# Qt stores its string literals as UTF-16: the desktop file name the program gives Qt (the
# Wayland app id) and its application name (the X11 window class) must match the entry.
if command -v strings >/dev/null; then
    strings -el "$program" >"$scratch/strings"
    grep -qx "$id" "$scratch/strings" || fail "the program does not give Qt the id $id"
    grep -qx "$(key StartupWMClass)" "$scratch/strings" ||
        fail "StartupWMClass '$(key StartupWMClass)' is not the program's application name"
fi

# Nothing points back into the build folder.
dynamic=$(readelf -d "$program")
! grep -qE 'R(UN)?PATH' <<<"$dynamic" || fail "the installed program keeps an rpath"
libraries=$(ldd "$program")
! grep -q 'not found' <<<"$libraries" || fail "a library is missing: $libraries"

# A user of its own: home, data, config and runtime folders in the scratch folder, and buses
# that do not exist, so the machine's daemons and the caller's files are never touched.
home=$scratch/home
mkdir -m 700 "$home" "$scratch/runtime"
HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config \
    XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$scratch/runtime QT_QPA_PLATFORM=offscreen \
    DBUS_SYSTEM_BUS_ADDRESS="unix:path=$scratch/no-bus" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/no-bus" \
    "$program" >"$scratch/out.log" 2>&1 &
pid=$!
store=$home/.local/share/CorvaneLicenseMonitor/LicenseEvents.sqlite
for _ in $(seq 300); do
    [ -f "$store" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
[ -f "$store" ] || { cat "$scratch/out.log"; fail "the installed program created no store"; }
kill -0 "$pid" 2>/dev/null || { cat "$scratch/out.log"; fail "the installed program ended early"; }
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || { cat "$scratch/out.log"; fail "SIGTERM ended the program with $status"; }
echo "installed tree: $(wc -l <"$scratch/found") files, validated; the program started and ended with 0"
