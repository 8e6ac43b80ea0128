#!/usr/bin/env bash
# The game under a full room: the server in a terminal (tmux), BOTS players from kalvor-bot, and
# optionally one real player's program under Xvfb, for DEALS deals, in a scratch directory. Every
# program's CPU is sampled from /proc/PID/stat once a second; the swap file is followed as it
# grows and checked record by record at the end. Prints: which programs lived to the end and how
# they ended; whether every record is well formed; per deal the players the server kept, the
# records addressed to SERVER it handled (its replies) per deal and per second of answering time,
# and the records left waiting for it; kalvor-bot's per-deal lines; CPU of every program and in
# total; the time from a Send to the reader's poll that sees it (latency_probe). Exit code 0 when
# every program lived, every record is well formed and every deal was played.
#
#   bench/load.sh [--bots N] [--deals D] [--kalvor] [--bin DIR] [--wrong SHARE] [--seed N]
#                 [--no-chat] [--waves W] [--wave-gap SECONDS] [--cpus LIST] [--idle SECONDS]
#                 [--latency COUNT] [--keep]
#
#   --bots N          players from kalvor-bot (default 200)
#   --deals D         deals to play with them (default 4); a deal is about 62 s at most
#   --kalvor          also one real kalvor in a window on a private Xvfb display, logged in as
#                     "human" (xdotool) before the bots come; it answers every roll call
#   --bin DIR         where server, kalvor, kalvor-bot, kalvor-swap and latency_probe are
#                     (default build/bin)
#   --wrong SHARE     share of deals a bot answers wrong (default 0.2)
#   --seed N          kalvor-bot's seed (default 1)
#   --no-chat         the bots do not chat (default: they chat now and then)
#   --waves W         the bots come in W kalvor-bot processes (names w1b.., w2b..), one wave
#                     every --wave-gap seconds (default 62, about a deal); DEALS counts from the
#                     last wave (default 1: all BOTS at once)
#   --cpus LIST       CPUs the game's programs are pinned to with taskset, default 0,1 (the
#                     figures are those of a 2-core machine); "" for no pinning
#   --idle SECONDS    first measure the server alone, then the real player alone with it, for
#                     this long each (default 10; 0 skips)
#   --latency COUNT   records the latency probe sends during the run (default 40; 0: no probe)
#   --keep            keep the scratch directory (its path is printed)
#
# Needs tmux and python3; with --kalvor also Xvfb and xdotool. Runs for minutes: a benchmark,
# never a test. Run one 200-bot run at a time.
set -euo pipefail
exec python3 "$(cd "$(dirname "$0")" && pwd)/load.py" "$@"
