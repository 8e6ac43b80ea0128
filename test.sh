#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Sets up this machine, checks the house style, builds Kalvor and runs every test: once as
# built, once under AddressSanitizer and UndefinedBehaviorSanitizer; then each fuzz target for a
# short while.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh --tests
# The house style first: the C++ (.clang-format), the Python (.flake8), the scripts (shellcheck).
tools/check-style.sh
jobs=$(nproc)
# What the tests started ends with them (tests/harness/test_scope.py): the last look, at the end
# and also after a failure, lists any process, mount or network namespace a run left and fails.
leftovers() { python3 tests/harness/test_scope.py check build/test-run build-sanitize/test-run; }
after_failure() { [ "$1" = 0 ] || leftovers || true; }
trap 'after_failure $?' EXIT
# The end-to-end tests spend their time waiting on the game's clock, not on a core: run more of
# them at once than there are cores.
test_jobs=$(( jobs * 4 > 16 ? 16 : jobs * 4 ))

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVOR_TESTS=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$test_jobs"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKALVOR_SANITIZE=ON -DKALVOR_TESTS=ON >/dev/null
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$test_jobs"
# The fuzz targets, each for a short bounded time (longer runs: tests/fuzz/run.sh 600).
tests/fuzz/run.sh 15
leftovers
echo "All tests passed."
