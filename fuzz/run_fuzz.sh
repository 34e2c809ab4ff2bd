#!/usr/bin/env bash
# Runs one fuzz target for a few seconds over its seed corpus:
#   run_fuzz.sh TARGET SEEDS WORK SECONDS [libFuzzer flags...]
# SEEDS is one folder or several joined by ":" (those that do not exist are left out). New inputs
# go to WORK/new, never into the seeds, and the target's scratch folders to WORK/tmp.
# A crash, a hang (an input running past 10 s) or a sanitizer report fails the run and leaves its
# input and the log in WORK; a clean run removes WORK.
set -euo pipefail
target=$1 seed_path=$2 work=$3 seconds=$4
shift 4
seeds=()
IFS=: read -r -a folders <<<"$seed_path"
for folder in "${folders[@]}"; do
    [ -d "$folder" ] && seeds+=("$folder")
done
rm -rf "$work"
mkdir -p "$work/new" "$work/tmp"
status=0
TMPDIR="$work/tmp" "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$work/" "$@" "$work/new" "${seeds[@]}" \
    >"$work/log" 2>&1 || status=$?
# The start, the stats and the end of the log: any report is at the end.
grep -a -E '^(INFO: Seed|#[0-9]+[[:space:]]+(INITED|DONE)|stat::)' "$work/log" || true
if [ "$status" -ne 0 ]; then
    tail -n 80 "$work/log"
    echo "fuzz: $(basename "$target") failed (status $status); input and log in $work"
    exit "$status"
fi
rm -rf "$work"
