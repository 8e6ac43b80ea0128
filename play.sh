#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Sets up this machine, builds Kalvor's programs and starts a game in GAME-DIRECTORY (the current
# one by default, made when missing): the server in this terminal and, where there is a display,
# one player's window. What the player's program says (its errors) is shown here once the server
# has ended; a window still open then is waited for.
#   ./play.sh [GAME-DIRECTORY]
# The build goes to build/ (KALVOR_BUILD, when set, names another build directory).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${KALVOR_BUILD:-$here/build}
[ $# -le 1 ] || { echo "usage: ./play.sh [GAME-DIRECTORY]" >&2; exit 2; }
# The server runs in this terminal: without one, say so before anything is installed or built.
if [ ! -t 0 ] || [ ! -t 1 ]; then
  echo "play.sh: the server runs in this terminal, and there is none (standard input or output" \
       "is not a terminal): start ./play.sh in a terminal window." >&2
  exit 1
fi
case ${TERM:-dumb} in
  dumb) echo "play.sh: the server needs a terminal that can place its cursor, and TERM is" \
             "${TERM:-not set}: start ./play.sh in a terminal window." >&2
        exit 1 ;;
esac
mkdir -p -- "${1:-.}"
game_dir=$(cd -- "${1:-.}" && pwd)
"$here/tools/install-deps.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVOR_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
cd "$game_dir"

scratch=$(mktemp -d)
watcher=
trap '[ -z "$watcher" ] || kill "$watcher" 2>/dev/null || true; rm -rf "$scratch"' EXIT
if [ -x "$build/bin/kalvor" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  # The player's window opens once the server deals its first hand (after the operator has
  # answered its question), so that its login is not taken for another server's probe. The
  # watcher looks only while this script (and so the server) runs.
  start=$(stat -c %s kalvor.swp 2>/dev/null || echo 0)
  script=$$
  (
    while kill -0 "$script" 2>/dev/null; do
      if tail -c +"$((start + 1))" kalvor.swp 2>/dev/null | grep -qaF $'SERVER\x03ALL\x04g'; then
        : >"$scratch/opened"
        exec "$build/bin/kalvor"
      fi
      sleep 0.5
    done
  ) >"$scratch/player.log" 2>&1 &
  watcher=$!
fi

status=0
"$build/bin/server" || status=$?
if [ -n "$watcher" ]; then
  if [ -e "$scratch/opened" ]; then
    if kill -0 "$watcher" 2>/dev/null; then
      echo "The server has ended; the player's window is still open: close it to finish."
    fi
    wait "$watcher" || true
  else
    kill "$watcher" 2>/dev/null || true
    wait "$watcher" 2>/dev/null || true
  fi
  watcher=
  if [ -s "$scratch/player.log" ]; then
    echo "The player's program said:"
    cat "$scratch/player.log"
  fi
fi
exit "$status"
