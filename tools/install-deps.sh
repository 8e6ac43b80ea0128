#!/usr/bin/env bash
# Installs, from Debian's packages, whatever this machine lacks to build, test and play Kalvor.
set -euo pipefail

packages=(
  g++ make cmake pkg-config git            # the build
  libncurses-dev libsdl2-dev console-data  # the server's terminal, the player's window, the font
  libgtest-dev libgmock-dev libbenchmark-dev
  tmux xvfb xauth xdotool imagemagick python3 procps   # end-to-end tests in a terminal and a window
  clang libclang-rt-14-dev                 # the fuzz targets (libFuzzer)
  dpkg-dev file                            # the Debian package and its dependency list
  openssh-server openssh-client sshfs      # the game on a network file system (sshfs over loopback)
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
