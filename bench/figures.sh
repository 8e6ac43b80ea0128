#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The game's figures on this machine, as one table: idle CPU and wake-ups of the server and of a
# player's program; Receive catching up through a large swap file next to a plain read; one poll
# of the server with 200 records waiting; the solver over every deal; the time from a Send to the
# reader that sees it; a full table of 200 bot players: how soon their answers are judged, and
# the total CPU.
#
#   bench/figures.sh [BUILD-DIR [SECONDS]]    (defaults: build, 30 s for each idle figure)
#
# Takes about ten minutes (the 200-bot run plays two deals). Needs the programs and benchmarks
# built (cmake --build build), tmux, Xvfb, xdotool and Python 3 (tools/install-deps.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/python_path.sh"
build=$(cd "${1:-$here/../build}" && pwd)
seconds=${2:-30}
bin=$build/bin
for p in server kalvor kalvor-bot kalvor-swap swap_bench arith_bench latency_probe poll_cost; do
  [ -x "$bin/$p" ] || { echo "figures: $bin/$p is missing: build first (cmake --build $build)" >&2; exit 1; }
done
log=$(mktemp -d)
trap 'rm -rf "$log"' EXIT
row() { printf '| %-44s | %-44s |\n' "$1" "$2"; }
note() { echo "figures: $*" >&2; }

note "server idle, ${seconds} s alone and ${seconds} s with 4 bots"
"$here/server_idle.py" "$bin/server" "$seconds" 4 >"$log/server" 2>&1
note "player's program idle, ${seconds} s"
"$here/client_idle.py" "$bin/kalvor" "$seconds" >"$log/client" 2>&1
note "Receive catch-up and plain read"
"$bin/swap_bench" --benchmark_format=csv >"$log/swap" 2>/dev/null
note "one poll of the server with 10, 50 and 200 records waiting"
"$here/poll_cost.py" --bin "$bin" --local-only >"$log/poll" 2>&1
note "the solver over every deal"
"$bin/arith_bench" --benchmark_filter=BM_SolveEveryDeal --benchmark_format=csv >"$log/arith" 2>/dev/null
note "200 bots logging in at once, for two deals, with the send-to-poll probe"
"$here/load.sh" --bots 200 --deals 2 --idle 0 --bin "$bin" >"$log/load" 2>&1 || true

csv() {  # csv FILE NAME COLUMN: a column of a benchmark's csv line
  awk -F, -v n="\"$2\"" -v c="$3" '$1 == n { print $c }' "$1"
}
fig() { sed -n "s/^figure $1 //p" "$log/load" | head -1; }  # a figure line of bench/load.sh
gbs() { awk -v b="$1" 'BEGIN { printf "%.2f GB/s", b / 1e9 }'; }
bob=$(csv "$log/swap" BM_ReceiveCatchUp/Bob 6)
like=$(csv "$log/swap" BM_ReceiveCatchUp/Player100 6)
plain=$(csv "$log/swap" BM_PlainRead/1048576 6)
share() { awk -v a="$1" -v b="$plain" 'BEGIN { printf "%.0f %%", 100 * a / b }'; }

echo "Kalvor's figures on $(hostname), $(nproc) CPUs seen, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo
row "figure" "value"
row "--------------------------------------------" "--------------------------------------------"
row "server dealing to nobody, CPU" "$(grep -m1 'dealing to nobody' "$log/server" | sed 's/.*CPU *//; s/ *over.*//')"
row "server with 4 bots, CPU" "$(grep -m1 'with 4 scripted' "$log/server" | sed 's/.*CPU *//; s/ *over.*//')"
row "server peak resident memory" "$(grep -m1 VmHWM "$log/server" | sed 's/.*) *//')"
row "player waiting for a deal, CPU" "$(sed -n 's/.*: \([0-9.]*\) % of one core.*, \([0-9.]*\) wake-ups a second.*/\1 % of one core, \2 wake-ups\/s/p' "$log/client" | head -1)"
row "player peak resident memory" "$(sed -n 's/.*peak resident memory \([0-9]* kB\).*/\1/p' "$log/client" | head -1)"
row "Receive catch-up, others' records" "$(gbs "$bob") ($(share "$bob") of a plain read)"
row "Receive catch-up, names like the reader's" "$(gbs "$like") ($(share "$like") of a plain read)"
row "plain sequential read, 1 MiB blocks" "$(gbs "$plain")"
row "solver over all 28,561 deals" "$(csv "$log/arith" BM_SolveEveryDeal 3 | awk '{ printf "%.1f ms", $1 }')"
row "Send to the poll that sees it, median" "$(fig send_to_poll_median_ms) ms (most $(fig send_to_poll_most_ms) ms)"
row "200 bots, server and probe: total CPU" "$(fig cpu_total_percent_of_one_core) % of one core"
row "one poll of 200 records, local disk" "$(sed -n 's/^ *200 records: poll median *\([0-9.]*\) ms.*/\1 ms/p' "$log/poll")"
row "200 bots: answers judged in their own deal" "$(fig answers_in_own_deal) of $(fig answers_judged)"
row "200 bots: answer sent to its verdict" "median $(fig answers_wait_median_s) s, most $(fig answers_wait_most_s) s"
row "200 bots: login sent to its verdict, most" "$(fig login_wait_most_s) s ($(fig logins_later_than_72_ticks) later than 72 ticks)"
case $(fig late_login) in
  y) latecomer='told "Server is full." (y)' ;;
  q) latecomer="let in (q)" ;;
  p) latecomer="told the name is used" ;;
  *) latecomer="" ;;
esac
row "200 bots: a 201st login" "$latecomer"
echo
echo "Full outputs: bench/server_idle.py, bench/client_idle.py, build/bin/swap_bench, bench/poll_cost.py, build/bin/arith_bench, bench/load.sh."
