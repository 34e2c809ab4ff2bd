#!/usr/bin/env bash
# Sets everything up, builds, and runs every test through CTest; then builds the tests marked
# SANITIZE with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan and runs them; then
# builds the fuzz targets with clang in build-fuzz and runs each for a few seconds.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh
# Let clones in other folders share the compiler cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build -G Ninja -DFENWARP_WERROR=ON
cmake --build build --parallel "$(nproc)"
status=0
# Tests that start X servers take ours (a free display chosen by the server), a few at a time.
export PATH="$PWD/tests/support/bin:$PATH"
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 600 \
    --resource-spec-file "$PWD/tests/resources.json" || status=$?

# Each sanitized binary runs whole and must finish within a minute.
cmake -S . -B build-asan -G Ninja -DFENWARP_WERROR=ON -DFENWARP_SANITIZE=ON
cmake --build build-asan --parallel "$(nproc)" --target fenwarp_sanitized_tests
ctest --test-dir build-asan -L sanitize --no-tests=error --output-on-failure \
    --parallel "$(nproc)" --timeout 60 || status=$?

# Each fuzz target runs 5 s over its seed corpus (fuzz/README.md), all at once.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DFENWARP_FUZZ=ON
cmake --build build-fuzz --parallel "$(nproc)"
ctest --test-dir build-fuzz -L fuzz --no-tests=error --output-on-failure \
    --parallel "$(nproc)" --timeout 180 || status=$?
exit "$status"
