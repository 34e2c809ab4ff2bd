#!/usr/bin/env bash
# Guest core speed: times the guest core driver on five workloads and prints, per workload, the
# median wall time, frames per second, times real time and (for interpreted code) guest
# instructions per second; last, the peak resident set of one compiled demo run.
#
#   demo        the compiled demo, unpaced
#   interp      the same demo with PSX_FORCE_INTERP=1
#   bios-hle    the compiled demo with the kernel calls served by the host (--bios-hle)
#   busy-loop   a foreign program (the game-loop fixture on an ISO) interpreted through the bundled
#               BIOS; its rate is taken between two run lengths, so boot time drops out
#   boot        milliseconds from start to the BIOS's "BOOT:" line on the demo disc
#
# With --baseline DIR the same workloads also run on a second copy of the driver (DIR/psxcore_boot,
# or DIR/tests/boot/psxcore_boot in a build folder, with DIR/bios/OpenBIOS.BIN and, when present,
# DIR/demo/demo.cue), run for run interleaved with
# the build's, and the ratio of the two medians is printed. --short runs every workload once on a
# few frames (for CI: it only shows that the command still works; no figure is judged).
#
# --instructions counts instead of timing: callgrind's host instructions per guest frame of the
# demo compiled, interpreted and with --bios-hle, from two runs (to frame 300 and to frame 1200)
# whose difference over the 900 frames between them leaves start-up and boot out. The count does
# not depend on the machine's load, so a change of a few percent shows; with --baseline the
# change against the baseline's driver is printed too. Two last lines give the interpreter's cost
# per guest instruction (the interpreted figure less the compiled one, over the guest instructions
# the forced interpreter ran per frame), beside the same cost per guest instruction it really
# steps: both runs again with PSX_HLE_POLL_SKIP=0 over the first 60 of those frames, so that no
# wait-loop pass is counted that the skip made without stepping it; and the host instructions of
# the compiled demo from start to the end of the frame that prints the BOOT line. --short also
# runs this table, over frames 2 to 4.
#
# --session measures what a session costs the player's machine instead: build/marrowline plays
# the bundled demo paced at 1x in a 1280x960 window on a private Xvfb screen (llvmpipe with
# LP_NUM_THREADS=4), and after a 10 s warm-up the CPU time of all its threads over 60 s is
# printed as cores used (CPU seconds per wall second), with the frames per second the guest ran:
# the software renderer, OpenGL at 1x and OpenGL at 4x internal resolution. Without Xvfb the
# table is skipped with a message. With --short the run is 2 s after a 2 s warm-up.
# --session-row NAME (software, opengl-1x or opengl-4x) measures only that row of the table.
set -euo pipefail

usage() {
    echo "usage: tools/bench.sh [--build DIR] [--baseline DIR] [--runs N] [--frames N] [--short]" \
        "[--instructions] [--session] [--session-row NAME]" >&2
    exit 2
}

readonly NTSC_FIELD_HZ=59.826 # fields per second of the NTSC video timing
readonly BOOT_LINE="tty: BOOT:"
readonly BOOT_FRAME_LIMIT=600 # the boot workload gives up after this many frames

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
baseline=""
runs=5
frames=3000
loop_frames=1200
loop_short=300
instructions=0
short=0
count_from=300 # the frames between which --instructions counts
count_to=1200
stepped_to=360 # the end of the span over which the stepped instructions' cost is counted
session=0
session_only="" # the one session row to measure, empty for all
session_warm_s=10 # seconds a session runs before it is measured
session_secs=60   # seconds it is measured
while [ $# -gt 0 ]; do
    case "$1" in
    --build) [ $# -ge 2 ] || usage; build=$2; shift 2 ;;
    --baseline) [ $# -ge 2 ] || usage; baseline=$2; shift 2 ;;
    --runs) [ $# -ge 2 ] || usage; runs=$2; shift 2 ;;
    --frames) [ $# -ge 2 ] || usage; frames=$2; shift 2 ;;
    --short)
        runs=1; frames=60; loop_frames=60; loop_short=30
        count_from=2; count_to=4; stepped_to=4; short=1
        session_warm_s=2; session_secs=2
        shift
        ;;
    --instructions) instructions=1; shift ;;
    --session) session=1; shift ;;
    --session-row)
        [ $# -ge 2 ] || usage
        case "$2" in software | opengl-1x | opengl-4x) ;; *) usage ;; esac
        session=1; session_only=$2; shift 2
        ;;
    *) usage ;;
    esac
