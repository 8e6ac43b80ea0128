#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs, from Debian's packages, what this machine lacks to build and play Kalvor; with
# --tests, also what the tests, the benchmarks and the package need.
#   tools/install-deps.sh [--tests]
# An entry "a|b" takes the first of its names that is installed or that apt can install, so
# that the same list works on Debian releases that name a package differently.
set -euo pipefail

# Building and playing: what ./play.sh needs.
build_packages=(
  g++ make cmake pkg-config   # the build
  python3                     # the font step of the build
  console-data                # the PC font, read at build time
  libncurses-dev              # the server's terminal
  libsdl2-dev                 # the player's window and sound
  libboost-dev                # the browsers' gateway, kalvor-web (Boost.Beast)
)

# The player's program as a web page: what ./play.sh --web needs beyond the build.
web_packages=(
  emscripten                  # the page: the player's game code compiled to WebAssembly
)

# The tests, the benchmarks and the package: what ./test.sh needs beyond the build.
test_packages=(
  git
  clang-format flake8 shellcheck   # the house style of the C++, the Python and the scripts
  libgtest-dev libgmock-dev   # unit tests
  zlib1g-dev                  # the golden images (PNG)
  libbenchmark-dev            # benchmarks
  tmux procps                 # the server in a real terminal
  xvfb xauth xdotool imagemagick   # the player's program in a real window
  openbox                     # a window manager, for the window's full-screen test
  clang                       # the fuzz targets
  "libclang-rt-dev|libclang-rt-CLANG-dev"   # libFuzzer, of the clang above
  dpkg-dev file               # the package's dependency list
  build-essential debhelper lintian appstream   # the Debian package, built and checked
  openssh-server openssh-client sshfs   # the game on a network file system (sshfs over loopback)
  glusterfs-server glusterfs-client     # the game on GlusterFS (a replica-3 volume on this machine)
  vde2 iproute2 util-linux    # a delayed network of namespaces (bench/net_room.py, tests/system)
  python3-matplotlib chromium # kalvor-report's charts, and its page in a real browser
  libreoffice-calc-nogui      # the report's CSV files opened as a spreadsheet opens them
  zbar-tools                  # the board's QR code read back (zbarimg)
  python3-qrcode              # the board's QR code of the address to join
)

case ${1:-} in
  ""|--web|--tests) ;;
  *) echo "usage: tools/install-deps.sh [--web | --tests]" >&2; exit 2 ;;
esac
wanted=("${build_packages[@]}")
[ "${1:-}" = "--web" ] && wanted+=("${web_packages[@]}")
[ "${1:-}" = "--tests" ] && wanted+=("${web_packages[@]}" "${test_packages[@]}")

# (Output is read whole before it is matched: with pipefail, `grep -q` that stops reading early
# would fail the pipe.)
installed() {
  [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}

# The major version of the clang that the package "clang" brings (libFuzzer must match it).
clang_version() {
  local depends
  depends=$(apt-cache depends clang 2>/dev/null || true)
  sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' <<<"$depends" | sed -n 1p
}

# The first name of an entry that apt can install; empty when none.
installable() {
  local name policy
  for name in ${1//|/ }; do
    name=${name//CLANG/$(clang_version)}
    policy=$(apt-cache policy "$name" 2>/dev/null || true)
    if grep -q 'Candidate: [^(]' <<<"$policy"; then
      echo "$name"
      return
    fi
  done
}

satisfied() {
  local name
  for name in ${1//|/ }; do
    name=${name//CLANG/$(clang_version)}
    installed "$name" && return 0
  done
  return 1
}

missing=()
for entry in "${wanted[@]}"; do
  satisfied "$entry" || missing+=("$entry")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    shown=()
    for entry in "${missing[@]}"; do shown+=("${entry//|/ or }"); done
    echo "install-deps.sh: missing Debian packages: ${shown[*]}." >&2
    echo "Installing them needs root, and there is no sudo here: run the same command again as" \
         "root (su - gives a root shell), or install sudo as root (apt-get install sudo) and" \
         "add yourself to its group (adduser $(id -un) sudo, then log in again)." >&2
    exit 1
  fi
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
names=()
for entry in "${missing[@]}"; do
  name=$(installable "$entry")
  [ -n "$name" ] || { echo "install-deps.sh: no Debian package for $entry here" >&2; exit 1; }
  names+=("$name")
done
echo "Installing: ${names[*]}"
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${names[@]}"
