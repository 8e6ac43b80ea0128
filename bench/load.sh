#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The game under a full room: the server in a terminal (tmux), BOTS players from kalvor-bot, and
# optionally one real player's program under Xvfb, for DEALS deals, in a scratch directory. Every
# program's CPU is sampled from /proc/PID/stat once a second; the swap file is followed as it
# grows and checked record by record at the end. Prints: which programs lived to the end and how
# they ended; whether every record is well formed; per deal the players the server kept, the
# records addressed to SERVER it handled (its replies) per deal and per second of answering time,
# and the records left waiting for it; the wait from a login's, roll-call answer's and answer's
# send to its reply, and those judged in a later deal than they were sent in; the players kept at
# every deal start once all were in; with 200 bots, what a 201st login is told; kalvor-bot's
# per-deal lines; CPU of every program and in total, wake-ups a second of the idle programs; the
# time from a Send to the reader's poll that sees it (latency_probe). Exit code 0 when every
# program lived, every record is well formed and every deal was played (and, with --expect-all,
# every player kept pace).
#
#   bench/load.sh [--bots N] [--deals D] [--kalvor] [--bin DIR] [--wrong SHARE] [--seed N]
#                 [--no-chat] [--waves W] [--wave-gap SECONDS] [--cpus LIST] [--idle SECONDS]
#                 [--latency COUNT] [--think SECONDS] [--sshfs] [--per-process N]
#                 [--server-dir DIR --player-dir DIR... --watch FILE] [--expect-all] [--keep]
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
#   --think SECONDS   the bots answer within this long of a deal (kalvor-bot --think): deals end
#                     sooner (default: any time before the answer line closes)
#   --sshfs           the game on sshfs over loopback, mounted as the system tests mount it: the
#                     server on one mount of the scratch directory, the players on another
#   --per-process N   at most N players in one kalvor-bot process; a wave comes in as many
#                     processes as that takes (default: a wave in one process, 20 on a network
#                     mount, so that a bot running behind on a slow mount does not measure itself)
#   --server-dir DIR, --player-dir DIR, --watch FILE
#                     a room made by the caller (bench/net_room.py, a classroom's network in
#                     namespaces): the server in DIR, the bot processes in the player
#                     directories in turn, the swap file followed at FILE (the host's disk)
#   --expect-all      fail unless every deal once all are in keeps every player, every login is
#                     answered within 72 ticks, every roll-call answer and answer is judged in
#                     its own deal and nobody is told "r"
#   --keep            keep the scratch directory (its path is printed)
#
# Needs tmux and python3; with --kalvor also Xvfb and xdotool; with --sshfs also sshd, sshfs and
# FUSE. Runs for minutes: a benchmark (the test command runs two short forms of it). Run one
# 200-bot run at a time.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/python_path.sh"
exec python3 "$here/load.py" "$@"