done
case "$runs$frames" in *[!0-9]*) usage ;; esac
[ "$runs" -ge 1 ] && [ "$frames" -ge 1 ] || usage
# The runs start in a scratch folder, so the folders given are made absolute.
absolute() { (cd "$1" 2>/dev/null && pwd) || echo "$1"; }
build=$(absolute "$build")
if [ -n "$baseline" ]; then baseline=$(absolute "$baseline"); fi

readonly SESSION_SCREEN=1280x960x24
readonly SESSION_RASTER_THREADS=4
readonly SESSION_FILES="marrowline bios/OpenBIOS.BIN demo/SLUS_000.01 demo/demo.cue demo/demo.bin
    demo/demo.seeds game.toml licenses/fenwarp-LICENSE assets/fenwarp.png translations/demo.toml"

# session_row DIR NAME ENVVAR ARGS...: one measured session of the program laid out in DIR/app,
# run in DIR/run on its own Xvfb screen; prints cores used and frames per second.
session_row() {
    local dir=$1 name=$2 envvar=$3
    shift 3
    [ -z "$session_only" ] || [ "$session_only" = "$name" ] || return 0
    rm -rf "$dir/run" && mkdir -p "$dir/run"
    local xpid pid display="" i
    Xvfb -displayfd 5 -screen 0 "$SESSION_SCREEN" -nolisten tcp 5>"$dir/display" >/dev/null 2>&1 &
    xpid=$!
    for ((i = 0; i < 100 && !display; ++i)); do
        display=$(head -n 1 "$dir/display" 2>/dev/null || true)
        [ -n "$display" ] || sleep 0.1
    done
    [ -n "$display" ] || { kill "$xpid"; echo "bench: Xvfb did not start" >&2; exit 1; }
    # shellcheck disable=SC2086 # the variable is one NAME=VALUE word or empty
    (cd "$dir/run" && exec env DISPLAY=":$display" LP_NUM_THREADS=$SESSION_RASTER_THREADS $envvar \
        "$dir/app/marrowline" --no-launcher "$@" >/dev/null 2>&1) &
    pid=$!
    sleep "$session_warm_s"
    local t0 c0 f0 t1 c1 f1
    # utime + stime of the process: every thread's, those that ended included.
    cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
    frame() { sed -n 's/.*"frame_count":\([0-9]*\).*/\1/p' "$dir/run/psx_freeze_heartbeat.json"; }
    t0=$(now_ns) c0=$(cpu_ticks) f0=$(frame)
    sleep "$session_secs"
    t1=$(now_ns) c1=$(cpu_ticks) f1=$(frame)
    kill -TERM "$pid"
    wait "$pid" || true
    kill "$xpid"
    wait "$xpid" 2>/dev/null || true
    awk -v name="$name" -v t0="$t0" -v t1="$t1" -v c0="$c0" -v c1="$c1" -v f0="${f0:-0}" \
        -v f1="${f1:-0}" -v hz="$(getconf CLK_TCK)" 'BEGIN {
        wall = (t1 - t0) / 1e9
        printf "%-10s %5.2f cores used  %5.1f frames/s\n", name, (c1 - c0) / hz / wall, (f1 - f0) / wall
    }'
}

session_table() {
    if ! command -v Xvfb >/dev/null; then
        echo "bench: session table skipped: Xvfb is not installed"
        return 0
    fi
    local dir f
    dir=$(mktemp -d)
    session_dir=$dir
    trap 'rm -rf "$session_dir"' EXIT
    for f in $SESSION_FILES; do
        [ -e "$build/$f" ] || { echo "bench: missing $build/$f (build marrowline first)" >&2; exit 1; }
        mkdir -p "$(dirname "$dir/app/$f")"
        ln "$build/$f" "$dir/app/$f" 2>/dev/null || cp "$build/$f" "$dir/app/$f"
    done
    echo "bench: session on Xvfb $SESSION_SCREEN, LP_NUM_THREADS=$SESSION_RASTER_THREADS, demo paced" \
        "at 1x, ${session_secs} s after ${session_warm_s} s"
    session_row "$dir" software "" --renderer software
    session_row "$dir" opengl-1x "" --renderer opengl
    session_row "$dir" opengl-4x PSX_INTERNAL_RESOLUTION=4x --renderer opengl
}

