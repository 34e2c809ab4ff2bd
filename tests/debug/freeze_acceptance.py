"""The freeze watchdog end to end: the heartbeat file of a psxcore host session and of the
program, its ring across a host pause, and the freeze dumps of a stalled, a slow, a spinning and a
halted run, through tools/dbg.py."""

import argparse
import glob
import json
import os
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))

from debug_acceptance import HOST, Program, Session, free_port, wait_frame  # noqa: E402
from psxcore_run import expect, run_case  # noqa: E402

SDL_DUMMY = {"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"}
HEARTBEAT = "psx_freeze_heartbeat.json"
# Files appear within a second or two; the limit only guards against a hang on a loaded machine.
FILE_LIMIT_S = 30.0
# Ticks of the watchdog (each replaces the heartbeat) that must pass without a sample or a dump:
# more than the two seconds of samples it classifies at ten a second.
QUIET_TICKS = 30
# Samples the ring lists after a pause before the test looks at them.
RESUMED_SAMPLES = 10
RING_SIZE = 64
SLOW_SAMPLES = 8
MAX_STACK = 128
STALL_FRAME = 60
FATAL_REASON = "BREAK @ PC=0xBFC00010, code=0x00012"
NO_DISC = "tty: BOOT: no disc"

HEARTBEAT_KEYS = [
    "backend", "wall_clock_epoch", "frame_count", "psx_cycle_count", "current_func",
    "last_store_pc", "total_checks", "dispatch_count", "in_exception", "post_exception_cooldown",
    "exception_entries", "exception_reentry_blocks", "sio_irq_pending", "sio_irq_countdown",
    "sio_stat", "sio_ctrl", "sio_card_active", "i_stat", "i_mask", "mc_max_state", "tx_writes",
    "dirty_ram_blocks", "dirty_ram_insns", "dirty_pump_max_gap_insns", "dirty_pump_count",
    "t1_count", "t1_target", "t1_mode", "t1_clock_src", "t1_irq_on_target", "t1_irq_fired",
    "bail_top_site_ra", "bail_top_wild_pc", "bail_top_site_sp", "bail_top_guest_sp",
    "bail_top_count", "bail_unique_keys", "bail_first_site_ra", "bail_first_wild_pc",
    "bail_first_frame", "bail_first_in_exc", "ra_tw_latched", "ra_tw_site", "ra_tw_pc",
    "ra_tw_prev_ra", "ra_tw_frame", "ra_tw_in_exc", "ra_tw_sp", "vblank_raise_count",
    "vblank_deliver_count", "vblank_ack_count", "irq_deliver_count", "tcp_send_stall_ms",
    "tcp_clients_dropped", "bail_first", "bail_resolved", "bail_flattened", "bail_anomaly",
    "automatic_freeze_dumps", "failed_freeze_dumps", "suppressed_freeze_events",
    "automatic_freeze_dump_limit", "fatal",
]
RING_KEYS = ["wall", "frame", "cyc", "exc_re", "dirty_insns", "cur_fn", "store_pc", "i_stat",
             "sio_stat", "sio_ctrl", "in_exc", "mc_max", "t1_count", "t1_irq_fired", "tcp_ms"]
DUMP_HEAD_KEYS = [
    "backend", "wall_clock_epoch", "frame_count", "psx_cycle_count", "current_func",
    "last_store_pc", "total_checks", "dispatch_count", "in_exception", "exception_entries",
    "exception_reentry_blocks", "sio_stat", "sio_ctrl", "sio_card_active", "i_stat", "i_mask",
    "mc_max_state", "tx_writes", "dirty_ram_blocks", "dirty_ram_insns",
    "dirty_pump_max_gap_insns", "dirty_pump_count", "tcp_send_stall_ms", "tcp_clients_dropped",
    "bail_first", "bail_resolved", "bail_flattened", "bail_anomaly", "present_slow_count",
    "present_vsync_disabled", "wedge_kind", "wedge_kind_name", "caps", "heartbeat_ring",
    "wtrace_all", "wtrace", "frame_history", "sio_pc_trace", "thread_trace", "restore_trace",
    "fn_entry", "dirty_block", "main_stack", "main_stack_samples", "cpu", "scratchpad",
    "ram_peeks",
]
CAPS = {"wtrace_all": 262144, "wtrace": 65536, "frames": 3600, "sio_pc": 65536,
        "thread": 65536, "restore": 65536, "fn_entry": 65536, "dirty_block": 262144}
