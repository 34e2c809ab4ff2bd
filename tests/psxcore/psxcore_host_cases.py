#!/usr/bin/env python3
"""End-to-end cases of psxcore --host: the host frame at every VBlank, on SDL's dummy video and
audio drivers.

Usage: psxcore_host_cases.py --psxcore PATH --case NAME [--bios PATH] [--disc PATH]
"""

import argparse
import json
import os
import re
import shutil
import socket
import struct
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, HERE)
from png_read import read_png  # noqa: E402
from psxcore_run import Run, expect  # noqa: E402

DUMMY = {"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"}
FRAMES = 300


def host_run(args, folder, extra, env=None):
    # The host writes its input mapping files beside the program: a copy in the case's folder
    # keeps them there.
    program = os.path.join(folder, os.path.basename(args.psxcore))
    if not os.path.exists(program):
        shutil.copy2(args.psxcore, program)
    cmd = [program, "--bios", args.bios]
    if args.disc:
        cmd += ["--disc", args.disc]
    run = Run(cmd + ["--host"] + extra, folder, env={**DUMMY, **(env or {})}, drop_psx_env=True,
              timeout=120)
    expect(run.code == 0, "the host run ends normally", run)
    return run


def latency(folder):
    """The --dump-latency file: (summary, dump records)."""
    with open(os.path.join(folder, "lat.json")) as f:
        lines = f.read().splitlines()
    return json.loads(lines[0]), json.loads(lines[1]), lines[1]


def stamped(record, field):
    return record[field] != -1.0


def near(value, target, fraction):
    return abs(value - target) <= fraction * target


def case_headless_latency(args, folder):
    host_run(args, folder, ["--headless", "--frames", str(FRAMES), "--dump-latency", "lat.json"])
    summary, dump, text = latency(folder)
    frames = summary["frames"]
    expect(frames >= FRAMES, f"at least {FRAMES} frames were opened (got {frames})")
    for metric in ("input_to_swap", "swap_block", "input_to_paced"):
        expect(summary[metric]["n"] == 0, f"a headless run has no {metric} (got {summary[metric]})")
    expect(summary["frame_period"]["n"] == frames - 1, f"frame_period counts frames - 1 ({summary})")
    expect(text.startswith('[{"f":0,"input":0.0,'), f"the dump starts at frame 0 ({text[:60]})")
    expect(len(dump) == frames, f"the dump holds every frame ({len(dump)} of {frames})")
    unpaced = [r for r in dump if stamped(r, "paced") or stamped(r, "swap_begin") or stamped(r, "swap_end")]
    expect(not unpaced, f"no headless frame is paced or swapped (first: {unpaced[:1]})")


PACING = {
    "60": ["fenwarp: sync-to-host-refresh: pacing to 60.0 Hz panel (16.6667 ms/frame)",
           "fenwarp: present cadence: driver vsync (60.0 Hz panel; wall-clock cap 16.6667 ms/frame)"],
    "75": ["fenwarp: host panel 75.0 Hz does not match guest cadence; keeping 59.94 Hz pacing",
           "fenwarp: present cadence: wall-clock pacer (16.6834 ms/frame); synchronized swaps on 75 Hz panel"],
    None: ["fenwarp: host refresh unknown; keeping 59.94 Hz pacing",
           "fenwarp: present cadence: wall-clock pacer (16.6834 ms/frame); driver vsync off (host refresh unknown)"],
}


def paced_run(args, folder, extra, env, check):
    """A run whose wall-clock timing is checked: a machine busy with other work can stall the
    pacer long enough that it catches up with short frames, so a timing miss is run once more."""
    for attempt in (1, 2):
        run = host_run(args, folder, extra, env)
        summary, dump, _ = latency(folder)
        problem = check(summary, dump)
        if problem is None:
            return run, summary, dump
    expect(False, problem)


