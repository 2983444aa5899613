#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those not yet installed,
# running 'apt-get update' once when something is missing.
set -eu
# --native: only what the Linux programs need (the main job).
packages=(cmake g++ ninja-build ccache pkg-config python3 libgtest-dev libbenchmark-dev zlib1g-dev libssl-dev
          util-linux file musl-tools)
if [ "${1:-}" != --native ]; then
  packages+=(g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine64 xvfb clang libclang-rt-14-dev
             xz-utils gzip zip unzip zstd makeself time  # makeself, zstd, unzip: bench/sfx.sh;
                                                         # GNU time: bench/pack.sh
             fonts-wine fonts-wqy-microhei imagemagick locales)  # GUI tests under Wine: fonts
                                                                 # (also CJK), screenshots, code pages
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
