#!/usr/bin/env bash
# Builds the Debian package from the finished build and checks what apt will see: the name and
# version, Depends found from the linked shared libraries, avahi-daemon recommended, and a
# payload of exactly the program (stripped), its desktop files and its documentation under
# /usr, and nothing lintian objects to.
set -euo pipefail
cpack=$1
build=$2
version=$3
here=$(cd "$(dirname "$0")" && pwd)

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
command -v dpkg-deb >/dev/null || skip "dpkg-deb missing (dpkg)"
command -v dpkg-shlibdeps >/dev/null || skip "dpkg-shlibdeps missing (dpkg-dev)"
command -v file >/dev/null || skip "file missing (file)"
command -v lintian >/dev/null || skip "lintian missing (lintian)"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$cpack" --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
    { cat "$out/cpack.log"; fail "cpack failed"; }
deb=$out/corvane-license-monitor_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { ls "$out"; fail "no $(basename "$deb")"; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = corvane-license-monitor ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)'"
[ "$(field Recommends)" = avahi-daemon ] || fail "Recommends is '$(field Recommends)'"
[ "$(field Section)" = net ] || fail "Section is '$(field Section)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
depends=$(field Depends)
for library in libc6 libqt6widgets6 libqt6network6 libqt6printsupport6 libavahi-client3 \
    libsqlite3-0 'libicu[0-9]+'; do
    echo "$depends" | grep -qE "(^|, )$library( |,|$)" || fail "Depends lacks $library: $depends"
done

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\/usr\//, "", $6); print $6 }' | LC_ALL=C sort \
    >"$out/payload"
diff -u "$here/expected-files.txt" "$out/payload" || fail "the package holds other files"

dpkg-deb -x "$deb" "$out/root"
file "$out/root/usr/bin/corvane-license-monitor" | grep -q ', stripped' ||
    fail "the packaged program is not stripped"

# Debian's own checks: no error and no warning (information tags are shown, not counted).
lintian --tag-display-limit 0 "$deb" >"$out/lintian.log" 2>&1 || true
grep -v '^running with root privileges' "$out/lintian.log" || true
if grep -qE '^[EW]: ' "$out/lintian.log"; then fail "lintian reports errors or warnings"; fi

echo "$(basename "$deb"): $(stat -c %s "$deb") bytes; Depends: $depends"
