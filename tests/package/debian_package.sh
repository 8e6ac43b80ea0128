#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# debian_package.sh SOURCE-DIR: builds the Debian package the Debian way (dpkg-buildpackage in a
# copy of the tree), checks it with lintian (no errors, no warnings), installs it with dpkg into
# a fresh root and runs the installed programs there: --help, --version, the man pages, and a
# game between kalvor-server and two bots.
set -euo pipefail
src=$(cd "$1" && pwd)
. "$src/tests/support/shell_session.sh"
require_tools dpkg-buildpackage dh lintian tmux
bots=
web=
at_exit '[ -z "$bots" ] || kill "$bots"'

# A copy of the tree as git would give it (tracked files and new ones, no build trees).
mkdir "$scratch/src"
if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$src" && git ls-files -z --cached --others --exclude-standard \
     | tar --null -T - --ignore-failed-read -cf - 2>/dev/null) | tar -xf - -C "$scratch/src"
else
  tar -C "$src" --exclude='./build*' --exclude=./.git -cf - . | tar -xf - -C "$scratch/src"
fi

# The source package and the binary ones, unsigned, with the build's own flags.
jobs=$(nproc); [ "$jobs" -le 6 ] || jobs=6
(cd "$scratch/src" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc) \
  >"$scratch/build.log" 2>&1 || { tail -40 "$scratch/build.log"; fail "dpkg-buildpackage failed"; }
changes=$(ls "$scratch"/kalvor_*.changes)
deb=$(ls "$scratch"/kalvor_*_*.deb)
ls "$scratch"/kalvor-dbgsym_*.deb >/dev/null 2>&1 || fail "no debug symbols package"
# Debian 13's lintian also runs appstreamcli, which wants a homepage: that waits for the
# project's own site (Debian 12's does not check it, and knows no such tag).
suppress=()
if lintian-explain-tags appstream-metadata-validation-failed >/dev/null 2>&1; then
  suppress=(--suppress-tags appstream-metadata-validation-failed)
fi
lintian --fail-on error,warning "${suppress[@]}" "$changes" >"$scratch/lintian.log" 2>&1 \
  || { cat "$scratch/lintian.log"; fail "lintian finds errors or warnings"; }

# A fresh root with an empty package database: dpkg installs the package there as it would on a
# machine (its dependencies are this machine's own libraries, so they are not asked for).
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --force-not-root -i "$deb" >"$scratch/dpkg.log" 2>&1 \
  || { cat "$scratch/dpkg.log"; fail "dpkg could not install the package"; }
[ "$(dpkg-query --root="$root" -W -f='${Status}' kalvor)" = "install ok installed" ] \
  || fail "dpkg does not list the package as installed"

web_deb=$(ls "$scratch"/kalvor-web_*_*.deb)
ls "$scratch"/kalvor-web-dbgsym_*.deb >/dev/null 2>&1 || fail "no debug symbols package for kalvor-web"
dpkg --root="$root" --force-depends --force-not-root -i "$web_deb" >>"$scratch/dpkg.log" 2>&1 \
  || { cat "$scratch/dpkg.log"; fail "dpkg could not install kalvor-web"; }
for f in usr/games/kalvor-web usr/share/doc/kalvor-web/copyright usr/share/kalvor/web/index.html \
         usr/share/kalvor/web/page.js usr/share/kalvor/web/page.js.gz usr/share/kalvor/web/kalvor.js \
         usr/share/kalvor/web/kalvor.wasm usr/share/kalvor/web/kalvor.wasm.gz; do
  [ -e "$root/$f" ] || fail "the kalvor-web package lacks /$f"
done
dpkg-deb -c "$deb" | grep -q 'kalvor-web' && fail "the kalvor package holds kalvor-web's files"

games=$root/usr/games
for f in usr/share/applications/kalvor.desktop usr/share/applications/kalvor-server.desktop \
         usr/share/metainfo/example.c_seed_8accdf49.kalvor.metainfo.xml \
         usr/share/icons/hicolor/scalable/apps/kalvor.svg \
         usr/share/icons/hicolor/32x32/apps/kalvor.png usr/share/icons/hicolor/256x256/apps/kalvor.png \
         usr/share/doc/kalvor/copyright usr/games/kalvor-server usr/games/kalvor \
         usr/games/kalvor-bot usr/games/kalvor-swap usr/games/kalvor-24; do
  [ -e "$root/$f" ] || fail "the package lacks /$f"
