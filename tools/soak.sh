#!/usr/bin/env bash
# Long-session soak: plays the bundled demo for N minutes (default 60) in two sessions side by side,
# one headless and one in a window on a virtual X display (xvfb-run), samples each session's
# resident set and CPU use every 10 s and prints one table row per sample; then it lists the files
# each session wrote beside the program and in its working folder, by name (the heartbeat the
# watchdog replaces ten times a second is one file). No figure is judged: the exit status is 1
# only when a session does not start or ends before its time.
#
#   tools/soak.sh [--minutes N] [--build DIR]
#
# CPU is the share of one core over the last 10 s (200 means two cores busy).
set -euo pipefail

usage() {
    echo "usage: tools/soak.sh [--minutes N] [--build DIR]" >&2
    exit 2
}

readonly SAMPLE_S=10
readonly START_LIMIT_S=60 # the windowed session's process must exist by then
readonly STOP_LIMIT_S=30  # SIGTERM, then SIGKILL after this long
readonly SCREEN="1280x1024x24"
readonly MODES=(headless windowed)

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
minutes=60
while [ $# -gt 0 ]; do
    case "$1" in
    --minutes) [ $# -ge 2 ] || usage; minutes=$2; shift 2 ;;
    --build) [ $# -ge 2 ] || usage; build=$2; shift 2 ;;
    *) usage ;;
    esac
done
case "$minutes" in '' | *[!0-9]*) usage ;; esac
[ "$minutes" -ge 1 ] || usage

# The program's folder as it ships: the program, the bundled BIOS, the demo disc and its files.
readonly SHIPPED=(marrowline bios/OpenBIOS.BIN demo/SLUS_000.01 demo/demo.cue demo/demo.bin
    demo/demo.seeds game.toml licenses/fenwarp-LICENSE assets/fenwarp.png)
for f in "${SHIPPED[@]}"; do
    [ -e "$build/$f" ] || { echo "soak: missing $build/$f (build the project first)" >&2; exit 1; }
done
command -v xvfb-run >/dev/null || { echo "soak: xvfb-run is needed" >&2; exit 1; }

work=$(mktemp -d)
declare -A pid
cleanup() {
    local m
    for m in "${MODES[@]}"; do
        if [ -n "${pid[$m]:-}" ]; then kill -KILL "${pid[$m]}" 2>/dev/null || true; fi
    done
    rm -rf "$work"
}
trap cleanup EXIT

now() { date +%s.%N; }

# layout MODE: the session's program folder and working folder.
layout() {
    local dir=$work/$1 f
    for f in "${SHIPPED[@]}"; do
        mkdir -p "$dir/program/$(dirname "$f")"
        ln "$build/$f" "$dir/program/$f" 2>/dev/null || cp -p "$build/$f" "$dir/program/$f"
    done
    mkdir -p "$dir/cwd"
    touch "$dir/start"
}

# start MODE: starts the session and sets pid[MODE] to the program's own process.
start() {
    local m=$1 dir=$work/$1
    local -a run=(env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy)
    local name
    for name in $(compgen -e); do
        case "$name" in PSX_*) run+=(-u "$name") ;; esac
    done
    if [ "$m" = headless ]; then
        (cd "$dir/cwd" && exec "${run[@]}" "$dir/program/marrowline" --no-launcher --headless) \
            >"$dir/out.txt" 2>&1 &
        pid[$m]=$!
        return
    fi
    # xvfb-run's shell writes its own process id and becomes the program.
    (cd "$dir/cwd" && exec "${run[@]}" xvfb-run -a -s "-screen 0 $SCREEN" \
        sh -c 'echo $$ >"$0"; exec "$@"' "$dir/pid" "$dir/program/marrowline" --no-launcher \
        --window-title soak) >"$dir/out.txt" 2>&1 &
    local waited=0
    until [ -s "$dir/pid" ]; do
        sleep 0.1
        waited=$((waited + 1))
        [ "$waited" -le $((START_LIMIT_S * 10)) ] || fail "$m" "the windowed session did not start"
    done
    pid[$m]=$(cat "$dir/pid")
}

