#!/usr/bin/env bash
# Runs a fuzz target once on each of its seeds and fails when none gets past the target's first
# check (fuzz::gate_passed): seeds that a format, hash or version change turned away leave the
# target blind, fuzzing nothing but that check.
#   check_seeds.sh TARGET SEEDS...
# SEEDS are folders; regression inputs (crash-*) are not seeds and are skipped.
set -euo pipefail
target=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 seen=0
for folder in "$@"; do
    for seed in "$folder"/*; do
        [ -f "$seed" ] || continue
        case $(basename "$seed") in crash-*) continue ;; esac
        seen=$((seen + 1))
        rm -f "$work/gate"
        if ! FENWARP_FUZZ_GATE_OUT="$work/gate" TMPDIR="$work" "$target" -runs=1 "$seed" \
            >"$work/log" 2>&1; then
            tail -n 40 "$work/log"
            echo "fuzz: $(basename "$target") failed on its seed $seed"
            exit 1
        fi
        if [ -e "$work/gate" ]; then
            passed=$((passed + 1))
            echo "past the first check: $seed"
        else
            echo "stopped at the first check: $seed"
        fi
    done
done
if [ "$passed" -eq 0 ]; then
    echo "fuzz: none of the $seen seeds of $(basename "$target") gets past its first check"
    exit 1
fi