done
# AppStream's validator takes the installed metadata and desktop entries (a homepage aside).
if command -v appstreamcli >/dev/null; then
  appstreamcli validate-tree --no-net "$root" >"$scratch/appstream.log" 2>&1 || true
  if grep -E '^ *[EW]: ' "$scratch/appstream.log" | grep -qv 'url-homepage-missing'; then
    cat "$scratch/appstream.log"
    fail "appstreamcli finds errors or warnings in the installed metadata"
  fi
fi
# The installed README names what is installed, and every document it links to is there.
readme=$root/usr/share/doc/kalvor/README.md
[ -e "$readme" ] || fail "the package lacks /usr/share/doc/kalvor/README.md"
grep -q '/usr/games/kalvor-server' "$readme" || fail "the installed README is the source tree's"
while read -r link; do
  [ -e "$root/usr/share/doc/kalvor/$link" ] || fail "the installed README links to $link, which is not there"
done < <(grep -o '](\([^)#]*\)' "$readme" | sed 's/^](//')
[ ! -e "$root/usr/bin" ] || fail "the package puts programs in /usr/bin: $(ls "$root/usr/bin")"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libncursesw6 libsdl2-2.0-0; do
  grep -q "$lib" <<<"$depends" || fail "the package does not depend on $lib (Depends: $depends)"
done

# Every installed program has its compressed man page, answers --help and --version, and is
# stripped (its debug symbols are in the -dbgsym package).
for program in "$games"/*; do
  name=$(basename "$program")
  page=$root/usr/share/man/man6/$name.6.gz
  [ -e "$page" ] || fail "$name has no man page in section 6"
  if command -v man >/dev/null; then
    man -l "$page" 2>/dev/null | grep -q "$name" || fail "the man page of $name does not render"
  fi
  "$program" --help </dev/null | grep -q "^Usage: " || fail "$name --help"
  [ "$("$program" --version </dev/null)" = "$name 1.0.0" ] || fail "$name --version: $("$program" --version)"
  if file -b "$program" | grep -q ELF; then
    file -b "$program" | grep -q ', stripped' || fail "$name is not stripped"
  fi
done

# A game: the installed server in a terminal, its directory given by --dir; two bots that take
# theirs from $KALVOR_DIR. The bots' answers are judged right.
game=$scratch/game
mkdir "$game"
tmux -S "$socket" -f /dev/null new-session -d -x 80 -y 25 \
  "env TERM=xterm LANG=C.UTF-8 $games/kalvor-server --dir $game; echo \$? >$scratch/server.exit; sleep 600"
wait_until 15 "the server's question" screen_has "NoAnswer(Y/N)"
tmux -S "$socket" send-keys n
wait_until 15 "the server's first deal" test -s "$game/kalvor.swp"
KALVOR_DIR=$game "$games/kalvor-bot" 2 --seed 1 >"$scratch/bots.out" 2>&1 &
bots=$!
right() { "$games/kalvor-swap" dump "$game/kalvor.swp" | grep -qP '\tSERVER\tbot\d\tk'; }
wait_until 100 "a right verdict for a bot" right
tmux -S "$socket" send-keys M-x
wait_until 15 "the server to end" test -s "$scratch/server.exit"
[ "$(cat "$scratch/server.exit")" = 0 ] || fail "kalvor-server ended with $(cat "$scratch/server.exit")"
kill "$bots"
wait "$bots" || true
bots=
# The installed kalvor-report, with the swap-file reader packed into it, reads the game.
env -u PYTHONPATH "$games/kalvor-report" --dir "$game" >"$scratch/report.out" 2>&1 \
  || fail "the installed kalvor-report cannot read the game: $(cat "$scratch/report.out")"
grep -q 'bot' "$scratch/report.out" || fail "kalvor-report's standings lack the bots: $(cat "$scratch/report.out")"

# The installed gateway serves the installed page, found beside itself.
"$games/kalvor-web" --dir "$game" --listen 127.0.0.1:0 >"$scratch/web.out" 2>"$scratch/web.err" &
web=$!
at_exit '[ -z "$web" ] || kill "$web"'
wait_until 10 "kalvor-web's address" grep -q 'http://127.0.0.1:' "$scratch/web.out"
url=$(grep -o 'http://127.0.0.1:[0-9]*/' "$scratch/web.out")
python3 - "$url" "$root/usr/share/kalvor/web" <<'EOF' || fail "the installed kalvor-web does not serve the installed page"
import sys, urllib.request
for name in ("index.html", "kalvor.wasm"):
    with urllib.request.urlopen(sys.argv[1] + name, timeout=5) as r:
        assert r.read() == open(f"{sys.argv[2]}/{name}", "rb").read(), name
EOF
kill "$web"
wait "$web" || true
web=
echo "package $(basename "$deb") builds, passes lintian, installs, its programs play a game and kalvor-report reads it"