now_ns() { date +%s%N; }

if [ "$session" = 1 ]; then
    session_table
    exit 0
fi

core="$build/tests/boot/psxcore_boot"
bios="$build/bios/OpenBIOS.BIN"
disc="$build/demo/demo.cue"
loop_exe="$build/tests/psxcore/fixture_game_loop/fixture_game_loop.exe"
for f in "$core" "$bios" "$disc" "$loop_exe"; do
    [ -e "$f" ] || { echo "bench: missing $f (build the project first)" >&2; exit 1; }
done
if [ -n "$baseline" ]; then
    # A copy of the driver beside its BIOS, or a whole build folder.
    base_core=$baseline/psxcore_boot
    [ -x "$base_core" ] || base_core=$baseline/tests/boot/psxcore_boot
    [ -x "$base_core" ] && [ -e "$baseline/bios/OpenBIOS.BIN" ] ||
        { echo "bench: $baseline needs psxcore_boot (or tests/boot/psxcore_boot) and bios/OpenBIOS.BIN" >&2; exit 1; }
fi
command -v genisoimage >/dev/null || { echo "bench: genisoimage is needed" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "bench: valgrind is needed for callgrind" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sides=(main)
[ -n "$baseline" ] && sides+=(base)

# side_files SIDE: the driver, BIOS and disc of one side into $exe, $b and $d.
side_files() {
    exe=$core b=$bios d=$disc
    if [ "$1" = base ]; then
        exe=$base_core
        b=$baseline/bios/OpenBIOS.BIN
        [ -e "$baseline/demo/demo.cue" ] && d=$baseline/demo/demo.cue
    fi
}

# host_insns SIDE ENVVAR FRAMES ARGS...: callgrind's count of host instructions of one demo run
# in the scratch folder; sets $count.
host_insns() {
    local side=$1 envvar=$2 n=$3
    shift 3
    local exe b d
    side_files "$side"
    local out="$work/callgrind.out"
    (cd "$work" && env $envvar valgrind --tool=callgrind --callgrind-out-file="$out" "$exe" \
        --bios "$b" --disc "$d" --frames "$n" "$@" >/dev/null 2>&1) || {
        echo "bench: $exe failed under callgrind on $*" >&2
        exit 1
    }
    count=$(sed -n 's/^summary: //p' "$out")
    rm -f "$out"
    [ -n "$count" ] || { echo "bench: no callgrind summary for $exe" >&2; exit 1; }
}

# The per-frame figures instruction_workload measured, by workload.side.
declare -A workload_per_frame

# instruction_workload NAME ENVVAR ARGS...: host instructions per frame between the two counts.
instruction_workload() {
    local name=$1 envvar=$2
    shift 2
    declare -A per_frame
    local side low high
    for side in "${sides[@]}"; do
        host_insns "$side" "$envvar" "$count_from" "$@"
        low=$count
        host_insns "$side" "$envvar" "$count_to" "$@"
        high=$count
        per_frame[$side]=$(awk -v a="$low" -v b="$high" -v n=$((count_to - count_from)) \
            'BEGIN { printf "%.0f", (b - a) / n }')
        printf '%-10s %-5s %14s host instructions per frame\n' "$name" "$side" "${per_frame[$side]}"
        workload_per_frame[$name.$side]=${per_frame[$side]}
    done
    [ -n "$baseline" ] || return 0
    awk -v name="$name" -v m="${per_frame[main]}" -v b="${per_frame[base]}" 'BEGIN {
        if (b > 0) printf "%-10s change %+.2f%% against the baseline\n", name, (m - b) * 100 / b
    }'
}