def case_pacing(args, folder):
    for hz, lines in PACING.items():
        env = {"PSX_HOST_REFRESH_HZ": hz} if hz else {}

        def timing(summary, _):
            p50 = summary["frame_period"]["p50_us"]
            ok = near(p50, 16667, 0.03)
            return None if ok else f"refresh {hz}: frames are paced near 16,667 us (p50 {p50})"

        run, summary, _ = paced_run(args, folder, ["--frames", str(FRAMES), "--dump-latency", "lat.json"],
                                    env, timing)
        out = run.out.splitlines()
        expect(out.count(lines[0]) == 1, f"refresh {hz}: the cadence decision is printed once", run)
        expect(lines[1] in out and out.index(lines[1]) > out.index(lines[0]),
               f"refresh {hz}: then the present cadence line", run)
        swaps = summary["input_to_swap"]["n"]
        expect(swaps == summary["frames"], f"refresh {hz}: every frame swaps ({swaps} of {summary})")


def case_fast_forward(args, folder):
    def timing(summary, _):
        p50 = summary["frame_period"]["p50_us"]
        ok = near(p50, 16683.35 / 2.3, 0.05)
        return None if ok else f"frames are paced 2.3 times faster (p50 {p50})"

    run, summary, dump = paced_run(args, folder, ["--fast-forward", "--log-osd", "--frames", str(FRAMES),
                                                  "--dump-latency", "lat.json"],
                                   {"PSX_FAST_FORWARD_SPEED": "2.25"}, timing)
    expect("osd frame=0 ms=900: Fast forward: 2.3x (locked)" in run.out.splitlines(),
           "the lock is shown with the speed rounded to 2.3", run)
    wrong = [r["f"] for r in dump if stamped(r, "swap_begin") != (r["f"] % 3 == 2)]
    expect(not wrong, f"every third frame swaps, no other (wrong: {wrong[:10]})")
    expect(all(stamped(r, "paced") for r in dump), "every frame is paced")

    run = host_run(args, folder, ["--fast-forward", "--log-osd", "--frames", str(FRAMES),
                                  "--dump-latency", "lat.json"], {"PSX_FAST_FORWARD_SPEED": "max"})
    expect("osd frame=0 ms=900: Fast forward: max (locked)" in run.out.splitlines(),
           "an unlimited lock is shown as max", run)
    _, dump, _ = latency(folder)
    wrong = [r["f"] for r in dump
             if stamped(r, "swap_begin") != (r["f"] % 4 == 3) or stamped(r, "paced") != (r["f"] % 4 == 3)]
    expect(not wrong, f"every fourth frame swaps, and only those are paced (wrong: {wrong[:10]})")


def png_chunks(data):
    pos, chunks = 8, []
    while pos < len(data):
        length, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8 : pos + 8 + length]
        (crc,) = struct.unpack_from(">I", data, pos + 8 + length)
        chunks.append((kind, body, crc))
        pos += 12 + length
    return chunks