fail() {
    echo "soak: $1: $2" >&2
    echo "--- $1 output (last lines)" >&2
    tail -n 30 "$work/$1/out.txt" >&2 || true
    exit 1
}

# Names of the files a session wrote since it started (newer than its start mark), relative to
# its folder; each sample adds to the set, so a file that came and went is listed too.
declare -A written
note_files() {
    local m=$1 dir=$work/$1 f
    while IFS= read -r f; do
        written[$m]+="${f#"$dir/"}"$'\n'
    done < <(find "$dir/program" "$dir/cwd" -type f -newer "$dir/start" 2>/dev/null)
}

# CPU ticks (user + system) of a running process (its fields follow the parenthesised name, state
# first); fails once it has ended, also while it waits to be reaped.
ticks() {
    local stat rest
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    rest=${stat##*) }
    local -a f
    read -r -a f <<<"$rest"
    case "${f[0]}" in Z | X) return 1 ;; esac
    echo $((f[11] + f[12]))
}

rss_mib() {
    awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status" 2>/dev/null
}

hz=$(getconf CLK_TCK)
declare -A last_ticks
for m in "${MODES[@]}"; do
    layout "$m"
done
t0=$(now)
for m in "${MODES[@]}"; do
    start "$m"
    last_ticks[$m]=0
done
last_t=$t0

printf 'soak: %d min of the demo, headless and windowed (Xvfb), a sample every %d s\n' \
    "$minutes" "$SAMPLE_S"
printf '%8s  %17s %7s  %17s %7s\n' time "headless RSS MiB" "CPU %" "windowed RSS MiB" "CPU %"
samples=$((minutes * 60 / SAMPLE_S))
for ((s = 1; s <= samples; ++s)); do
    due=$((s * SAMPLE_S))
    delay=$(awk -v t0="$t0" -v due="$due" -v n="$(now)" 'BEGIN { d = t0 + due - n; print (d > 0 ? d : 0) }')
    sleep "$delay"
    t=$(now)
    row=$(printf '%5d:%02d ' $((due / 60)) $((due % 60)))
    for m in "${MODES[@]}"; do
        p=${pid[$m]}
        if ! tk=$(ticks "$p"); then
            echo "$row"
            fail "$m" "the session ended after $((due - SAMPLE_S)) to $due s"
        fi
        cpu=$(awk -v a="${last_ticks[$m]}" -v b="$tk" -v hz="$hz" -v dt="$(awk -v a="$last_t" -v b="$t" 'BEGIN { print b - a }')" \
            'BEGIN { printf "%.1f", (b - a) / hz / dt * 100 }')
        last_ticks[$m]=$tk
        row+=$(printf '  %17s %7s' "$(rss_mib "$p")" "$cpu")
        note_files "$m"
    done
    last_t=$t
    echo "$row"
done

status=0
for m in "${MODES[@]}"; do
    p=${pid[$m]}
    kill -TERM "$p" 2>/dev/null || true
done
for m in "${MODES[@]}"; do
    p=${pid[$m]}
    waited=0
    while kill -0 "$p" 2>/dev/null && [ "$waited" -lt $((STOP_LIMIT_S * 10)) ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    if kill -0 "$p" 2>/dev/null; then
        echo "soak: $m: still running $STOP_LIMIT_S s after SIGTERM; killed"
        kill -KILL "$p" 2>/dev/null || true
        status=1
    else
        printf 'soak: %s: ended %.1f s after SIGTERM\n' "$m" "$(awk -v w="$waited" 'BEGIN { print w / 10 }')"
    fi
    pid[$m]=""
done
# Reaps the sessions' shells.
wait || true

for m in "${MODES[@]}"; do
    note_files "$m"
    echo "files written, $m:"
    sort -u <<<"${written[$m]}" | while IFS= read -r f; do
        [ -n "$f" ] || continue
        if [ -e "$work/$m/$f" ]; then
            printf '  %-60s %10d bytes\n' "$f" "$(stat -c %s "$work/$m/$f")"
        else
            printf '  %-60s %16s\n' "$f" "(removed)"
        fi
    done
done
exit "$status"
