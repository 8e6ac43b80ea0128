#!/usr/bin/env bash
# Sets up this machine, builds Kalvor and starts a game in GAME-DIRECTORY (the current one by
# default): the server in this terminal and, where there is a display, one player's window.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
game_dir=$(cd "${1:-.}" && pwd)
"$here/tools/install-deps.sh"
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" -j "$(nproc)" >/dev/null
cd "$game_dir"
if [ -x "$here/build/bin/kalvor" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  # The player's window waits a moment so that the server is dealing when it logs in.
  (sleep 7; exec "$here/build/bin/kalvor") >/dev/null 2>&1 &
fi
exec "$here/build/bin/server"