def case_screenshot(args, folder):
    run = host_run(args, folder, ["--screenshot", "60", "shot.png", "--frames", "90",
                                  "--dump-display", "d.png"])
    expect("screenshot seq=1 ok=1" in run.out.splitlines(), "one shot was written", run)
    with open(os.path.join(folder, "shot.png"), "rb") as f:
        data = f.read()
    expect(data[:8] == bytes.fromhex("89504E470D0A1A0A"), "the PNG signature")
    expect(data[8:33 - 4] == bytes.fromhex("0000000D49484452") + struct.pack(">II", 640, 480) +
           bytes([8, 2, 0, 0, 0]), f"IHDR: 640 x 480, 8-bit RGB ({data[8:33].hex()})")
    chunks = png_chunks(data)
    for kind, body, crc in chunks:
        expect(zlib.crc32(kind + body) == crc, f"the {kind} chunk's CRC")
    idat = b"".join(body for kind, body, _ in chunks if kind == b"IDAT")
    expect(idat[:2] == b"\x78\x01", "the zlib header 78 01")
    headers, pos = [], 2
    while True:
        header = idat[pos : pos + 5]
        headers.append(header)
        length = header[1] | header[2] << 8
        pos += 5 + length
        if header[0] == 1:
            break
    expect(headers[0] == bytes.fromhex("00FFFF0000"), f"the first stored block ({headers[0].hex()})")
    expect(len(headers) == 15 and headers[-1] == bytes.fromhex("01EE1111EE"),
           f"15 blocks, the last of 4,590 bytes ({len(headers)}, {headers[-1].hex()})")
    raw = zlib.decompress(idat)
    expect(len(raw) == 922080, f"922,080 bytes of image data ({len(raw)})")
    expect(all(raw[y * 1921] == 0 for y in range(480)), "every row has filter byte 0")
    _, _, shot = read_png(os.path.join(folder, "shot.png"))
    width, height, display = read_png(os.path.join(folder, "d.png"))
    expect((width, height) == (320, 240), f"the display is 320 x 240 ({width} x {height})")
    wrong = [(x, y) for y in range(height) for x in range(width) if shot[2 * y][2 * x] != display[y][x]]
    expect(not wrong, f"the shot shows the display at twice its size (wrong at {wrong[:5]})")

    run = host_run(args, folder, ["--screenshot", "60", "sub/shot.png", "--frames", "90"])
    expect("screenshot seq=0 ok=0" in run.out.splitlines(), "a name with a folder is refused", run)
    expect(not os.path.exists(os.path.join(folder, "sub")), "nothing was written")


def case_demo_audio(args, folder):
    run = host_run(args, folder, ["--frames", "180"])
    lines = [l for l in run.out.splitlines() if l.startswith("audio tap2 ")]
    expect(len(lines) == 1, "the audio line is printed", run)
    fields = dict(item.split("=") for item in lines[0].split()[2:])
    expect(int(fields["nonzero"]) > 0, f"the demo's sound reached the audio device ({lines[0]})")


GCP_HEADER = "seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp\n"
GCP_ROW = re.compile(r"^(\d+),(\d+),(\d+),(\d+),(\d+),(\d+),"
                     r"[0-9A-F]{8},[0-9A-F]{8},[0-9A-F]{8},[0-9A-F]{8},[0-9A-F]{8}$")


def gcp_line(run):
    lines = [l for l in run.out.splitlines() if l.startswith("gcp csv=")]
    expect(len(lines) == 1, "one gcp line is printed", run)
    return lines[0]


def case_gcp_csv(args, folder):
    path = os.path.join(folder, "gcp.csv")
    run = host_run(args, folder, ["--headless", "--frames", "60", "--gcp-csv", "gcp.csv"],
                   env={"PSX_GCP_PERIOD": "0"})
    expect(gcp_line(run) == "gcp csv=1 rows=0 weight=0 period=0", "period 0 samples nothing", run)
    with open(path, newline="") as f:
        expect(f.read() == GCP_HEADER, "period 0 writes only the header")

    run = host_run(args, folder, ["--headless", "--frames", "60", "--gcp-csv", "gcp.csv"])
    with open(path, newline="") as f:
        text = f.read()
    expect(text.startswith(GCP_HEADER), "the CSV starts with its header")
    rows = []
    for line in text[len(GCP_HEADER):].splitlines():
        m = GCP_ROW.match(line)
        expect(m is not None, f"the row has the profile's shape ({line})")
        rows.append([int(v) for v in m.groups()])
    expect(len(rows) > 100, f"the default period samples the run ({len(rows)} rows)")
    expect(gcp_line(run) == f"gcp csv=1 rows={len(rows)} weight={sum(r[3] for r in rows)} "
           "period=4096", "the line reports the rows and their weight", run)
    for i, r in enumerate(rows):
        expect(r[0] == i, f"sequence numbers run from 0 (row {i}: {r[0]})")
        expect(r[3] >= 1 and r[5] in (0, 1), f"weight and flags are sound (row {i}: {r})")
        if i:
            expect(r[1] > rows[i - 1][1] and r[2] >= rows[i - 1][2],
                   f"cycles grow and frames never fall (row {i})")
    span = (rows[-1][1] - rows[0][1]) / 4096
    weight = sum(r[3] for r in rows[1:])
    expect(abs(weight - span) <= 1, f"the weights after the first cover the span ({weight} vs {span})")

    os.remove(path)
    run = host_run(args, folder, ["--headless", "--frames", "60", "--gcp-csv", "sub/gcp.csv"])
    expect(gcp_line(run) == "gcp csv=0 rows=0 weight=0 period=4096", "a path is refused", run)
    expect(not os.path.exists(os.path.join(folder, "sub")), "nothing was written")


