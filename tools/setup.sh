#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the guest toolchain need.
# Quick when everything is already there: dpkg is asked first, apt only for what is missing.
set -euo pipefail

PACKAGES=(
    # build
    cmake ninja-build ccache g++ python3 pkg-config
    # the overlay toolchain's "tcc" tier
    tcc
    # libraries
    libsdl2-dev libimgui-dev libtoml11-dev libfmt-dev zlib1g-dev liblzma-dev libflac-dev
    libzstd-dev libstb-dev libwebp-dev libxxhash-dev nlohmann-json3-dev libgl-dev libegl-dev
    # the fuzz build (build-fuzz): clang with libFuzzer and the sanitizer runtimes
    clang libclang-rt-14-dev
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev libgl1-mesa-dri xvfb xauth xdotool
    x11-utils imagemagick
    # guest toolchain and fixture makers
    gcc-mipsel-linux-gnu binutils-mipsel-linux-gnu genisoimage mame-tools sox xdelta3
    # file pickers
    zenity
    # the launcher's fonts: the body text (Lato) and symbols (Noto Sans Symbols 2) that the
    # build places beside the program, Latin when they are missing, and Japanese
    fonts-lato fonts-noto-core fonts-dejavu-core fonts-noto-cjk
)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq "${missing[@]}"
