# SPDX-License-Identifier: GPL-2.0-or-later
# shellcheck shell=bash
# What the shell tests share, sourced after `set -euo pipefail`: a scratch directory, a private
# tmux server for programs that need a terminal, and waiting with a time limit.
#   require_tools TOOL...    skip the test (exit 77) when one is missing
#   at_exit COMMAND          run COMMAND (a string) when the test ends, before the scratch goes
#   fail WHY                 the reason, the terminal's screen, exit 1
#   wait_until SECONDS WHAT COMMAND...
#   screen_has TEXT          the tmux window shows TEXT

require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (tools/install-deps.sh --tests)"; exit 77; }
  done
}

scratch=$(mktemp -d)
socket=$scratch/tmux.socket
exit_commands=()
at_exit() { exit_commands+=("$1"); }
finish() {
  local c
  for c in "${exit_commands[@]}"; do eval "$c" || true; done
  tmux -S "$socket" kill-server 2>/dev/null || true
  rm -rf "$scratch"
}
trap finish EXIT

fail() {
  echo "FAIL: $*"
  tmux -S "$socket" capture-pane -p 2>/dev/null | grep -v '^$' || true
  exit 1
}

wait_until() {
  local seconds=$1 what=$2
  shift 2
  for _ in $(seq $((seconds * 5))); do "$@" && return 0; sleep 0.2; done
  fail "timed out waiting for $what"
}

screen_has() { tmux -S "$socket" capture-pane -p | grep -qF "$1"; }
