#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Tessavon needs.
# Idempotent: when everything is present it prints nothing and returns at once.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config
  # back end libraries
  libsqlite3-dev nlohmann-json3-dev libicu-dev zlib1g-dev libbz2-dev liblzma-dev libzstd-dev
  libshp-dev libexpat1-dev libgeographiclib-dev libcpp-httplib-dev libcurl4-openssl-dev
  libsodium-dev libqrencode-dev
  # window
  libgtk-3-dev libwebkit2gtk-4.1-dev fonts-noto-color-emoji
  # tests (python3 also writes the shape benchmark's archives)
  libgtest-dev libgmock-dev python3 sqlite3 poppler-utils qpdf minisign 7zip zip unzip zstd xz-utils
  zbar-tools librsvg2-bin curl chromium xvfb xauth xdotool imagemagick webkit2gtk-driver
  # the layout check (scripts/check-layout.sh)
  git clang-format-14
  # fuzzing (scripts/fuzz.sh)
  clang-14 libfuzzer-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
