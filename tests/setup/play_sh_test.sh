#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# play_sh_test.sh SOURCE-DIR: ./play.sh DIR makes DIR, starts the server in the terminal and, once
# it deals, the player's window; when the server has ended it waits for a window still open and
# then shows what the player's program said; the watcher for the window ends with the server, so
# a later server's deal opens no window. Without a terminal, and without root or sudo where
# packages are missing, it says what to do before it installs or builds anything.
set -euo pipefail
src=$(cd "$1" && pwd)
. "$src/tests/support/shell_session.sh"
require_tools tmux Xvfb xdotool

# No terminal: play.sh ends at once, its directory not made, nothing installed or built.
early=$scratch/room/early
if KALVOR_BUILD=$scratch/build timeout 20 "$src/play.sh" "$early" </dev/null >"$scratch/no-tty" 2>&1
then
  fail "play.sh without a terminal ended with 0: $(cat "$scratch/no-tty")"
fi
grep -q "runs in this terminal" "$scratch/no-tty" || fail "play.sh without a terminal: $(cat "$scratch/no-tty")"
[ ! -e "$early" ] && [ ! -e "$scratch/build" ] || fail "play.sh without a terminal made its directory or a build"

# Not root, no sudo, packages missing: what to do instead, and apt-get is never called. The
# machine's own commands are hidden behind a PATH of a few: id says "not root", dpkg-query
# "nothing installed", and there is no sudo.
fakebin=$scratch/fakebin
mkdir "$fakebin"
for tool in bash dirname mkdir sed grep cat; do ln -s "$(command -v "$tool")" "$fakebin/$tool"; done
printf '#!/bin/sh\ncase "$1" in -u) echo 1000 ;; -un) echo pupil ;; *) exec /usr/bin/id "$@" ;; esac\n' >"$fakebin/id"
printf '#!/bin/sh\nexit 1\n' >"$fakebin/dpkg-query"
printf '#!/bin/sh\necho "$*" >>"%s"\nexit 1\n' "$scratch/apt-get.calls" >"$fakebin/apt-get"
chmod +x "$fakebin/id" "$fakebin/dpkg-query" "$fakebin/apt-get"
tmux -S "$socket" -f /dev/null new-session -d -x 300 -y 30 \
  "env PATH=$fakebin KALVOR_BUILD=$scratch/build TERM=xterm $src/play.sh $early; echo \$? >$scratch/exit; sleep 600"
wait_until 30 "play.sh to end without sudo" test -s "$scratch/exit"
[ "$(cat "$scratch/exit")" = 1 ] || fail "play.sh without sudo ended with $(cat "$scratch/exit")"
screen_has "there is no sudo here" && screen_has "again as root" && screen_has "install sudo" \
  || fail "play.sh without sudo does not say what to do"
! screen_has "command not found" || fail "play.sh without sudo ran into a missing command"
[ ! -e "$scratch/apt-get.calls" ] || fail "play.sh without sudo called apt-get $(cat "$scratch/apt-get.calls")"
[ ! -e "$scratch/build" ] || fail "play.sh without sudo went on to build"
tmux -S "$socket" kill-server
rm -f "$scratch/exit"
xvfb=
at_exit '[ -z "$xvfb" ] || kill "$xvfb"'

exec 3>"$scratch/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
wait_until 20 "Xvfb" test -s "$scratch/display"
display=:$(cat "$scratch/display")
window() { DISPLAY=$display xdotool search --name '^Kalvor$' 2>/dev/null | head -n 1; }
has_window() { [ -n "$(window)" ]; }

# play.sh in a terminal; the disk audio driver makes the player's program say a line on stderr.
game=$scratch/room/game
play() {
  tmux -S "$socket" -f /dev/null new-session -d -x 80 -y 30 \
    "env DISPLAY=$display SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$scratch/speaker.raw \
     KALVOR_BUILD=$scratch/build TERM=xterm $src/play.sh $game; echo \$? >$scratch/exit; sleep 600"
}
rm -f "$scratch/exit"
play
wait_until 300 "the server's question" screen_has "NoAnswer(Y/N)"
[ -d "$game" ] || fail "play.sh did not make the game directory"
tmux -S "$socket" send-keys n
wait_until 30 "the player's window after the first deal" has_window
tmux -S "$socket" send-keys M-x
wait_until 15 "word that the window is still open" screen_has "the player's window is still open"
[ ! -e "$scratch/exit" ] || fail "play.sh ended while the player's window was open"
DISPLAY=$display xdotool windowfocus --sync "$(window)" key Escape
wait_until 15 "play.sh to end" test -s "$scratch/exit"
[ "$(cat "$scratch/exit")" = 0 ] || fail "play.sh ended with $(cat "$scratch/exit")"
screen_has "The player's program said:" || fail "play.sh does not show what the player's program said"
screen_has "disk i/o audio driver" || fail "the player's message is missing"
tmux -S "$socket" kill-server

# Esc at the server's question: play.sh ends, and a deal that comes later opens no window.
rm -f "$scratch/exit"
play
wait_until 60 "the server's question again" screen_has "NoAnswer(Y/N)"
tmux -S "$socket" send-keys Escape
wait_until 15 "play.sh to end after Esc" test -s "$scratch/exit"
PYTHONPATH="$src/tools/report" python3 -m kalvor_swap deal "$game/kalvor.swp" 1 2 3 4 \
  --players 1 --seconds 63
sleep 3
! has_window || fail "a deal after play.sh ended opened a window"
echo "play.sh makes its directory, waits for its window and shows the player's messages"
