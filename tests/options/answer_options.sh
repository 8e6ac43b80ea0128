#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# answer_options.sh PROGRAM...: each answers --help (usage on standard output, exit 0) and
# --version (one line, exit 0) without starting, and refuses an unknown option with one line on
# standard error and exit code 2; the game's two programs and kalvor-swap refuse a game directory
# they cannot enter in one sentence with exit code 1, and take --dir over $KALVOR_DIR.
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
    kalvor-web)
      run "$program" --listen nowhere
      [ $rc -eq 2 ] && [ "$(wc -l <"$scratch/err")" -eq 1 ] && grep -q "nowhere" "$scratch/err" \
        || fail "$name --listen nowhere: exit $rc, $(cat "$scratch/err")"
      run "$program" --dir "$scratch/missing" --listen 127.0.0.1:0
      [ $rc -eq 1 ] && [ "$(wc -l <"$scratch/err")" -eq 1 ] && grep -q "$scratch/missing" "$scratch/err" \
        || fail "$name --dir missing: exit $rc, $(cat "$scratch/err")"
      run "$program" --page "$scratch/missing" --listen 127.0.0.1:0
      [ $rc -eq 1 ] && [ "$(wc -l <"$scratch/err")" -eq 1 ] && grep -q "$scratch/missing" "$scratch/err" \
        || fail "$name --page missing: exit $rc, $(cat "$scratch/err")"
      ;;
    kalvor-swap)
      # The swap file of the game directory, from --dir (before or after the command) or
      # $KALVOR_DIR; the option wins.
      mkdir "$scratch/room"
      run "$program" --dir "$scratch/room" send SERVER ALL vin-the-room
      [ $rc -eq 0 ] && [ -s "$scratch/room/kalvor.swp" ] && [ ! -e "$scratch/kalvor.swp" ] \
        || fail "$name --dir: send wrote elsewhere: exit $rc, $(cat "$scratch/err")"
      run env KALVOR_DIR="$scratch/room" "$program" dump
      [ $rc -eq 0 ] && grep -q "in-the-room" "$scratch/out" \
        || fail "$name ignores \$KALVOR_DIR: exit $rc, $(cat "$scratch/out" "$scratch/err")"
      run env KALVOR_DIR="$scratch/missing" "$program" dump --dir="$scratch/room"
      [ $rc -eq 0 ] && grep -q "in-the-room" "$scratch/out" \
        || fail "$name: --dir does not win over \$KALVOR_DIR: $(cat "$scratch/err")"
      run "$program" --dir "$scratch/missing" dump
      [ $rc -eq 1 ] && [ "$(wc -l <"$scratch/err")" -eq 1 ] && grep -q "$scratch/missing" "$scratch/err" \
        || fail "$name --dir missing: exit $rc, $(cat "$scratch/err")"
      # A FILE to dump is named from where the tool starts, not from the game directory.
      mkdir "$scratch/other"
      run "$program" --dir "$scratch/other" dump room/kalvor.swp
      [ $rc -eq 0 ] && grep -q "in-the-room" "$scratch/out" \
        || fail "$name --dir DIR dump FILE: exit $rc, $(cat "$scratch/err")"
      rm -rf "$scratch/room" "$scratch/other"
      ;;
  esac
done
[ $# -gt 0 ] || fail "no programs given"
[ $failures -eq 0 ] && echo "every program answers its options" || exit 1
