#!/usr/bin/env bash
# package_smoke.sh BUILD-DIR: cpack the build, unpack the .deb into a scratch root, check what it
# holds and run the installed programs from there.
set -euo pipefail
build=$1
command -v dpkg-deb >/dev/null || { echo "SKIP: dpkg-deb is not installed"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) \
  || { cat "$scratch/cpack.log"; echo "FAIL: cpack could not build the package"; exit 1; }
deb=$(ls "$scratch"/out/*.deb)
root=$scratch/root
dpkg-deb -x "$deb" "$root"

fail() { echo "FAIL: $*"; exit 1; }
for f in usr/bin/server usr/bin/kalvor usr/bin/kalvor-24 usr/bin/kalvor-swap usr/bin/kalvor-bot \
         usr/bin/kalvor-game usr/share/applications/kalvor.desktop \
         usr/share/icons/hicolor/scalable/apps/kalvor.svg usr/share/man/man6/server.6 \
         usr/share/man/man6/kalvor.6 usr/share/man/man1/kalvor-24.1 usr/share/man/man1/kalvor-swap.1 \
         usr/share/man/man1/kalvor-bot.1; do
  [ -e "$root/$f" ] || fail "the package lacks /$f"
done

# The package names the runtime libraries the programs link.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libncursesw6 libsdl2-2.0-0; do
  grep -q "$lib" <<<"$depends" || fail "the package does not depend on $lib (Depends: $depends)"
done
# Where apt can tell, the package installs on this machine with what it depends on.
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  apt-get install -s "$deb" >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log"; fail "apt would not install the package"; }
fi

bin=$root/usr/bin
game=$scratch/game
mkdir "$game" && cd "$game"
[ "$("$bin/kalvor-24" 1 2 3 4)" = "(((1+2)+3)*4)" ] || fail "kalvor-24 1 2 3 4 does not solve the deal"
[ "$("$bin/kalvor-24" 1 1 1 1)" = "No Answer" ] || fail "kalvor-24 1 1 1 1 is not No Answer"
"$bin/kalvor-swap" send ann SERVER o
"$bin/kalvor-swap" dump kalvor.swp | grep -q $'ann\tSERVER\to' || fail "kalvor-swap does not read back what it sent"
# Without a terminal or a display the programs say so in one sentence and exit with 1.
set +e
"$bin/server" </dev/null >"$scratch/server.out" 2>"$scratch/server.err"; rc=$?
env -u DISPLAY -u WAYLAND_DISPLAY "$bin/kalvor" >"$scratch/kalvor.out" 2>"$scratch/kalvor.err"; rc2=$?
set -e
[ $rc -eq 1 ] && [ "$(wc -l <"$scratch/server.err")" -eq 1 ] || fail "server without a terminal: exit $rc, $(cat "$scratch/server.err")"
[ $rc2 -eq 1 ] && [ "$(wc -l <"$scratch/kalvor.err")" -eq 1 ] || fail "kalvor without a display: exit $rc2, $(cat "$scratch/kalvor.err")"
echo "package $(basename "$deb") unpacks and its programs run"