def case_openxr_ready(args, folder):
    existing = os.path.join(folder, "ready_existing.json")
    with open(existing, "w") as f:
        f.write("keep")
    run = host_run(args, folder, ["--headless", "--frames", "120"],
                   env={"PSX_OPENXR_READY_FILE": existing, "PSX_LOAD_SLOT": "abc"})
    expect(f"fenwarp: refusing existing OpenXR readiness path '{existing}'" in run.err,
           "an existing path is refused", run)
    with open(existing) as f:
        expect(f.read() == "keep", "the existing file is unchanged")

    fresh = os.path.join(folder, "ready.json")
    host_run(args, folder, ["--headless", "--frames", "120"],
             env={"PSX_OPENXR_READY_FILE": fresh, "PSX_LOAD_SLOT": "abc"})
    with open(fresh, newline="") as f:
        text = f.read()
    expect(text.startswith('{"schema":2,"ready":0,"error":"state_load_request_invalid","frame":'),
           f"the receipt reports the invalid request ({text})")
    expect('"openxr":{"session_generation":0,"submitted_session_generation":0,"running":0,'
           '"tracking":0,"submitted":0,"empty":0,"failures":0},"savestate":{' in text,
           f"the receipt holds the XR and save-state objects ({text})")
    expect(text.endswith("}}\n"), f"the receipt ends in braces and a line feed ({text!r})")
    json.loads(text)
    leftovers = [n for n in os.listdir(folder) if n.startswith("ready.json.tmp")]
    expect(not leftovers, f"no temporary file is left ({leftovers})")

    missing = os.path.join(folder, "no_such_folder", "ready.json")
    run = host_run(args, folder, ["--headless", "--frames", "120"],
                   env={"PSX_OPENXR_READY_FILE": missing, "PSX_LOAD_SLOT": "abc"})
    expect(f"fenwarp: cannot publish OpenXR startup receipt '{missing}': " in run.err,
           "a failed write is reported", run)

    idle = os.path.join(folder, "ready_idle.json")
    host_run(args, folder, ["--headless", "--frames", "120"], env={"PSX_OPENXR_READY_FILE": idle})
    expect(not os.path.exists(idle), "without an awaited load no receipt is written: XR never runs")


