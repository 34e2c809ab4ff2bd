#!/usr/bin/env bash
# Sets everything up, builds, and runs the bundled default: our own BIOS boots the demo disc.
# Until the program's own start-up and window exist, the guest core driver runs it for 300 frames
# and writes the picture it shows to demo-frame300.png.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh
# Let clones in other folders share the compiler cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build -G Ninja
cmake --build build --parallel "$(nproc)" --target marrowline psxcore_boot demo_disc
build/marrowline "$@"
build/tests/boot/psxcore_boot --bios build/bios/OpenBIOS.BIN --disc build/demo/demo.cue \
    --frames 300 --dump-display demo-frame300.png
echo "run.sh: the demo's picture after 300 frames is in demo-frame300.png"
