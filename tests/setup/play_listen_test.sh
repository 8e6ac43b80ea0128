#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# play_listen_test.sh SOURCE-DIR: ./play.sh --listen ADDR:PORT hands ADDR:PORT to kalvor-web and
# lists, of the addresses kalvor-web prints, only those another machine can open (no localhost,
# 127.x or [::1]); the board for the projector is the first of them with /board, written in a
# folder of this user's alone. Light: nothing is installed or built; stand-ins for cmake,
# dpkg-query and the programs record what they were given.
set -euo pipefail
src=$(cd "$1" && pwd)
. "$src/tests/support/shell_session.sh"
require_tools tmux

fakebin=$scratch/fakebin build=$scratch/build
mkdir -p "$fakebin" "$build/bin"
printf '#!/bin/sh\nexit 0\n' >"$fakebin/cmake"
printf '#!/bin/sh\nprintf "install ok installed"\n' >"$fakebin/dpkg-query"
# kalvor-web as it prints its addresses, loopback ones among them; it runs until play.sh ends it.
cat >"$build/bin/kalvor-web" <<EOF
#!/bin/sh
echo "\$*" >"$scratch/web.args"
echo \$\$ >"$scratch/web.pid"
for a in localhost 127.0.0.1 127.1.2.3 '[::1]' 192.168.1.31 '[fd00::7]'; do
  echo "kalvor-web: players open http://\$a:8030/"
done
exec sleep 600
EOF
cat >"$build/bin/kalvor-report" <<EOF
#!/bin/sh
echo "\$*" >"$scratch/report.args"
echo \$\$ >"$scratch/report.pid"
exec sleep 600
EOF
printf '#!/bin/sh\necho "the server ran"\n' >"$build/bin/server"
chmod +x "$fakebin"/* "$build/bin"/*

tmux -S "$socket" -f /dev/null new-session -d -x 200 -y 30 \
  "env -u DISPLAY -u WAYLAND_DISPLAY PATH=$fakebin:$PATH KALVOR_BUILD=$build TERM=xterm \
   $src/play.sh --listen 0.0.0.0:8030 $scratch/game; echo \$? >$scratch/exit; sleep 600"
wait_until 30 "the addresses and the question to start" screen_has "Press Enter to start"
grep -qx -- "--dir $scratch/game --listen 0.0.0.0:8030 --board .*/board.html" "$scratch/web.args" \
  || fail "kalvor-web was started with: $(cat "$scratch/web.args")"
board=$(sed 's/.*--board //' "$scratch/web.args")
[ "$(stat -c %a "$(dirname "$board")")" = 700 ] || fail "the board's folder is open to others: $(stat -c %A "$(dirname "$board")")"
screen_has "http://192.168.1.31:8030/" && screen_has "http://[fd00::7]:8030/" \
  || fail "play.sh does not list the addresses other machines can open"
for loop in localhost 127.0.0.1 127.1.2.3 '[::1]'; do
  ! screen_has "http://$loop:" || fail "play.sh lists the loopback address $loop"
done
screen_has "The board for the projector: http://192.168.1.31:8030/board" \
  || fail "play.sh does not show the board's address"
wait_until 10 "kalvor-report --follow --board" test -s "$scratch/report.args"
grep -qx -- "--follow --board $board --join http://192.168.1.31:8030/ --dir $scratch/game" \
  "$scratch/report.args" || fail "kalvor-report was started with: $(cat "$scratch/report.args")"
tmux -S "$socket" send-keys Enter
wait_until 15 "play.sh to end after the server" test -s "$scratch/exit"
[ "$(cat "$scratch/exit")" = 0 ] || fail "play.sh ended with $(cat "$scratch/exit")"
screen_has "the server ran" || fail "play.sh did not start the server"
for program in web report; do
  ! kill -0 "$(cat "$scratch/$program.pid")" 2>/dev/null || fail "play.sh left its $program program running"
done
echo "play.sh --listen hands the address on and lists only those another machine can open"