def case_perf_diag(args, folder):
    on = {"PSX_RUNTIME_PERF_DIAG": "1"}
    run = host_run(args, folder, ["--headless", "--frames", "120"],
                   env={**on, "PSX_RUNTIME_PERF_DIAG_MS": "abc"})
    expect("fenwarp: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='abc'" in run.err,
           "an invalid interval is reported", run)
    expect("fenwarp: runtime perf diagnostics enabled: interval=5000 ms\n" in run.out,
           "the default interval is kept", run)
    run = host_run(args, folder, ["--headless", "--frames", "120"],
                   env={**on, "PSX_RUNTIME_PERF_DIAG_MS": "100"})
    expect("fenwarp: runtime perf diagnostics enabled: interval=250 ms\n" in run.out,
           "a short interval is raised to 250 ms", run)
    run = host_run(args, folder, ["--headless", "--frames", "120"],
                   env={**on, "PSX_BENCH_WINDOW": "10:5"})
    expect("fenwarp: ignoring invalid PSX_BENCH_WINDOW='10:5' (expected start:end, start >= 1, "
           "end > start)" in run.err, "a backwards window is refused", run)
    expect("[BENCH]" not in run.out, "no window is measured", run)
    run = host_run(args, folder, ["--headless", "--frames", "120"],
                   env={**on, "PSX_BENCH_WINDOW": "10:40"})
    bench = [l for l in run.out.splitlines() if l.startswith("[BENCH]")]
    expect(len(bench) == 1 and bench[0].startswith("[BENCH] window=10:40 frames=30 "),
           "one benchmark line covers the window", run)

    # Windowed and paced: about four reports a second over 300 frames (five seconds).
    run = host_run(args, folder, ["--frames", "300"], env={"PSX_FRAME_REPORT_MS": "250"})
    expect("fenwarp: frame report every 250 ms\n" in run.out, "the report is announced", run)
    reports = [l for l in run.out.splitlines() if l.startswith("fenwarp: frames=")]
    elapsed = [int(re.search(r" elapsed_ms=(\d+) ", l).group(1)) for l in reports]
    expect(len(elapsed) >= 10, f"the report repeats ({len(elapsed)} lines)", run)
    gaps = [b - a for a, b in zip(elapsed, elapsed[1:])]
    expect(min(gaps) >= 250, f"reports are at least 250 ms apart ({gaps})", run)
    rate = len(elapsed) / (elapsed[-1] / 1000.0)
    expect(3.0 <= rate <= 4.5, f"about four reports a second ({rate:.2f})", run)
    run = host_run(args, folder, ["--frames", "300"], env={"PSX_FRAME_REPORT_MS": "0"})
    expect("frame report" not in run.out and "fenwarp: frames=" not in run.out,
           "0 turns the report off", run)


def case_post_load_probe(args, folder):
    extra = ["--headless", "--notify-loaded-at", "20", "--frames", "400"]
    run = host_run(args, folder, extra, env={"PSX_POST_LOAD_PROBE": "1"})
    err = run.err.splitlines()
    expect("savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; "
           "live_pc/ci/adv diag on)" in err, "the load arms the probe", run)
    for n in range(1, 33):
        expect(any(l.startswith(f"post_load_probe #{n}: live=0x") for l in err),
               f"frame {n} is reported", run)
    # Guest time moves in every frame: the service passes advance the devices in steps, the
    # largest no more than their sum.
    advances = [tuple(int(v) for v in m.groups()) for m in
                (re.search(r" adv\(n=(\d+) sum=(\d+) max=(\d+) svc=(\d+)\)", l) for l in err
                 if l.startswith("post_load_probe #"))
                if m]
    expect(len(advances) >= 32 and all(n >= 1 and s >= m >= 1 and svc >= 1
                                       for n, s, m, svc in advances[1:]),
           f"device advances in the frame lines {advances[:8]}", run)
    done = [l for l in err if l.startswith("post_load_probe DONE: ")]
    expect(len(done) == 1 and done[0].startswith("post_load_probe DONE: n=300 swap_tot="),
           "the probe ends after 300 frames", run)
    run = host_run(args, folder, extra)
    expect("post_load_probe" not in run.err, "without the switch the probe prints nothing", run)


def case_options_need_host(args, folder):
    for extra in (["--headless"], ["--log-osd"], ["--fast-forward"], ["--dump-latency", "x"],
                  ["--screenshot", "1", "x.png"], ["--trace-window"], ["--fullscreen", "1"],
                  ["--gcp-csv", "x.csv"], ["--notify-loaded-at", "3"]):
        run = Run([args.psxcore, "--bios", args.bios] + extra, folder, env=DUMMY)
        expect(run.code == 2 and "need --host" in run.err, f"{extra[0]} needs --host", run)
    for extra in (["--screenshot", "x", "y.png"], ["--screenshot", "5"], ["--dump-latency"],
                  ["--fullscreen", "3"], ["--fullscreen"], ["--gcp-csv"],
                  ["--notify-loaded-at", "0"], ["--notify-loaded-at", "x"]):
        run = Run([args.psxcore, "--bios", args.bios, "--host"] + extra, folder, env=DUMMY)
        expect(run.code == 2, f"{' '.join(extra)} is refused", run)