DUMP_NAME = re.compile(r"psx_freeze_dump_psx-runtime_\d+_(\d+)\.json$")


def read_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def heartbeat(folder, limit=FILE_LIMIT_S):
    """The heartbeat once it exists (it is replaced whole, so a read sees one version)."""
    path = os.path.join(folder, HEARTBEAT)
    end = time.monotonic() + limit
    while not os.path.exists(path):
        expect(time.monotonic() < end, f"no {HEARTBEAT} in {os.listdir(folder)}")
        time.sleep(0.05)
    return read_json(path)


def replaced(folder):
    """What tells one heartbeat file from the next: a rename puts a new file in its place."""
    st = os.stat(os.path.join(folder, HEARTBEAT))
    return st.st_ino, st.st_mtime_ns


def watchdog_ticks(folder, count, check):
    """Calls `check` with each of the next `count` heartbeats the watchdog writes."""
    end = time.monotonic() + FILE_LIMIT_S + count
    last = replaced(folder)
    seen = 0
    while seen < count:
        expect(time.monotonic() < end, f"the watchdog wrote {seen} of {count} heartbeats")
        time.sleep(0.02)
        now = replaced(folder)
        if now != last:
            seen, last = seen + 1, now
            check(read_json(os.path.join(folder, HEARTBEAT)))


def wait_heartbeat(folder, done, what):
    """The heartbeat once `done` accepts it."""
    end = time.monotonic() + FILE_LIMIT_S
    while True:
        h = read_json(os.path.join(folder, HEARTBEAT))
        if done(h):
            return h
        expect(time.monotonic() < end, f"{what}: {h}")
        time.sleep(0.05)


def dumps(folder):
    return sorted(p for p in glob.glob(os.path.join(folder, "psx_freeze_dump_*.json")))


def wait_for_dump(folder, limit=FILE_LIMIT_S):
    """The dump files once the first one is complete (it is written in place)."""
    end = time.monotonic() + limit
    while True:
        found = dumps(folder)
        try:
            if found:
                read_json(found[0])
                return found
        except ValueError:
            pass
        expect(time.monotonic() < end, f"no complete freeze dump in {os.listdir(folder)}")
        time.sleep(0.1)


def kinds(found):
    """Each dump's name and kind, for messages."""
    return [(os.path.basename(p), read_json(p)["wedge_kind_name"]) for p in found]


def check_heartbeat_shape(h):
    keys = list(h)
    expect(keys[:len(HEARTBEAT_KEYS)] == HEARTBEAT_KEYS, keys)
    expect(keys[len(HEARTBEAT_KEYS):] == ["ring", "cpu", "scratchpad", "ram_peeks"], keys)
    expect(h["backend"] == "psx-runtime" and h["automatic_freeze_dump_limit"] == 2, h)
    expect(len(h["cpu"]["gpr"]) == 32, h["cpu"])
    expect(re.fullmatch(r"[0-9a-f]{2048}", h["scratchpad"]) is not None, h["scratchpad"])
    expect(list(h["ram_peeks"]) == ["ra", "s0", "jal_target", "overlay_80165000"], h["ram_peeks"])


def host_session(args, folder, extra=()):
    os.mkdir(os.path.join(folder, "cards"))
    return Session(args, folder, free_port(), env=SDL_DUMMY,
                   extra=HOST + ("--watchdog",) + tuple(extra))


def case_heartbeat(args, folder):
    with host_session(args, folder):
        first = heartbeat(folder)
        check_heartbeat_shape(first)
        expect(first["fatal"] is None and len(first["ring"]) <= RING_SIZE, first)
        later = wait_heartbeat(folder, lambda h: len(h["ring"]) >= RING_SIZE, "a full ring")
        check_heartbeat_shape(later)
        ring = later["ring"]
        expect(len(ring) == RING_SIZE, len(ring))
        expect(all(list(sample) == RING_KEYS for sample in ring), ring[0])
        frames = [sample["frame"] for sample in ring]
        expect(frames == sorted(frames), frames)


