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
  # The player's window opens once the server deals its first hand (after the operator has
  # answered its question), so that its login is not taken for another server's probe.
  start=$(stat -c %s kalvor.swp 2>/dev/null || echo 0)
  (
    for _ in $(seq 3600); do
      if tail -c +"$((start + 1))" kalvor.swp 2>/dev/null | grep -qaF $'SERVER\x03ALL\x04g'; then
        exec "$here/build/bin/kalvor"
      fi
      sleep 0.5
    done
  ) >/dev/null 2>&1 &
fi
exec "$here/build/bin/server"
