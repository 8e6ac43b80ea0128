#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Sets up this machine, builds Kalvor's programs and starts a game in GAME-DIRECTORY (the current
# one by default, made when missing): the server in this terminal and, where there is a display,
# one player's window. What the player's program says (its errors) is shown here once the server
# has ended; a window still open then is waited for. With --web, also the page for players in a
# browser, and kalvor-web beside the server, which serves it (at ADDR:PORT with --listen): the
# addresses to open from another machine are shown before the server starts, with the board for
# the projector at ADDR:PORT/board (kalvor-report --follow --board, written in a folder of this
# user's alone).
#   ./play.sh [--web] [--listen ADDR:PORT] [GAME-DIRECTORY]
# The build goes to build-play/ (KALVOR_BUILD, when set, names another build directory), apart
# from test.sh's build/ with the tests.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${KALVOR_BUILD:-$here/build-play}
web=
listen=
usage() { echo "usage: ./play.sh [--web] [--listen ADDR:PORT] [GAME-DIRECTORY]" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case $1 in
    --web) web=1; shift ;;
    --listen) [ $# -ge 2 ] || usage; listen=$2; web=1; shift 2 ;;
    --listen=*) listen=${1#--listen=}; web=1; shift ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -le 1 ] || usage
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
"$here/tools/install-deps.sh" ${web:+--web}
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVOR_TESTS=OFF \
  -DKALVOR_WEB="$([ -n "$web" ] && echo ON || echo OFF)" >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
cd "$game_dir"
# The swap file as the game reads it, through the Python package's small command.
swap() { PYTHONPATH="$here/tools/report${PYTHONPATH:+:$PYTHONPATH}" python3 -m kalvor_swap "$@"; }

scratch=$(mktemp -d)
watcher=
gateway=
board=
trap '[ -z "$watcher" ] || kill "$watcher" 2>/dev/null || true
      [ -z "$board" ] || kill "$board" 2>/dev/null || true
      [ -z "$gateway" ] || kill "$gateway" 2>/dev/null || true; rm -rf "$scratch"' EXIT
if [ -n "$web" ]; then
  # The gateway beside the server, for players in a browser; its addresses before the server
  # takes this terminal.
  # mktemp -d made $scratch this user's alone: no player can put a script on the board.
  "$build/bin/kalvor-web" --dir "$game_dir" ${listen:+--listen "$listen"} \
    --board "$scratch/board.html" >"$scratch/web.out" 2>"$scratch/web.log" &
  gateway=$!
  for _ in $(seq 50); do
    grep -q 'players open' "$scratch/web.out" && break
    kill -0 "$gateway" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q 'players open' "$scratch/web.out"; then
    echo "play.sh: kalvor-web did not start:" >&2
    cat "$scratch/web.log" >&2
    exit 1
  fi
  # Only the addresses another machine can open.
  sed -n 's/^kalvor-web: players open //p' "$scratch/web.out" |
    grep -v -E '^http://(localhost|127\.|\[::1\])' >"$scratch/addresses" || true
  if [ -s "$scratch/addresses" ]; then
    echo "Players in a web browser open one of these addresses:"
    sed 's/^/    /' "$scratch/addresses"
    join=$(head -n 1 "$scratch/addresses")
    if [ -x "$build/bin/kalvor-report" ]; then
      "$build/bin/kalvor-report" --follow --board "$scratch/board.html" --join "$join" \
        --dir "$game_dir" >/dev/null 2>"$scratch/board.log" &
      board=$!
      echo "The board for the projector: ${join}board"
    fi
  else
    echo "play.sh: this machine has no address that another machine can open (no network?);" \
         "players on it open the address that --listen gave." >&2
  fi
  read -r -p "Press Enter to start the server (it takes this terminal)..." _ || true
fi
if [ -x "$build/bin/kalvor" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  # The player's window opens once the server deals its first hand (after the operator has
  # answered its question), so that its login is not taken for another server's probe. The
  # watcher looks only while this script (and so the server) runs.
  start=$(stat -c %s kalvor.swp 2>/dev/null || echo 0)
  script=$$
  (
    while kill -0 "$script" 2>/dev/null; do
      if swap dealt kalvor.swp --since "$start" 2>/dev/null; then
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
if [ -n "$board" ]; then
  kill "$board" 2>/dev/null || true
  wait "$board" 2>/dev/null || true
  board=
fi
if [ -n "$gateway" ]; then
  kill "$gateway" 2>/dev/null || true
  wait "$gateway" 2>/dev/null || true
  gateway=
  if [ -s "$scratch/web.log" ]; then
    echo "The browsers' gateway said:"
    tail -n 200 "$scratch/web.log"
  fi
fi
exit "$status"