def case_heartbeat_pause(args, folder):
    with host_session(args, folder) as s:
        heartbeat(folder)
        before = dumps(folder)
        expect(s.ask('{"cmd":"host_pause","id":2,"on":1}') ==
               b'{"id":2,"ok":true,"depth":1}\n', "pause")
        wait_heartbeat(folder, lambda h: h["ring"] == [], "the pause empties the ring")

        def held(h):
            expect(h["ring"] == [], h["ring"])
            expect(dumps(folder) == before, kinds(dumps(folder)))
        watchdog_ticks(folder, QUIET_TICKS, held)
        frame = s.json('{"cmd":"frame","id":4}')["frame"]
        expect(s.ask('{"cmd":"host_pause","id":3,"on":0}') ==
               b'{"id":3,"ok":true,"depth":0}\n', "resume")
        ring = wait_heartbeat(folder, lambda h: len(h["ring"]) >= RESUMED_SAMPLES,
                              "samples after the pause")["ring"]
        # Only the samples taken since the pause: none from before it, and not a full ring.
        expect(len(ring) < RING_SIZE, len(ring))
        expect(ring[0]["frame"] >= frame and ring[-1]["frame"] > frame, (frame, ring))


def case_program_heartbeat(args, folder):
    sys.path.insert(0, os.path.join(HERE, "..", "startup"))
    import startup_cases  # noqa: E402

    program = startup_cases.layout(argparse.Namespace(program=args.program, build=args.build),
                                   os.path.join(folder, "root"))
    run = Program([program, "--headless"], os.path.dirname(program), SDL_DUMMY)
    try:
        h = heartbeat(os.path.dirname(program))
        expect(list(h)[:len(HEARTBEAT_KEYS)] == HEARTBEAT_KEYS, list(h))
    finally:
        run.stop()


def check_dump_shape(d, kind, name):
    expect(list(d) == DUMP_HEAD_KEYS, list(d))
    expect(d["wedge_kind"] == kind and d["wedge_kind_name"] == name, d["wedge_kind_name"])
    expect(d["caps"] == CAPS and list(d["caps"]) == list(CAPS), d["caps"])
    for key in ("wtrace_all", "wtrace", "sio_pc_trace", "thread_trace", "restore_trace",
                "fn_entry", "dirty_block"):
        expect(d[key] == [], (key, d[key]))
    expect(all(list(sample) == RING_KEYS for sample in d["heartbeat_ring"]), d["heartbeat_ring"])
    expect(len(d["cpu"]["gpr"]) == 32 and len(d["scratchpad"]) == 2048, d["cpu"])


def check_stack(stack):
    expect(1 <= len(stack) <= MAX_STACK, stack)
    expect([frame["depth"] for frame in stack] == list(range(len(stack))), stack)
    expect(all(re.fullmatch(r"0x[0-9A-F]{16}", frame["addr"]) for frame in stack), stack)
    expect(any("module" in frame for frame in stack), stack)


def case_hard_freeze_dump(args, folder):
    with host_session(args, folder, ("--stall", f"{STALL_FRAME}:4000")) as s:
        # The dumps are all written once the stall is over and frames go on again.
        wait_frame(s, STALL_FRAME + 2)
        found = wait_for_dump(folder)
        hard = [p for p in found if read_json(p)["wedge_kind"] == 1]
        expect(len(hard) == 1, kinds(found))
        # While the stall's first two seconds pass, the window's frame span shrinks tick by tick;
        # at a slow frame rate (a loaded machine) one tick sees fewer than ten frames before none,
        # and that slow phase takes the other group's dump (and the number before the freeze).
        early = [p for p in found if p not in hard]
        expect(all(read_json(p)["wedge_kind"] == 3 for p in early), kinds(found))
        expect(DUMP_NAME.search(hard[0]).group(1) == str(len(early)), kinds(found))
        d = read_json(hard[0])
        check_dump_shape(d, 1, "hard_freeze")
        expect(d["frame_count"] >= STALL_FRAME, d["frame_count"])
        expect(d["heartbeat_ring"] != [] and d["main_stack_samples"] == [], d["main_stack_samples"])
        check_stack(d["main_stack"])
        expect(any(frame.get("symbol", "").startswith("platform_clock_sleep_ms")
                   for frame in d["main_stack"]), d["main_stack"])
        wait_heartbeat(folder, lambda h: h["automatic_freeze_dumps"] == len(found),
                       "heartbeat count")


