#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# CPU and peak resident memory of the server: the real program in a terminal (tmux) in a fresh
# game directory, first dealing to nobody, then with a few scripted players (kalvor-bot), each
# for SECONDS seconds. CPU is utime+stime from /proc/PID/stat over the span, as a share of one
# core; wake-ups are its voluntary context switches; peak memory is VmHWM from /proc/PID/status.
# KEEP=1 keeps the work directory (swap file, players' log) for a look afterwards.
#
#   bench/server_idle.sh [SERVER [SECONDS [PLAYERS]]]   (defaults: build/bin/server, 60, 4)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
server=$(realpath "${1:-$here/../build/bin/server}")
seconds=${2:-60}
players=${3:-4}
bot=$(dirname "$server")/kalvor-bot
for tool in tmux python3; do
  command -v "$tool" >/dev/null || { echo "server_idle: $tool is missing (tools/install-deps.sh)" >&2; exit 1; }
done
[ -x "$server" ] || { echo "server_idle: no server program at $server" >&2; exit 1; }

work=$(mktemp -d)
socket="$work/tmux.socket"
bot_pid=
cleanup() {
  [ -n "$bot_pid" ] && kill "$bot_pid" 2>/dev/null || true
  tmux -S "$socket" kill-server 2>/dev/null || true
  wait 2>/dev/null || true
  [ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
t() { tmux -S "$socket" -f /dev/null "$@"; }

# Polls until the server's screen shows TEXT, for up to 20 s.
wait_screen() {
  for _ in $(seq 200); do
    t capture-pane -p -t bench | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  echo "server_idle: timed out waiting for \"$1\"" >&2
  t capture-pane -p -t bench >&2
  exit 1
}

cpu_ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$pid/stat"; }
wakeups() { awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$pid/status"; }
hz=$(getconf CLK_TCK)

# One span of SECONDS seconds: CPU share of a core and wake-ups a second.
measure() {
  local label=$1 c0 w0 c1 w1
  c0=$(cpu_ticks); w0=$(wakeups)
  sleep "$seconds"
  c1=$(cpu_ticks); w1=$(wakeups)
  awk -v l="$label" -v c=$((c1 - c0)) -v w=$((w1 - w0)) -v s="$seconds" -v hz="$hz" \
    'BEGIN { printf "%-28s CPU %6.2f %% of a core, %6.1f wake-ups/s over %d s\n", l, 100 * c / hz / s, w / s, s }'
}

mkdir "$work/game"
t new-session -d -s bench -x 80 -y 25 "cd '$work/game' && exec env LANG=C.UTF-8 '$server'"
pid=$(t display-message -p -t bench '#{pane_pid}')
wait_screen "NoAnswer(Y/N)"
t send-keys -t bench n
wait_screen "KALVOR SERVER"
wait_screen "Limit Time:"

echo "server $server, pid $pid"
measure "dealing to nobody"

if [ -x "$bot" ]; then
  (cd "$work/game" && exec "$bot" "$players" --wrong 0.2 --seed 1) >"$work/bot.log" 2>&1 &
  bot_pid=$!
  wait_screen "$(printf '%2d Online' "$players")"
  verdicts() { { grep -a -o $'\x04[kl]' "$work/game/kalvor.swp" || true; } | wc -l; }
  v0=$(verdicts)
  measure "with $players scripted players"
  echo "  answers judged meanwhile: $(( $(verdicts) - v0 ))"
else
  echo "server_idle: no kalvor-bot next to the server: the players' span is left out" >&2
fi

awk '/^VmHWM/ { printf "peak resident memory (VmHWM) %d kB\n", $2 }' "/proc/$pid/status"
exit 0
