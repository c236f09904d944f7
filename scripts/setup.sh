#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Quorrel Desktop needs.
# Safe to run again: when everything is present it changes nothing and skips `apt-get update`.
set -euo pipefail

packages=(
  # tool chain
  build-essential cmake ninja-build ccache lld pkg-config git ca-certificates
  # libraries
  nlohmann-json3-dev libboost-dev libcurl4-openssl-dev libssl-dev libre2-dev libicu-dev
  libimgui-dev libglfw3-dev libgl-dev libfreetype-dev librsvg2-dev libcairo2-dev
  libtesseract-dev libleptonica-dev tesseract-ocr-eng libfontconfig-dev
  libxcb1-dev libxcb-composite0-dev libxcb-ewmh-dev libx11-xcb-dev libpng-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils xdotool xclip openbox imagemagick feh curl openssl python3
  chromium obs-studio
  # installed fonts the window tests draw other scripts with: CJK, and symbols and emoji
  fonts-wqy-microhei fonts-symbola
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
