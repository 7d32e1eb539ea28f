#!/usr/bin/env bash
# Installs every Debian package the scanner, its tests and its benchmarks need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

PACKAGES=(
  build-essential g++ cmake ninja-build pkg-config git curl ca-certificates
  libboost-all-dev
  libsqlite3-dev sqlite3
  libsoci-dev
  libcurl4-openssl-dev
  libxml2-dev
  libssl-dev openssl
  libpython3-dev libpython3.11-dev python3 python3.11 python3-mutagen
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev ffmpeg
  libfreeimage-dev
  rapidjson-dev
  liburiparser-dev
  libjemalloc-dev
  libgtest-dev libgmock-dev googletest
  libbenchmark-dev
  gettext tzdata
  libimage-exiftool-perl
  libjpeg-turbo-progs
  time
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
