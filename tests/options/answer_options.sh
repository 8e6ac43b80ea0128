#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# answer_options.sh PROGRAM...: each answers --help (usage on standard output, exit 0) and
# --version (one line, exit 0) without starting, and refuses an unknown option with one line on
# standard error and exit code 2; the game's two programs refuse a game directory they cannot
# enter in one sentence with exit code 1, and take --dir over $KALVOR_DIR.
set -uo pipefail
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run NAME ARGS...: runs in a scratch directory, without a terminal or a display.
run() {
  (cd "$scratch" && env -u DISPLAY -u WAYLAND_DISPLAY "$@" </dev/null >"$scratch/out" 2>"$scratch/err")
  rc=$?
}

for program in "$@"; do
  name=$(basename "$program")
  run "$program" --help
  [ $rc -eq 0 ] && grep -q '^Usage: ' "$scratch/out" && [ ! -s "$scratch/err" ] \
    || fail "$name --help: exit $rc, $(head -c 200 "$scratch/out" "$scratch/err")"
  run "$program" --version
  [ $rc -eq 0 ] && [ "$(wc -l <"$scratch/out")" -eq 1 ] && grep -q ' [0-9][0-9.]*$' "$scratch/out" \
    || fail "$name --version: exit $rc, $(cat "$scratch/out" "$scratch/err")"
  run "$program" --no-such-option
  [ $rc -eq 2 ] && [ "$(wc -l <"$scratch/err")" -eq 1 ] && [ ! -s "$scratch/out" ] \
    && grep -q "no-such-option" "$scratch/err" \
    || fail "$name --no-such-option: exit $rc, $(cat "$scratch/out" "$scratch/err")"
  [ -e "$scratch/kalvor.swp" ] && fail "$name touched the swap file while only answering options"

  case $name in
    server|kalvor)
      run "$program" --dir "$scratch/missing"
      [ $rc -eq 1 ] && [ "$(wc -l <"$scratch/err")" -eq 1 ] && grep -q "$scratch/missing" "$scratch/err" \
        || fail "$name --dir missing: exit $rc, $(cat "$scratch/err")"
      run env KALVOR_DIR="$scratch/missing" "$program"
      grep -q "$scratch/missing" "$scratch/err" || fail "$name ignores \$KALVOR_DIR: $(cat "$scratch/err")"
      # The option wins: the program gets as far as its terminal or window, which are not there.
      run env KALVOR_DIR="$scratch/missing" "$program" --dir "$scratch"
      [ $rc -eq 1 ] && ! grep -q "$scratch/missing" "$scratch/err" \
        || fail "$name: --dir does not win over \$KALVOR_DIR: $(cat "$scratch/err")"
      ;;
  esac
done
[ $# -gt 0 ] || fail "no programs given"
[ $failures -eq 0 ] && echo "every program answers its options" || exit 1
