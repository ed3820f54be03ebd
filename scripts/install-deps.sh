#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12; quick when all is there.
set -euo pipefail

packages=(
    # build
    cmake ninja-build g++ pkg-config clang-format
    # repeat builds (the test command's three builds) reuse what did not change
    ccache
    # libraries
    qt6-base-dev libgl-dev libsqlite3-dev libavahi-client-dev libicu-dev libpq-dev
    # print jobs go to the print service once complete
    libcups2-dev
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev sqlite3
    # end-to-end browsing tests: a private D-Bus and avahi-daemon, two publishers
    dbus-daemon avahi-daemon avahi-utils python3-zeroconf iproute2 util-linux
    # the shared-history tests start their own PostgreSQL server
    postgresql
    # vanished copies are tested with mDNS packets dropped at random
    nftables
    # runs are tested across steps of the wall clock
    faketime
    # fuzzing: clang's libFuzzer with its sanitizers
    clang libclang-rt-14-dev
    # desktop integration and the Debian package
    appstream desktop-file-utils dpkg-dev file lintian
    # running the window without a display, fonts for it
    xvfb xauth fonts-dejavu-core
    # the commands after a dialog are tested on X with and without a window manager, the
    # shortcuts typed through the X server
    openbox xdotool
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