def case_slow_frames_dump(args, folder):
    with host_session(args, folder, ("--stall", f"{STALL_FRAME}:300:40")):
        found = wait_for_dump(folder)
        first = [p for p in found if DUMP_NAME.search(p).group(1) == "0"]
        expect(len(first) == 1, found)
        d = read_json(first[0])
        expect(d["wedge_kind"] == 3, kinds(found))
        check_dump_shape(d, 3, "slow_frames")
        expect(d["main_stack"] == [] and len(d["main_stack_samples"]) == SLOW_SAMPLES, d)
        for sample in d["main_stack_samples"]:
            check_stack(sample)


def case_spin_freeze_dump(args, folder):
    """Without a disc the BIOS says so and idles in one loop: frames go on, the guest neither moves
    nor draws, and that is the one dump of the other group."""
    os.mkdir(os.path.join(folder, "cards"))
    run = Program([args.psxcore_boot, "--bios", args.bios, *HOST, "--watchdog"], folder, SDL_DUMMY)
    try:
        expect(run.wait_for(NO_DISC, stream="err"), run.describe())
        found = wait_for_dump(folder)
        expect(len(found) == 1, kinds(found))
        d = read_json(found[0])
        check_dump_shape(d, 5, "spin_freeze")
        expect(len(d["main_stack_samples"]) == SLOW_SAMPLES, d["main_stack_samples"])
        ring = d["heartbeat_ring"]
        expect(ring[-1]["frame"] > ring[0]["frame"], ring)
    finally:
        run.stop()


def fatal_run(args, folder, with_port):
    port = free_port()
    cmd = [args.psxcore, "--bios", args.break_image, "--watchdog"]
    if with_port:
        cmd += ["--debug-port", str(port)]
    return Program(cmd, folder)


def case_fatal_dump(args, folder):
    served = os.path.join(folder, "served")
    os.mkdir(served)
    run = fatal_run(args, served, True)
    try:
        expect(run.wait_for(f"FATAL: {FATAL_REASON}", stream="err"), run.describe())
        end = time.monotonic() + FILE_LIMIT_S
        while heartbeat(served)["fatal"] != FATAL_REASON:
            expect(time.monotonic() < end, "heartbeat without the fatal reason")
            time.sleep(0.05)
        found = wait_for_dump(served)
        d = read_json(found[0])
        check_dump_shape(d, 4, "fatal")
        expect(d["main_stack"] == [] and d["main_stack_samples"] == [], d)
        def after_halt(h):
            expect(dumps(served) == found, dumps(served))
            expect(h["automatic_freeze_dumps"] == 0, "no automatic dump after the halt")
        watchdog_ticks(served, QUIET_TICKS, after_halt)
    finally:
        run.stop()

    alone = os.path.join(folder, "alone")
    os.mkdir(alone)
    run = fatal_run(args, alone, False)
    expect(run.wait() == 1, run.describe())
    expect(len(dumps(alone)) == 1, os.listdir(alone))
    expect(read_json(dumps(alone)[0])["wedge_kind"] == 4, "fatal dump")


def case_stall_option(args, folder):
    """Malformed --stall values are refused before anything runs."""
    for value in (["60"], ["60:"], [":5"], ["60:5:0"], ["60:5:x"], ["60:5:1:2"], ["x:5"],
                  ["60:-5"], ["18446744073709551615:5:2"], []):
        run = Program([args.psxcore, "--bios", args.break_image, "--stall", *value], folder)
        expect(run.wait() == 2, (value, run.describe()))
        expect("psxcore: missing or bad value for --stall" in run.err(), (value, run.describe()))
        expect(dumps(folder) == [] and not os.path.exists(os.path.join(folder, HEARTBEAT)),
               os.listdir(folder))


def main():
    parser = argparse.ArgumentParser()
    for name in ("--psxcore", "--psxcore-boot", "--bios", "--disc", "--break-image", "--program",
                 "--build", "--case"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()
    return run_case(args.case, globals(), lambda case, folder: case(args, folder), "freeze-")


if __name__ == "__main__":
    sys.exit(main())
