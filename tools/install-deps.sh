#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Idempotent: asks apt only for what is missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-serialport-dev qt6-pdf-dev qt6-svg-dev libqt6opengl6-dev
  libxkbcommon-dev libsqlite3-dev libcurl4-openssl-dev libsodium-dev libmodbus-dev libudev-dev libxcb1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  socat xvfb xauth fonts-dejavu-core sqlite3 qt6-qpa-plugins
)
missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
