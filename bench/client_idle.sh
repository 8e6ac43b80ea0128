#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# CPU and peak resident memory of a logged-in player's program waiting for a deal: the real
# program in a window on a private X display (Xvfb), logged in by a scripted server through the
# swap file, then left waiting with no deal for SECONDS seconds.
#
#   bench/client_idle.sh [PROGRAM [SECONDS]]     (defaults: build/bin/kalvor, 30)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "${1:-$here/../build/bin/kalvor}")
seconds=${2:-30}
for tool in Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "client_idle: $tool is missing (tools/install-deps.sh)" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=
kalvor_pid=
cleanup() {
  [ -n "$kalvor_pid" ] && kill "$kalvor_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Polls a command for up to 20 s.
wait_for() {
  local what=$1; shift
  for _ in $(seq 200); do "$@" && return 0; sleep 0.1; done
  echo "client_idle: timed out waiting for $what" >&2
  [ -s "$work/stderr" ] && cat "$work/stderr" >&2
  exit 1
}

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
wait_for "Xvfb" test -s "$work/display"
export DISPLAY=":$(cat "$work/display")" SDL_AUDIODRIVER=dummy
unset WAYLAND_DISPLAY

mkdir "$work/game"
(cd "$work/game" && exec "$program") >/dev/null 2>"$work/stderr" &
kalvor_pid=$!
wait_for "the window" sh -c "xdotool search --name '^Kalvor$' >/dev/null"
xdotool windowfocus --sync "$(xdotool search --name '^Kalvor$' | head -1)"

# The swap file's records from the program, one "sender recipient body" a line.
records() {
  python3 - "$work/game/kalvor.swp" <<'EOF'
import sys
try:
    data = open(sys.argv[1], "rb").read()
except FileNotFoundError:
    data = b""
for rec in data.split(b"\x01\x02")[1:]:
    sender, _, rest = rec.partition(b"\x03")
    to, _, body = rest.partition(b"\x04")
    if sender != b"SERVER":
        print(sender.decode(), to.decode(), body.rstrip(b"\x05").decode())
EOF
}
logged_in() { records | grep -q '^bench SERVER o$'; }

# Keys typed before the login dialog clears the keyboard are lost: type until the request comes.
for _ in $(seq 20); do
  xdotool type --delay 40 bench
  xdotool key Return
  for _ in $(seq 20); do logged_in && break 2; sleep 0.1; done
  xdotool key BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace
done
logged_in || { echo "client_idle: the program sent no login request" >&2; exit 1; }
python3 -c 'import os, sys
fd = os.open(sys.argv[1], os.O_WRONLY | os.O_APPEND)
os.write(fd, b"\x01\x02SERVER\x03bench\x04q060\x05")' "$work/game/kalvor.swp"
sleep 3  # "Successful!", its tune and the one-second pause, then the playing screen

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$kalvor_pid/stat"; }
switches() { awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$kalvor_pid/status"; }
start_ticks=$(cpu_ticks); start_switches=$(switches); start_time=$(date +%s.%N)
sleep "$seconds"
end_ticks=$(cpu_ticks); end_switches=$(switches); end_time=$(date +%s.%N)
kill -0 "$kalvor_pid" 2>/dev/null || { echo "client_idle: the program ended" >&2; exit 1; }
hwm=$(awk '/^VmHWM/ { print $2, $3 }' "/proc/$kalvor_pid/status")

awk -v t="$((end_ticks - start_ticks))" -v hz="$(getconf CLK_TCK)" -v s0="$start_time" \
    -v s1="$end_time" -v w="$((end_switches - start_switches))" -v hwm="$hwm" 'BEGIN {
  elapsed = s1 - s0
  printf "waiting for a deal over %.1f s: %.2f %% of one core (%.2f s of CPU), %.1f wake-ups a second, peak resident memory %s\n",
         elapsed, 100 * t / hz / elapsed, t / hz, w / elapsed, hwm
}'
