# SPDX-License-Identifier: GPL-2.0-or-later
# shellcheck shell=bash
# The Python path of the benchmark scripts and of the tests: the project's Python packages
# (kalvor_swap and kalvor_report in tools/report) and the tests' shared modules. For a benchmark
# run by hand, from bash:   . bench/python_path.sh   (bench/load.sh and figures.sh do it)
# tests/CMakeLists.txt reads the list below for every test that runs Python.
kalvor_python_dirs="tools/report tests/harness tests/system tests/web bench"
kalvor_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
for kalvor_dir in $kalvor_python_dirs; do
  PYTHONPATH="${PYTHONPATH:+$PYTHONPATH:}$kalvor_top/$kalvor_dir"
done
export PYTHONPATH
unset kalvor_python_dirs kalvor_top kalvor_dir
