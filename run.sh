#!/usr/bin/env bash
# Sets everything up, builds, and starts the program on its bundled default.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh
# Let clones in other folders share the compiler cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build -G Ninja
cmake --build build --parallel "$(nproc)" --target marrowline
exec build/marrowline "$@"