# prints_boot_line SIDE FRAMES: whether a run of FRAMES frames prints the BOOT line.
prints_boot_line() {
    local exe b d out
    side_files "$1"
    out=$(cd "$work" && "$exe" --bios "$b" --disc "$d" --frames "$2" 2>&1 >/dev/null || true)
    case "$out" in *"$BOOT_LINE"*) return 0 ;; *) return 1 ;; esac
}

# boot_instructions: callgrind's host instructions of the compiled demo's boot up to the end of
# the first frame that prints the BOOT line (found by bisection over the frame count).
boot_instructions() {
    declare -A to_boot
    local side lo hi mid
    for side in "${sides[@]}"; do
        prints_boot_line "$side" "$BOOT_FRAME_LIMIT" ||
            { echo "bench: no BOOT line from the $side driver" >&2; exit 1; }
        lo=0 hi=$BOOT_FRAME_LIMIT
        while [ $((hi - lo)) -gt 1 ]; do
            mid=$(((lo + hi) / 2))
            if prints_boot_line "$side" "$mid"; then hi=$mid; else lo=$mid; fi
        done
        host_insns "$side" "" "$hi"
        to_boot[$side]=$count
        printf '%-10s %-5s %14s host instructions to the end of frame %d (the BOOT line)\n' \
            boot "$side" "$count" "$hi"
    done
    [ -n "$baseline" ] || return 0
    awk -v m="${to_boot[main]}" -v b="${to_boot[base]}" 'BEGIN {
        if (b > 0) printf "%-10s change %+.2f%% against the baseline\n", "boot", (m - b) * 100 / b
    }'
}

# interpreted_insns SIDE ENVVAR FRAMES: the guest instructions the forced interpreter ran by the
# frame (a plain run: the count does not depend on callgrind); sets $count.
interpreted_insns() {
    local exe b d
    side_files "$1"
    # shellcheck disable=SC2086 # the variable is NAME=VALUE words or empty
    count=$(cd "$work" && env PSX_FORCE_INTERP=1 $2 "$exe" --bios "$b" --disc "$d" --frames "$3" \
        --dump-interp-insns 2>/dev/null | sed -n 's/^interp_insns=//p')
    [ -n "$count" ] || { echo "bench: no interpreted instruction count from $exe" >&2; exit 1; }
}

# per_interpreted SIDE ENVVAR FROM TO INTERP COMPILED: what the forced interpreter costs more than
# the compiled demo a frame (INTERP and COMPILED, measured with ENVVAR), over the guest
# instructions it ran a frame between frames FROM and TO; sets $per_insn (empty: none ran).
per_interpreted() {
    local low
    interpreted_insns "$1" "$2" "$3"
    low=$count
    interpreted_insns "$1" "$2" "$4"
    per_insn=$(awk -v i="$5" -v c="$6" -v lo="$low" -v hi="$count" -v f=$(($4 - $3)) 'BEGIN {
        n = (hi - lo) / f
        if (n > 0) printf "%.1f", (i - c) / n
    }')
}

# per_frame_between SIDE ENVVAR FROM TO ARGS...: callgrind's host instructions per frame between
# frames FROM and TO; sets $frame_cost.
per_frame_between() {
    local side=$1 envvar=$2 from=$3 to=$4 low
    shift 4
    host_insns "$side" "$envvar" "$from" "$@"
    low=$count
    host_insns "$side" "$envvar" "$to" "$@"
    frame_cost=$(awk -v a="$low" -v b="$count" -v n=$((to - from)) 'BEGIN { printf "%.0f", (b - a) / n }')
}