def heap_tables(run):
    """The bytes of big rings and tables taken on the heap, by kind, from --dump-heap-tables."""
    lines = [line for line in run.out.splitlines() if line.startswith("heap_tables ")]
    expect(len(lines) == 1, "one heap_tables line", run)
    return {key: int(value) for key, value in (field.split("=") for field in lines[0].split()[1:])}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# The function-entry ring alone: 4,194,304 records of nine words.
FNTRACE_RING_BYTES = 4194304 * 36
# The SIO byte trace and interrupt ring (1,048,576 records each) and the guest cycle profile ring
# (524,288 records) at least, whatever their record sizes.
ALWAYS_AT_LEAST = 2 * 1048576 + 524288


def case_heap_tables(args, folder):
    # A headless session that never arms the debug server or PGXP takes only the rings recorded
    # from start-up on; the server's start takes its own rings, the PGXP switch its tables.
    plain = heap_tables(host_run(args, folder, ["--headless", "--frames", "120",
                                                "--dump-heap-tables"]))
    expect(plain["debug"] == 0, f"no debug-server ring without the server (got {plain})")
    expect(plain["on_use"] == 0, f"no table taken on first use (got {plain})")
    expect(plain["always"] >= ALWAYS_AT_LEAST, f"the always-recorded rings are taken ({plain})")
    served = heap_tables(host_run(args, folder, ["--headless", "--frames", "120",
                                                 "--debug-port", str(free_port()),
                                                 "--dump-heap-tables"]))
    expect(served["debug"] >= FNTRACE_RING_BYTES, f"the server's start takes its rings ({served})")
    expect(served["always"] == plain["always"], f"the same always-recorded rings ({served})")
    pgxp = heap_tables(host_run(args, folder, ["--headless", "--frames", "120", "--pgxp",
                                               "--dump-heap-tables"]))
    expect(pgxp["on_use"] > 0, f"PGXP takes its tables when switched on ({pgxp})")
    expect(pgxp["debug"] == 0, f"PGXP takes no debug-server ring ({pgxp})")


# The present image ring's storage: 600 thumbnails of at most 720 x 120 pixels of 16 bits.
PRESENT_IMAGE_RING_BYTES = 600 * 720 * 120 * 2


def case_present_image_ring_storage(args, folder):
    # The presented frames feed the present image ring only while the debug server listens or
    # PSX_PRESENT_IMAGE_RING asks for it: only then is its storage taken.
    rows = [([], {}, 0),
            ([], {"PSX_PRESENT_IMAGE_RING": "0"}, 0),
            ([], {"PSX_PRESENT_IMAGE_RING": "1"}, PRESENT_IMAGE_RING_BYTES),
            (["--debug-port", str(free_port())], {}, PRESENT_IMAGE_RING_BYTES),
            (["--debug-port", str(free_port())], {"PSX_PRESENT_IMAGE_RING": "0"}, 0)]
    for extra, env, on_use in rows:
        tables = heap_tables(host_run(args, folder, ["--frames", "120", "--dump-heap-tables"] +
                                      extra, env=env))
        expect(tables["on_use"] == on_use, f"{extra} {env}: {tables}")


CASES = {"headless_latency": case_headless_latency, "pacing": case_pacing,
         "fast_forward": case_fast_forward, "screenshot": case_screenshot,
         "demo_audio": case_demo_audio, "gcp_csv": case_gcp_csv,
         "openxr_ready": case_openxr_ready, "perf_diag": case_perf_diag,
         "post_load_probe": case_post_load_probe,
         "options_need_host": case_options_need_host, "heap_tables": case_heap_tables,
         "present_image_ring_storage": case_present_image_ring_storage}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--psxcore", required=True)
    parser.add_argument("--bios", required=True)
    parser.add_argument("--disc")
    parser.add_argument("--case", required=True, choices=sorted(CASES))
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        CASES[args.case](args, folder)
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
