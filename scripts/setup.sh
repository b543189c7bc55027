#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with.
# Idempotent: does nothing (and stays quiet) when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang-format clang-tidy
  libforms-dev libformsgl-dev
  libgl-dev libglu1-mesa-dev libx11-dev
  libturbojpeg0-dev libjpeg62-turbo-dev libpng-dev libdeflate-dev
  clang libclang-rt-dev
  libgtest-dev libbenchmark-dev
  xvfb xdotool xclip x11-apps x11-utils imagemagick xterm xautomation
  xfonts-base xfonts-75dpi xfonts-100dpi
  libgl1-mesa-dri
  libplplot-dev plplot-driver-cairo
  python3-numpy python3-pil python3-pytest python3-mypy
  pybind11-dev python3-pybind11 python3-dask python3-distributed python3-pandas
  mandoc desktop-file-utils lintian
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
