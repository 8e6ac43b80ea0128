#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the fuzz targets with clang and libFuzzer (AddressSanitizer and UndefinedBehaviorSanitizer
# on) in build-fuzz/, then runs each for SECONDS (default 20) on a scratch copy of its seeds, so
# that the seeds in git stay as they are.
#   tests/fuzz/run.sh [SECONDS] [TARGET...]
# Exits non-zero when a target crashes; the crashing input, the log and the inputs that ran
# before it (sequence/, in order: input_history.h) are kept in the scratch directory it names,
# with the command that replays them. Every target runs even after an earlier one has failed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-20}
[ $# -gt 0 ] && shift
build=${KALVOR_FUZZ_BUILD:-$root/build-fuzz}

for tool in clang clang++; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (Debian package clang)" >&2; exit 2; }
done
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe/p.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" 2>"$probe/err"; then
  cat "$probe/err" >&2
  echo "run.sh: clang cannot link -fsanitize=fuzzer (Debian package libclang-rt-14-dev or the one of your clang)" >&2
  exit 2
fi

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKALVOR_SANITIZE=ON -DKALVOR_FUZZ=ON \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < <(grep -v '^$' "$build/fuzz_targets.txt")
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" >/dev/null

# The inputs that ran up to the failure, one file each, and whether the last alone and the
# sequence in order fail again (every input should start afresh: then both do).
replay_sequence() {
  local t=$1 scratch=$2 count inputs last
  [ -f "$scratch/history" ] || return 0
  count=$(python3 "$here/unpack_history.py" "$scratch/history" "$scratch/sequence") || return 0
  inputs=("$scratch"/sequence/*)
  last=${inputs[${#inputs[@]}-1]}
  echo "$t: the $count inputs that ran last, in order: $scratch/sequence/; replay them with" >&2
  echo "  $build/bin/$t $scratch/sequence/*" >&2
  local -A runs=([alone]="the last input alone" [sequence]="the whole sequence")
  for what in alone sequence; do
    local run=("$last")
    [ "$what" = sequence ] && run=("${inputs[@]}")
    if timeout 300 "$build/bin/$t" -timeout=10 "${run[@]}" >"$scratch/replay-$what.log" 2>&1; then
      echo "$t: replayed, ${runs[$what]} passes" >&2
    else
      echo "$t: replayed, ${runs[$what]} fails again" >&2
    fi
  done
}

failed=0
mkdir -p "$build/runs"
for t in "${targets[@]}"; do
  scratch=$(mktemp -d "$build/runs/$t.XXXXXX")
  mkdir "$scratch/corpus"
  [ -d "$here/seeds/$t" ] && cp -r "$here/seeds/$t/." "$scratch/corpus/"
  dict=()
  [ -f "$here/$t.dict" ] && dict=(-dict="$here/$t.dict")
  if KALVOR_FUZZ_HISTORY="$scratch/history" "$build/bin/$t" -max_total_time="$seconds" \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$scratch/" "${dict[@]}" "$scratch/corpus" >"$scratch/log" 2>&1; then
    echo "$t: ${seconds} s, $(grep -o 'stat::number_of_executed_units: [0-9]*' "$scratch/log" | grep -o '[0-9]*$') runs, nothing found"
    rm -rf "$scratch/corpus" "$scratch/history"
  else
    failed=1
    echo "$t: FAILED; log and input in $scratch" >&2
    grep -E 'ERROR|SUMMARY|Test unit written|runtime error|Receive|Js ' "$scratch/log" | head -20 >&2 || true
    replay_sequence "$t" "$scratch"
  fi
done
exit $failed
