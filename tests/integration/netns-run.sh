#!/usr/bin/env bash
# Runs one command inside a private network and mount namespace that has its own D-Bus system
# bus and is ready for an avahi-daemon seeing only the loopback interface, so that tests can
# browse DNS-SD for real without touching the machine's interfaces, its daemons or anything
# outside the namespace. The command starts and stops avahi-daemon itself (with the config in
# $CORVANE_AVAHI_CONF), as its tests kill and restart it.
#
#   netns-run.sh COMMAND [ARGS...]
#
# Exit status: the command's, or 77 (CTest's "skipped") where no private namespace can be
# made, for example when not running as root.
set -euo pipefail

skip() {
    echo "SKIPPED: real DNS-SD tests need a private network namespace: $*" >&2
    exit 77
}

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [ "${CORVANE_NETNS_STAGE:-}" != inside ]; then
    [ "$#" -ge 1 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }
    [ "$(id -u)" = 0 ] || skip "they run as root only (unshare -n -m)"
    for tool in unshare ip mount dbus-daemon avahi-daemon avahi-publish; do
        command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps.sh)"
    done
    unshare --net --mount true 2>/dev/null || skip "unshare --net --mount is not permitted here"
    export CORVANE_NETNS_STAGE=inside
    exec unshare --net --mount --propagation private -- bash "$here/netns-run.sh" "$@"
fi

# --- inside the new namespaces ---------------------------------------------------------------
work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-netns.XXXXXX")
netns=$(readlink /proc/$$/ns/net)

cleanup() {
    local status=$? pid
    # Every process still in this private network namespace was started for the command
    # (bus, daemons, publishers): end them, whatever state the command left them in.
    for proc in /proc/[0-9]*; do
        pid=${proc#/proc/}
        [ "$pid" = $$ ] && continue
        [ "$(readlink "$proc/ns/net" 2>/dev/null)" = "$netns" ] && kill -KILL "$pid" 2>/dev/null
    done
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# Only the loopback interface exists here; multicast goes over it.
ip link set lo up
ip route add 224.0.0.0/4 dev lo
# A /run of our own: the daemons' pid files and sockets, and no way to reach the machine's
# system bus at /run/dbus.
mount -t tmpfs -o mode=0755,size=16m corvane-run /run

cat >"$work/system-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/system-bus.socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
EOF

cat >"$work/avahi-daemon.conf" <<EOF
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-workstation=no
publish-hinfo=no
EOF

dbus-daemon --config-file="$work/system-bus.conf" --nofork --nopidfile --nosyslog \
    >"$work/dbus-daemon.log" 2>&1 &
disown # ended by cleanup, without a job report
for _ in $(seq 200); do
    [ -S "$work/system-bus.socket" ] && break
    sleep 0.05
done
[ -S "$work/system-bus.socket" ] || { cat "$work/dbus-daemon.log" >&2; echo "dbus-daemon did not start" >&2; exit 1; }

export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/system-bus.socket"
export CORVANE_NETNS_DIR="$work"
export CORVANE_AVAHI_CONF="$work/avahi-daemon.conf"
export CORVANE_ZEROCONF_PUBLISH="$here/zeroconf_publish.py"
unset CORVANE_NETNS_STAGE

status=0
"$@" || status=$?
exit "$status"