# The interpreter's cost per guest instruction: what the forced interpreter costs more than the
# compiled demo, over the guest instructions it interpreted between the two counts; beside it the
# cost per guest instruction it stepped, every wait-loop pass made (PSX_HLE_POLL_SKIP=0).
interpreter_cost_line() {
    local side counted stepped interp_frame
    for side in "${sides[@]}"; do
        per_interpreted "$side" "" "$count_from" "$count_to" "${workload_per_frame[interp.$side]}" \
            "${workload_per_frame[demo.$side]}"
        counted=$per_insn
        per_frame_between "$side" "PSX_FORCE_INTERP=1 PSX_HLE_POLL_SKIP=0" "$count_from" "$stepped_to"
        interp_frame=$frame_cost
        per_frame_between "$side" PSX_HLE_POLL_SKIP=0 "$count_from" "$stepped_to"
        per_interpreted "$side" PSX_HLE_POLL_SKIP=0 "$count_from" "$stepped_to" "$interp_frame" \
            "$frame_cost"
        stepped=$per_insn
        if [ -z "$counted" ] || [ -z "$stepped" ]; then
            printf '%-10s %-5s no guest instruction interpreted\n' interp-op "$side"
            continue
        fi
        printf '%-10s %-5s %14s host instructions per interpreted guest instruction, %s per one' \
            interp-op "$side" "$counted" "$stepped"
        printf ' stepped (PSX_HLE_POLL_SKIP=0, frames %d..%d)\n' "$count_from" "$stepped_to"
    done
}

instruction_table() {
    echo "bench: callgrind host instructions per frame over frames $count_from..$count_to"
    instruction_workload demo ""
    instruction_workload interp PSX_FORCE_INTERP=1
    instruction_workload bios-hle "" --bios-hle
    interpreter_cost_line
    boot_instructions
}

if [ "$instructions" = 1 ]; then
    instruction_table
    exit 0
fi

# The busy-loop disc: SYSTEM.CNF names the fixture program.
mkdir -p "$work/disc"
cp "$loop_exe" "$work/disc/PROG.EXE"
printf 'BOOT = cdrom:\\PROG.EXE;1\nTCB = 4\nEVENT = 10\nSTACK = 801FFF00\n' >"$work/disc/SYSTEM.CNF"
genisoimage -quiet -o "$work/loop.iso" -V BENCH "$work/disc"

# run SIDE ENVVAR FRAMES ARGS...: one run in the scratch folder; sets $secs and $insns (the
# interpreted instruction count the driver prints).
run() {
    local side=$1 envvar=$2 n=$3
    shift 3
    local exe=$core b=$bios
    if [ "$side" = base ]; then exe=$base_core; b=$baseline/bios/OpenBIOS.BIN; fi
    local t0 t1 out count=()
    # A driver that can count interpreted instructions lists the switch in its usage text.
    if { "$exe" 2>&1 || true; } | grep -q -- --dump-interp-insns; then count=(--dump-interp-insns); fi
    t0=$(now_ns)
    out=$(cd "$work" && env $envvar "$exe" --bios "$b" --frames "$n" "${count[@]}" "$@" 2>/dev/null) || {
        echo "bench: $exe failed on $*" >&2
        exit 1
    }
    t1=$(now_ns)
    secs=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", (b - a) / 1e9 }')
    insns=$(printf '%s\n' "$out" | sed -n "s/^interp_insns=//p")
    insns=${insns:-0}
}

# boot_ms SIDE: milliseconds from start to the BOOT line.
boot_ms() {
    local exe=$core b=$bios d=$disc
    if [ "$1" = base ]; then
        exe=$base_core
        b=$baseline/bios/OpenBIOS.BIN
        [ -e "$baseline/demo/demo.cue" ] && d=$baseline/demo/demo.cue
    fi
    local t0 t1="" line pid
    t0=$(now_ns)
    exec {fd}< <(cd "$work" && exec "$exe" --bios "$b" --disc "$d" --frames "$BOOT_FRAME_LIMIT" 2>&1 >/dev/null)
    pid=$!
    while IFS= read -r -u "$fd" line; do
        case "$line" in "$BOOT_LINE"*) t1=$(now_ns); break ;; esac
    done
    kill "$pid" 2>/dev/null || true
    exec {fd}<&-
    wait "$pid" 2>/dev/null || true
    [ -n "$t1" ] || { echo "bench: no BOOT line from $exe" >&2; exit 1; }
    ms=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", (b - a) / 1e6 }')
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One line of results: NAME SIDE FRAMES SECONDS INSNS.
report() {
    awk -v name="$1" -v side="$2" -v n="$3" -v s="$4" -v i="$5" -v hz="$NTSC_FIELD_HZ" 'BEGIN {
        fps = s > 0 ? n / s : 0
        line = sprintf("%-10s %-5s %8.3f s  %9.1f frames/s  %6.2fx real time", name, side, s, fps, fps / hz)
        if (i > 0) line = line sprintf("  %7.2f M guest insns/s", i / s / 1e6)
        print line
    }'
}

