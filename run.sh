#!/usr/bin/env bash
# Sets everything up, builds the program with its bundled default (our own BIOS and the demo
# disc, beside it in build/) and starts it with this script's arguments: with a display it opens
# the launcher; close the window or press Ctrl+C to stop it.
#
# Without a display (neither DISPLAY nor WAYLAND_DISPLAY set) and without arguments it runs the
# bundled default for 600 frames as fast as it can, writes the last picture into build/ and says
# where it is and how fast it ran. With arguments and no display the program runs headless.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh
# Let clones in other folders share the compiler cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build -G Ninja
headless=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    headless=1
fi
if [ "$headless" = 1 ] && [ "$#" = 0 ]; then
    frames=600
    picture="$PWD/build/headless-demo.png"
    cmake --build build --parallel "$(nproc)" --target marrowline psxcore_boot
    rm -f "$picture"
    start=$(date +%s%N)
    build/tests/boot/psxcore_boot --bios build/bios/OpenBIOS.BIN --disc build/demo/demo.cue \
        --frames "$frames" --dump-display "$picture" >/dev/null
    end=$(date +%s%N)
    if [ ! -s "$picture" ]; then
        echo "run.sh: the headless run wrote no picture ($picture)" >&2
        exit 1
    fi
    ms=$(((end - start) / 1000000))
    [ "$ms" -gt 0 ] || ms=1
    echo "No display: ran the bundled demo for $frames frames in $((ms / 1000)).$(printf '%03d' $((ms % 1000))) s ($((frames * 1000 / ms)) frames/s, unpaced)."
    echo "Last picture: $picture"
    echo "With a display, ./run.sh opens the launcher."
    exit 0
fi
cmake --build build --parallel "$(nproc)" --target marrowline overlay_toolchain
args=("$@")
if [ "$headless" = 1 ]; then
    args+=(--headless)
fi
exec build/marrowline "${args[@]}"
