#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  clang libclang-rt-14-dev
  libsndfile1-dev libresample1-dev libpugixml-dev
  libasound2-dev libglib2.0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  sox asterisk-core-sounds-en-wav asterisk-core-sounds-es-wav
  asterisk-prompt-fr-armelle asterisk-prompt-es-co locales
  libxml2-utils
  libcli11-dev nlohmann-json3-dev
  libeigen3-dev
  libsqlite3-dev libssl-dev libpq-dev postgresql
  pybind11-dev python3-dev python3-numpy python3-pytest
  qt6-base-dev xvfb xauth cmark-gfm fonts-dejavu-core fonts-dejavu-extra
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
