#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Holds the tree to its house style: the C++ to .clang-format, the Python to .flake8, the shell
# scripts to shellcheck. Prints each departure and exits 1 if there is any; changes nothing
# (clang-format -i on the files it names mends the C++).
#   tools/check-style.sh
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2
status=0
for tool in clang-format flake8 shellcheck; do
    if ! command -v "$tool" >/dev/null; then
        echo "check-style.sh: $tool is not installed (tools/install-deps.sh --tests installs it)" >&2
        exit 2
    fi
done
mapfile -t cpp < <(git ls-files '*.cpp' '*.h')
mapfile -t python < <(git ls-files '*.py')
mapfile -t scripts < <(git ls-files '*.sh' .ci/run play.sh test.sh | sort -u)
clang-format --dry-run --Werror "${cpp[@]}" || status=1
flake8 "${python[@]}" || status=1
shellcheck "${scripts[@]}" || status=1
[ "$status" = 0 ] && echo "check-style.sh: the tree keeps its house style"
exit "$status"