# demo-like workloads: NAME ENVVAR ARGS...
frame_workload() {
    local name=$1 envvar=$2
    shift 2
    declare -A times insn
    local r side
    for ((r = 0; r < runs; ++r)); do
        for side in "${sides[@]}"; do
            local d=$disc
            [ "$side" = base ] && [ -e "$baseline/demo/demo.cue" ] && d=$baseline/demo/demo.cue
            run "$side" "$envvar" "$frames" --disc "$d" "$@"
            times[$side]+="$secs "
            insn[$side]=$insns
        done
    done
    for side in "${sides[@]}"; do
        # shellcheck disable=SC2086
        report "$name" "$side" "$frames" "$(median ${times[$side]})" "${insn[$side]}"
    done
    ratio "$name" "${times[main]}" "${times[base]:-}"
}

# ratio NAME MAIN_TIMES BASE_TIMES: how many times faster the build is than the baseline.
ratio() {
    [ -n "$3" ] || return 0
    # shellcheck disable=SC2086
    awk -v name="$1" -v m="$(median $2)" -v b="$(median $3)" \
        'BEGIN { if (m > 0) printf "%-10s speed-up %.2fx over the baseline\n", name, b / m }'
}

busy_loop() {
    declare -A times insn
    local r side s_long i_long
    for ((r = 0; r < runs; ++r)); do
        for side in "${sides[@]}"; do
            run "$side" "" "$loop_frames" --disc "$work/loop.iso"
            s_long=$secs
            i_long=$insns
            run "$side" "" "$loop_short" --disc "$work/loop.iso"
            times[$side]+="$(awk -v a="$s_long" -v b="$secs" 'BEGIN { printf "%.6f", a - b }') "
            insn[$side]=$((i_long - insns))
        done
    done
    for side in "${sides[@]}"; do
        # shellcheck disable=SC2086
        report busy-loop "$side" $((loop_frames - loop_short)) "$(median ${times[$side]})" "${insn[$side]}"
    done
    ratio busy-loop "${times[main]}" "${times[base]:-}"
}

boot() {
    declare -A times
    local r side
    for ((r = 0; r < runs; ++r)); do
        for side in "${sides[@]}"; do
            boot_ms "$side"
            times[$side]+="$ms "
        done
    done
    for side in "${sides[@]}"; do
        # shellcheck disable=SC2086
        printf '%-10s %-5s %8s ms to the BOOT line\n' boot "$side" "$(median ${times[$side]})"
    done
    ratio boot "${times[main]}" "${times[base]:-}"
}

# peak_rss: the largest resident set of one compiled demo run per side, through GNU time.
peak_rss() {
    local timer=/usr/bin/time side exe b d kib
    [ -x "$timer" ] || { echo "peak-rss   (skipped: $timer not found)"; return 0; }
    for side in "${sides[@]}"; do
        exe=$core b=$bios d=$disc
        if [ "$side" = base ]; then
            exe=$base_core
            b=$baseline/bios/OpenBIOS.BIN
            [ -e "$baseline/demo/demo.cue" ] && d=$baseline/demo/demo.cue
        fi
        kib=$(cd "$work" && "$timer" -f %M "$exe" --bios "$b" --disc "$d" --frames "$frames" 2>&1 >/dev/null | tail -n 1)
        awk -v side="$side" -v k="$kib" 'BEGIN { printf "%-10s %-5s %8.1f MiB peak resident set\n", "peak-rss", side, k / 1024 }'
    done
}

echo "bench: $runs run(s) per workload, medians; $frames demo frames, busy loop frames $loop_short..$loop_frames"
frame_workload demo ""
frame_workload interp PSX_FORCE_INTERP=1
frame_workload bios-hle "" --bios-hle
busy_loop
boot
peak_rss
# In the short run the instruction table is exercised too, on a few frames.
if [ "$short" = 1 ]; then instruction_table; fi
