#!/usr/bin/env bash
# Sets everything up, builds the program with its bundled default (our own BIOS and the demo
# disc, beside it in build/) and starts it with this script's arguments. Without a display
# (neither DISPLAY nor WAYLAND_DISPLAY set) it runs headless. Close the window or press Ctrl+C
# to stop it.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh
# Let clones in other folders share the compiler cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build -G Ninja
cmake --build build --parallel "$(nproc)" --target marrowline overlay_toolchain
args=("$@")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    args+=(--headless)
fi
exec build/marrowline "${args[@]}"
