#!/usr/bin/env python3
"""Overlay capture end to end through psxcore_ovldisc: the disc program loads OVLA.BIN to
0x80180000 by disc DMA, runs it, and after 120 frames loads OVLB.BIN over it. The overwritten
code is preserved by the background writer, the shutdown writes the latest capture, and both
land in the content store and the history.

Every run happens in a temporary folder of its own."""

import argparse
import base64
import glob
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKOUT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "codegen"))

from codegen_elf import function_symbols  # noqa: E402

sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import dbg  # noqa: E402

sys.path.insert(0, os.path.join(HERE, "..", "startup"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from private_exe import private_executable  # noqa: E402
from startup_cases import env_with, layout  # noqa: E402
from bios_module_cases import SCPH1001_CRC, forged_image, module_path, start  # noqa: E402
from overlay_checks import check, run_in_temp  # noqa: E402

OVERLAY_REGION_PAGE = 0x98
# Where the disc program loads its 4 KiB overlays (physical address).
OVERLAY_OFFSET = 0x00180000
LISTEN_POLLS = 600
RESULTS = 0x80100000
VARIANT = 0x80100100
LOOP_COUNT = 400
# The whole loop (capture, compile, publication, native dispatch) finishes well within this.
LOOP_SECONDS = 120
SESSION = re.compile(r"^[0-9]{8}T[0-9]{6}Z-p[0-9]+$")
DOC_HEAD = "[\n  {\n    \"schema\": \"fenwarp overlay capture v3\",\n"
DOC_TAIL = "\n  }\n]\n"


def fnv64(data):
    h = 0x14650FB0739D0383
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def read(path, mode="rb"):
    with open(path, mode) as f:
        return f.read()


def run(args, work):
    cmd = [args.psxcore, "--bios", args.bios, "--disc", args.disc,
           "--overlay-capture", os.path.join(work, "caps", "overlay_captures.json"),
           "--overlay-history", os.path.join(work, "hist"), "--frames", "600",
           "--dump-overlay-stats"]
    proc = subprocess.run(cmd, cwd=work, capture_output=True, text=True, timeout=300)
    check(proc.returncode == 0, f"exit code {proc.returncode}: {proc.stderr[-2000:]}")
    return proc


def overlay_window(doc, where):
    """The one window at or above the overlay region."""
    windows = [w for w in json.loads(doc) if int(w["load_addr"], 16) & 0x1FFFFFFF >=
               OVERLAY_REGION_PAGE << 12]
    check(len(windows) == 1, f"{where}: {len(windows)} windows in the overlay region")
    return windows[0] if windows else None


def check_window(w, overlay, leaf, where):
    check(w["load_addr"] == "0x80180000", f"{where}: load_addr {w['load_addr']}")
    check(w["size"] == 4100 and w["guard_bytes"] == 4, f"{where}: size {w['size']}")
    check(base64.b64decode(w["bytes_b64"])[:4096] == overlay, f"{where}: bytes")
    pcs = [int(p, 16) for p in w["executed_pcs"]]
    check(pcs and all(0x80180000 <= p <= 0x80180FFC for p in pcs), f"{where}: executed_pcs")
    check(leaf in pcs, f"{where}: the leaf {leaf:#x} not in executed_pcs")
    check(w["seeds"] == w["dispatch_entry_pcs"], f"{where}: seeds")
    check(w["function_entry_pcs"] == [], f"{where}: function_entry_pcs")
    check(w["dispatch_entry_segments"] == {"kuseg": [], "kseg0": w["dispatch_entry_pcs"],
                                           "kseg1": []}, f"{where}: segments")


def case_capture_history(args, work):
    caps = os.path.join(work, "caps")
    hist = os.path.join(work, "hist")
    store = os.path.join(caps, "overlay_captures.json.d")
    addendum = os.path.join(caps, "overlay_captures.addendum.jsonl")
    leaf = function_symbols(args.elf)["ovl_leaf"]
    ovla = read(os.path.join(args.overlays, "OVLA.BIN"))
    ovlb = read(os.path.join(args.overlays, "OVLB.BIN"))

    proc = run(args, work)
    check(f"fenwarp: durable overlay capture history enabled ({addendum}; immutable dir={hist})\n"
          in proc.stdout, "the history line")
    # The overlay's two sectors, once as OVLA and then as OVLB, and the BIOS's directory sector
    # buffer, which its file lookups fill by disc DMA after the program started.
    check("\ncapture_entries=3\n" in proc.stdout, "capture_entries")
    check("\ncapture_active=1\n" in proc.stdout, "capture_active")

    lines = read(addendum, "r").splitlines()
    check(len(lines) == 2, f"{len(lines)} addendum lines")
    docs = []
    for n, line in enumerate(lines[:2], 1):
        r = json.loads(line)
        check(r["schema"] == "fenwarp overlay capture addendum v2", f"record {n} schema")
        check(r["game"] == "FIXTURE" and r["sequence"] == n, f"record {n}: {line[:200]}")
        check(r["reason"] == ("preserve-outgoing" if n == 1 else "shutdown-or-manual"),
              f"record {n} reason {r['reason']}")
        check(SESSION.match(r["session"]) is not None, f"record {n} session {r['session']}")
        check(re.match(r"^[0-9A-F]{16}$", r["fnv64"]) is not None, f"record {n} fnv64")
        stored = read(os.path.join(store, r["fnv64"] + ".json"))
        check(f"{fnv64(stored):016X}" == r["fnv64"], f"record {n}: fnv64 of the store file")
        check(r["snapshot"] == os.path.join(
            hist, f"FIXTURE_{r['session']}_000{n}_{r['fnv64']}.json"), f"record {n} snapshot")
        check(read(r["snapshot"]) == stored, f"record {n}: the persisted copy")
        doc = stored.decode()
        check(doc.startswith(DOC_HEAD) and doc.endswith(DOC_TAIL), f"record {n}: document frame")
        docs.append(doc)
    if len(docs) == 2:
        check(read(os.path.join(caps, "overlay_captures.json")) == docs[1].encode(),
              "the latest file is the second document")
        for doc, overlay, where in ((docs[0], ovla, "preserved"), (docs[1], ovlb, "latest")):
            w = overlay_window(doc, where)
            if w:
                check_window(w, overlay, leaf, where)

    stored_before = sorted(os.listdir(store))
    run(args, work)
    check(sorted(os.listdir(store)) == stored_before, "a second run adds no store file")
    lines = read(addendum, "r").splitlines()
    check(len(lines) == 4, f"{len(lines)} addendum lines after the second run")
    if len(lines) == 4:
        first, third, fourth = json.loads(lines[0]), json.loads(lines[2]), json.loads(lines[3])
        check((third["sequence"], fourth["sequence"]) == (1, 2), "second run's sequences")
        check(third["session"] == fourth["session"] != first["session"], "a new session")


def case_autocompile_config(args, work):
    """The configuration checks of --overlay-autocompile, one run per command."""
    folder = os.path.join(work, "a b")
    os.makedirs(folder)
    true_path = shutil.which("true")
    python_path = shutil.which("python3")
    missing = "missing/fenwarp-game"
    rows = [
        ("true" + " " * 8187, None, f"fenwarp: overlay autocompile interpreter: {true_path}\n",
         None, "1", ""),
        ("true" + " " * 8188, None, None,
         "fenwarp: overlay autocompile command is 8192 chars, over the 8191-char limit; "
         "autocompile DISABLED. Shorten the command (an @file for long --force-interior lists) "
         "instead of relying on truncation.\n", "0", ""),
        ("nosuchprog-q7 --recompiler x", None,
         "fenwarp: overlay autocompile interpreter 'nosuchprog-q7' does not resolve on PATH "
         "\u2014 every compile run will fail.\n", None, "1",
         "overlay autocompile interpreter \"nosuchprog-q7\" does not resolve on PATH; every "
         "compile run will fail and overlay execution will stay in the interpreter."),
        (f"python3 -c pass --recompiler {missing}", work,
         f"fenwarp: overlay autocompile interpreter: {python_path}\n"
         f"fenwarp: WARNING: overlay autocompile --recompiler \"{missing}\" does not exist "
         f"(resolved to \"{work}/{missing}\").\n"
         "  Every overlay compile will fail and execution will stay in the interpreter.\n"
         "  Query the debug server's autocompile_status (\"degraded_reason\") to see this "
         "without a console.\n", None, "1",
         f"overlay autocompile cannot start: --recompiler \"{missing}\" does not exist (resolved "
         f"to \"{work}/{missing}\"). Every compile will fail and overlay execution will stay in "
         "the interpreter. Fix the path in [runtime] overlay_autocompile_cmd, or build the "
         "recompiler where it points."),
        ("\"python3\" -c pass --recompiler=/nonexistent/fg", None,
         "fenwarp: WARNING: overlay autocompile --recompiler \"/nonexistent/fg\" does not exist "
         "(resolved to \"/nonexistent/fg\").\n", None, "1", None),
        (f"/usr/bin/env true --runtime-include \"{folder}\"", None,
         "fenwarp: overlay autocompile interpreter: /usr/bin/env\n", None, "1", ""),
    ]
    for command, cwd, out, err, configured, degraded in rows:
        cmd = [args.psxcore, "--bios", args.bios, "--disc", args.disc, "--frames", "1",
               "--overlay-autocompile", command, "--dump-overlay-stats"]
        if cwd:
            cmd += ["--overlay-autocompile-cwd", cwd]
        proc = subprocess.run(cmd, cwd=work, capture_output=True, text=True, timeout=300)
        what = command.strip()[:60]
        check(proc.returncode == 0, f"{what}: exit code {proc.returncode}")
        if out is not None:
            check(out in proc.stdout, f"{what}: stdout {proc.stdout[:600]!r}")
        if err is not None:
            check(err in proc.stderr, f"{what}: stderr {proc.stderr[:600]!r}")
        check(f"\nac_configured={configured}\n" in proc.stdout, f"{what}: ac_configured")
        if degraded is not None:
            check(f"\nac_degraded={degraded}\n" in proc.stdout, f"{what}: ac_degraded")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Session:
    """The program with a debug port, its standard output and error in one file; `quit` ends it
    (a run still going when the case leaves is killed)."""

    def __init__(self, cmd, cwd, env=None):
        self.port = free_port()
        self.out_path = os.path.join(cwd, f"output-{self.port}.txt")
        with open(self.out_path, "wb") as out:
            self.proc = subprocess.Popen(cmd + ["--debug-port", str(self.port)], cwd=cwd, stdout=out,
                                         stderr=subprocess.STDOUT, env=env)
        listening = f"fenwarp: debug server LISTENING on 127.0.0.1:{self.port}"
        for _ in range(LISTEN_POLLS):
            if listening in self.output() or self.proc.poll() is not None:
                break
            time.sleep(0.05)

    def output(self):
        return read(self.out_path).decode(errors="replace")

    def raw(self, request):
        return dbg.request(request, self.port).decode()

    def json(self, request):
        return json.loads(self.raw(request).split("\n")[0])

    def poll(self, request, done, seconds):
        """The first reply that `done` accepts within `seconds`, else None."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            reply = self.json(request)
            if done(reply):
                return reply
            time.sleep(0.1)
        return None

    def word(self, address):
        return int.from_bytes(bytes.fromhex(self.json(
            f'{{"cmd":"read_ram","id":90,"addr":"0x{address:08X}","len":4}}')["hex"]), "little")

    def quit(self, what):
        self.raw('{"cmd":"quit","id":99}')
        check(self.proc.wait(timeout=60) == 0, f"{what}: quit exit code")

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def autocompile_session(args, work, command, extra=()):
    """Runs the host with `command` configured, starts one compile run through the debug server
    and answers the status once the run is collected (None when it never is)."""
    s = Session([args.psxcore, "--bios", args.bios, "--disc", args.disc, "--host", "--headless",
                 "--overlay-autocompile", command, *extra], work)
    try:
        first = s.json('{"cmd":"autocompile_run","id":1}')
        check(first.get("started") == 1 and first.get("backend") == "gcc", f"run: {first}")
        again = s.json('{"cmd":"autocompile_run","id":1}')
        status = s.poll('{"cmd":"autocompile_status","id":2}',
                        lambda st: st["compile"]["state"] == "idle" and st["compile"]["runs"] >= 1, 60)
        if status is not None:
            status["second_run_started"] = again.get("started")
            status["candidates"] = s.json('{"cmd":"overlay_candidates","id":2}')["candidates"]
            status["registered"] = s.json('{"cmd":"overlay_loader_status","id":3}')["registered"]
        s.quit(command)
    finally:
        s.close()
    check(status is not None, f"{command}: the run was never collected")
    return status


def case_autocompile_child(args, work):
    """Fake children through the program's own host frame and debug server."""
    ok_line = "PSX_SHARD_RESULT ok=3 failed=0 skipped=1"
    elsewhere = os.path.join(work, "elsewhere", "00180000_00000000.so")
    rows = [
        (f"printf '{ok_line}\\n'",
         {"runs": 1, "fails": 0, "last_exit": 0, "consecutive_fails": 0, "shard_ok": 3,
          "shard_fail": 0, "shard_skipped": 1, "shard_result_seen": 1,
          "output_tail": ok_line + "\n"}),
        (f"printf '{ok_line} extra=12\\n'", {"fails": 0, "shard_ok": 3}),
        (f"printf '{ok_line} word\\n'", {"fails": 1, "shard_result_seen": 0}),
        (f"printf '{ok_line}'", {"fails": 1, "shard_ok": 3}),
        ("printf 'PSX_SHARD_RESULT ok=1 failed=1 skipped=0\\n'", {"fails": 1, "shard_fail_total": 1}),
        ("sh -c 'exit 2'", {"fails": 1, "last_exit": 2}),
        (f"head -c 1024 /dev/zero | tr '\\0' x; echo; printf '{ok_line}\\n'", {"fails": 1}),
        (f"echo 'PSX_SHARD_PUBLISHED {elsewhere}'; echo '{ok_line}'",
         {"publish_prepare_count": 1, "publish_prepare_fail": 1, "publish_prepare_retry": 2,
          "publish_prepare_giveup": 1, "fails": 1}),
    ]
    for command, want in rows:
        st = autocompile_session(args, work, command)
        if st is None:
            continue
        if "runs" in want:
            # A quick child may be done before the second request arrives, which then starts
            # a second run.
            want = dict(want, runs=want["runs"] + st["second_run_started"])
        got = {k: st["compile"].get(k) for k in want}
        check(got == want, f"{command}: {got} != {want}")
        if want["fails"]:
            # Running or backing off after the failure: no second run either way (a quick child
            # that succeeds may be done before the second request arrives).
            check(st["second_run_started"] == 0, f"{command}: a second run started at once")
            check(1 <= st["compile"]["retry_ms"] <= 1000, f"{command}: retry_ms")

    # A child that copies a built shard into the cache and announces it.
    cache = os.path.join(work, "cache")
    source = glob.glob(os.path.join(args.fixture_shard_dir, "*.so"))[0][:-3]
    dest = os.path.join(cache, *os.path.normpath(args.fixture_shard_dir).split(os.sep)[-4:])
    name = os.path.basename(source)
    copy = (f"mkdir -p '{dest}' && cp '{source}.ranges' '{dest}/' && cp '{source}.so' '{dest}/' && "
            f"echo 'PSX_SHARD_PUBLISHED {dest}/{name}.so' && printf 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0\\n'")
    st = autocompile_session(args, work, copy, ["--overlay-cache", cache])
    if st is not None:
        check((st["compile"]["fails"], st["compile"]["publish_prepare_count"]) == (0, 1),
              f"copied shard: {st['compile']}")
        check(st["candidates"] != [], "the copied shard's candidates")


def case_autocompile_backoff(args, work):
    """A failing child: no second run during the back-off, runs again after 1 and 2 s, and the
    third failure in a row warns once and degrades."""
    s = Session([args.psxcore, "--bios", args.bios, "--disc", args.disc, "--host", "--headless",
                 "--overlay-autocompile", "sh -c 'exit 2'"], work)
    try:
        for n, wait in ((1, 0.0), (2, 1.2), (3, 2.2)):
            time.sleep(wait)
            check(s.json('{"cmd":"autocompile_run","id":1}')["started"] == 1, f"run {n} started")
            check(s.json('{"cmd":"autocompile_run","id":1}')["started"] == 0, f"run {n}: a second at once")
            st = s.poll('{"cmd":"autocompile_status","id":2}',
                        lambda r: r["compile"]["state"] == "idle" and r["compile"]["runs"] >= n, 30)
            check(st is not None and st["compile"]["fails"] == n, f"run {n} collected: {st}")
        c = st["compile"] if st else {}
        check((c.get("degraded"), c.get("consecutive_fails")) == (1, 3), f"after three: {c}")
        check(c.get("degraded_reason") ==
              "overlay autocompile failed 3 consecutive runs (last exit 2); nothing is being compiled "
              "to native code, so overlay execution stays in the interpreter. Check [runtime] "
              "overlay_autocompile_cmd in game.toml: every path in it must resolve from the process "
              "working directory.", f"reason {c.get('degraded_reason')!r}")
        s.quit("back-off")
    finally:
        s.close()
    warning = ("fenwarp: WARNING: overlay autocompile has failed 3 consecutive runs (last exit 2).\n"
               "  Nothing is being compiled to native code, so overlay execution stays in the interpreter and\n"
               "  frame times will be far worse than this build is capable of.\n"
               "  Check [runtime] overlay_autocompile_cmd in game.toml: every path in it must resolve from the\n"
               "  process working directory, and the recompiler and tools/compile_overlays.py it names must exist.\n"
               "  Last compiler output:\n"
               "    (no output captured)\n")
    check(s.output().count(warning) == 1, f"the warning once: {s.output()[-1500:]!r}")


def fixture_results(variant):
    """The four result words the disc program stores for the loaded variant."""
    add = 3 if variant == 0xA else 4
    mask = 0xFFFFFFFF
    loop = 1
    for i in range(LOOP_COUNT):
        loop = (loop * 33 + i) & mask
    game_twice = 11 * 2 + 7
    return [sum(i + add for i in range(48)) & mask, loop, (9 + add) * 2 + (10 + add), game_twice + 1]


def case_autocompile_loop(args, work):
    """The whole loop with the real child: captured overlay code compiled into a shard while the
    program runs, published and run natively."""
    cache = os.path.join(work, "cache")
    child = f"python3 {os.path.join(CHECKOUT, 'tools', 'codegen', 'compile_overlays.py')}"
    s = Session([args.psxcore, "--bios", args.bios, "--disc", args.disc, "--host", "--headless",
                 "--overlay-cache", cache, "--overlay-capture",
                 os.path.join(work, "caps", "overlay_captures.json"), "--overlay-autocompile", child],
                work)
    try:
        status = s.poll('{"cmd":"overlay_loader_status","id":1}',
                        lambda r: r["dispatch_native"] > 0 and r["registered"] > 0, LOOP_SECONDS)
        check(status is not None, "no native dispatch of a compiled shard in time")
        # Autocapture may have started the next run meanwhile: its counters are read once it ends.
        st = s.poll('{"cmd":"autocompile_status","id":2}', lambda r: r["compile"]["state"] == "idle",
                    LOOP_SECONDS) or s.json('{"cmd":"autocompile_status","id":2}')
        c = st["compile"]
        check(st["autocapture_enabled"] == 1 and st["triggers"] >= 1, f"autocapture: {st}")
        check(c["runs"] >= 1 and c["fails"] == 0 and c["shard_fail_total"] == 0 and c["shard_ok"] >= 1
              and c["shard_result_seen"] == 1, f"compile: {c}")
        check(re.search(r"PSX_SHARD_RESULT ok=\d+ failed=0 skipped=\d+\n$", c["output_tail"]) is not None,
              f"output_tail {c['output_tail']!r}")
        check_overlay_results(s)
        s.quit("the loop")
    finally:
        s.close()
    leaf = function_symbols(args.elf)["ovl_leaf"]
    libraries = glob.glob(os.path.join(cache, "FIXTURE", "gcc", "linux-x64", "cg*_gc00000000_f2",
                                       "00180000_*_*.so"))
    named = [p for p in libraries if re.fullmatch(r"00180000_[0-9A-F]{8}_[0-9A-F]{8}\.so", os.path.basename(p))]
    check(named, f"no shard library of the overlay region: {libraries}")
    check(any(f"F {leaf:08X} " in read(p[:-3] + ".ranges", "r") for p in named), "the leaf's F record")


def case_debug_commands(args, work):
    """The overlay debug commands against the running disc program."""
    t = os.path.join(work, "T")
    cache = os.path.join(t, 'ca"che')
    os.makedirs(t)
    s = Session([args.psxcore, "--bios", args.bios, "--disc", args.disc, "--overlay-cache", cache,
                 "--overlay-capture", os.path.join(t, "caps", "overlay_captures.json")], t)
    try:
        check(s.poll('{"cmd":"read_ram","id":0,"addr":"0x80100100","len":4}',
                     lambda r: r["hex"] == "0b000000", LOOP_SECONDS) is not None, "OVLB never loaded")
        s.raw('{"cmd":"overlay_native_block","id":1,"addr":"80180000"}')
        check(re.fullmatch(r'\{"id":1,"ok":true,"count":1,"hits":\d+,"blocked":\["0x00180000"\]\}\n\n',
                           s.raw('{"cmd":"overlay_native_block","id":1,"addr":"80180000"}')), "block twice")
        for n in range(1, 65):
            r = s.json(f'{{"cmd":"overlay_native_block","id":1,"addr":"{0x180000 + 4 * n:X}"}}')
        check(r["count"] == 64 and "0x00180100" not in r["blocked"], f"65 addresses: {r['count']}")
        wanted = [
            ('{"cmd":"overlay_native_block","id":2,"clear":1}',
             '{"id":2,"ok":true,"count":0,"hits":0,"blocked":[]}\n\n'),
            ('{"cmd":"overlay_native_event_granularity","id":3}',
             '{"id":3,"ok":false,"error":"missing mode (conservative|normal)"}\n'),
            ('{"cmd":"overlay_native_event_granularity","id":3,"mode":"conservative"}',
             '{"id":3,"ok":true,"event_granularity":"conservative"}\n\n'),
            ('{"cmd":"overlay_native_event_granularity","id":3,"mode":"conservativ"}',
             '{"id":3,"ok":true,"event_granularity":"normal"}\n\n'),
            ('{"cmd":"overlay_irq_ratelimit","id":4,"n":0}',
             '{"id":4,"ok":true,"irq_suppress":1,"ratelimit":1}\n\n'),
            ('{"cmd":"overlay_cps_probe","id":5,"addr":"80180000"}',
             '{"id":5,"ok":true,"probe_pc":"0x00180000","count":0,"chosen_addr":"0x00000000","ci":-2,'
             '"chosen_nranges":-1,"cands_in_range":0,"crc_matched":-1,"outcome":-1}\n\n'),
            ('{"cmd":"autocompile_run","id":10}', '{"id":10,"ok":true,"started":0,"backend":"gcc"}\n\n'),
            ('{"cmd":"overlay_rescan","id":11}', '{"id":11,"ok":true}\n\n'),
        ]
        for request, reply in wanted:
            got = s.raw(request)
            check(got == reply, f"{request}: {got!r}")
        static = s.raw('{"cmd":"overlay_static_entries","id":6,"limit":0}')
        r = json.loads(static)
        check(not static.endswith("\n\n") and (r["entries"], r["total_hits"], r["range_lo"], r["range_hi"],
                                               r["top"]) == (0, 0, "0x00000000", "0x20000000", []),
              f"static entries {static!r}")
        check(s.json('{"cmd":"overlay_candidates","id":7,"lazy":1}')["candidates"] ==
              s.json('{"cmd":"overlay_candidates","id":7}')["candidates"], "lazy without pc")
        # Two sectors of the overlay (OVLA, then OVLB) and the BIOS's directory sector buffer.
        r = s.json('{"cmd":"overlay_capture_dump","id":7}')
        check(r["capture_entries"] == 3 and os.path.exists(os.path.join(t, "caps", "overlay_captures.json")),
              f"capture dump {r}")
        overlay = read(os.path.join(args.overlays, "OVLB.BIN"))
        crc = f"{zlib.crc32(overlay):08X}"
        region = {"addr": "0x00180000", "size": 4096, "crc32": f"0x{crc}", "file": f"{crc}.bin"}
        regions = s.json('{"cmd":"overlay_dump","id":8}')["regions"]
        check(region in regions, f"overlay_dump {regions}")
        check(read(os.path.join(t, "overlays", f"{crc}.bin")) == overlay, "the dumped overlay")
        check(s.json('{"cmd":"overlay_dump","id":8,"lo":"0x800000"}')["regions"] == [], "lo past RAM")
        check(s.json('{"cmd":"overlay_dump","id":8,"dir":"../x"}')["regions"] == regions, "refused dir")
        fp = os.path.join(t, "fp.json")
        check(s.json(f'{{"cmd":"overlay_fp_dump","id":9,"path":"{fp}"}}') ==
              {"id": 9, "ok": True, "file": fp, "entries": 0}, "fp_dump of a path")
        status = json.loads(s.raw('{"cmd":"overlay_loader_status","id":12}').split("\n")[0])
        check(status["cache_dir"].endswith('ca"che') and status["game_id"] == "FIXTURE",
              f"loader status {status['cache_dir']} {status['game_id']}")
        s.quit("debug commands")
    finally:
        s.close()
    check(not os.path.exists(os.path.join(work, "x")) and not os.path.exists(fp), "refused paths written")
    out = s.output()
    for name in ("../x", fp):
        check(f"fenwarp: debug server refused path '{name}': only a bare file name is accepted\n" in out,
              f"the refusal of {name}")


def codegen_hash():
    with open(os.path.join(CHECKOUT, "runtime", "include", "psx_module_abi.h")) as f:
        return int(re.search(r"kPsxCodegenHash = 0x([0-9A-Fa-f]+)", f.read()).group(1), 16)


def toolchain_run(args, root, cwd, compile_run):
    """The program laid out in root with the build's toolchain beside it; the run's output and
    its autocompile status (after one compile run when asked)."""
    s = Session([os.path.join(root, "marrowline"), "--headless", "--no-launcher"], cwd,
                env=env_with({"PSX_DEBUG_SERVER": "1"}))
    try:
        st = s.json('{"cmd":"autocompile_status","id":1}')
        if compile_run:
            check(s.json('{"cmd":"autocompile_run","id":2}')["started"] == 1, f"{root}: run started")
            st = s.poll('{"cmd":"autocompile_status","id":3}',
                        lambda r: r["compile"]["state"] == "idle" and r["compile"]["runs"] >= 1,
                        LOOP_SECONDS) or st
        s.quit(root)
    finally:
        s.close()
    return s.output(), st


def case_toolchain_program(args, work):
    """The program with the build's overlay toolchain beside it, in a folder without and with a
    blank in its path, and with a stale toolchain."""
    cwd = os.path.join(work, "cwd")
    os.makedirs(cwd)
    with open(os.path.join(args.build, "overlay_toolchain", "compiler.txt")) as f:
        compiler = f.readline().rstrip("\n")
    for folder in ("T", "T/a b"):
        root = os.path.join(work, folder)
        os.makedirs(root)
        layout(args, root)
        shutil.copytree(os.path.join(args.build, "overlay_toolchain"),
                        os.path.join(root, "overlay_toolchain"), symlinks=True)
        with open(os.path.join(root, "game.toml"), "a") as f:
            f.write("\n[runtime]\noverlay_cache = true\n")
        # The demo loads no code at run time: an empty document, so the compile run that proves
        # the built command reaches the child has nothing to build.
        with open(os.path.join(root, "overlay_captures.json"), "w") as f:
            f.write("[]\n")
        out, st = toolchain_run(args, root, cwd, compile_run=True)
        tc = os.path.join(root, "overlay_toolchain")
        for line in (f"fenwarp: gcc tier using bundled toolchain ({tc}) with {compiler}\n",
                     f"fenwarp: overlay autocompile interpreter: {tc}/python/python3\n",
                     f"fenwarp: overlay autocompile enabled (gcc); cache={root}/cache; "
                     f"captures={root}/overlay_captures.json\n"):
            check(line in out, f"{folder}: missing {line!r}")
        check("WARNING" not in out, f"{folder}: a warning")
        c = st["compile"]
        check((c["degraded"], c["configured"], c["fails"]) == (0, 1, 0),
              f"{folder}: status {c}")
        check(c["output_tail"].endswith("failed=0 skipped=0\n"), f"{folder}: child output {c['output_tail']!r}")
    root = os.path.join(work, "T")
    header = os.path.join(root, "overlay_toolchain", "include", "overlay_codegen_hash.h")
    with open(header, "w") as f:
        f.write("#define PSX_OVERLAY_CODEGEN_HASH 0x12345678\n")
    out, st = toolchain_run(args, root, cwd, compile_run=False)
    check("autocompile enabled" not in out, "a stale toolchain enables autocompile")
    c = st["compile"]
    check((c["configured"], c["degraded"]) == (0, 1), f"stale: {c}")
    check(c["degraded_reason"].startswith(
        f"stale overlay toolchain: {header} names codegen hash 0x12345678 but this runtime was built "
        f"with 0x{codegen_hash():08x}, so compiled shards would land in a cache directory the runtime "
        "never reads and every overlay would stay interpreted."), f"stale reason {c['degraded_reason']!r}")


def program_root(args, work, folder):
    """The program laid out in work/folder with a copy of the build's toolchain beside it and
    overlay caching on."""
    root = os.path.join(work, folder)
    os.makedirs(root)
    layout(args, root)
    shutil.copytree(os.path.join(args.build, "overlay_toolchain"), os.path.join(root, "overlay_toolchain"),
                    symlinks=True)
    with open(os.path.join(root, "game.toml"), "a") as f:
        f.write("\n[runtime]\noverlay_cache = true\n")
    return root


def check_overlay_results(s):
    """Once the disc program has switched to its second overlay (a frame after the switch, so that
    the words are not read while the frame that switches stores them), its result words are the
    loaded variant's."""
    check(s.poll('{"cmd":"read_ram","id":0,"addr":"0x80100100","len":4}',
                 lambda r: r["hex"] == "0b000000", LOOP_SECONDS) is not None, "OVLB never loaded")
    switched = s.json('{"cmd":"frame","id":0}')["frame"]
    check(s.poll('{"cmd":"frame","id":0}', lambda r: r["frame"] > switched, LOOP_SECONDS)
          is not None, f"no frame after {switched}")
    variant = s.word(VARIANT)
    results = [s.word(RESULTS + 4 * n) for n in range(4)]
    check(variant in (0xA, 0xB) and results == fixture_results(variant),
          f"variant {variant:#x} results {results}")


def program_capture_loop(args, root, tier, env, extra=()):
    """The program plays the overlay disc in diff mode: the capture it writes is compiled by the
    toolchain's own command into the tier's shard folder, and the overlay's leaf runs natively
    beside the interpreter with equal results. The autocompile status and the program's output."""
    cwd = os.path.join(root, "cwd")
    os.makedirs(cwd)
    leaf = function_symbols(args.elf)["ovl_leaf"]

    def leaf_compared(reply):
        return any(int(c["addr"], 16) & 0x1FFFFFFF == leaf & 0x1FFFFFFF and c["diff_passes"] >= 1
                   for c in reply["candidates"])

    s = Session([os.path.join(root, "marrowline"), "--headless", "--no-launcher", "--disc", args.disc, *extra], cwd,
                env=env_with(dict(env, PSX_DEBUG_SERVER="1", PSX_OVERLAY_DIFF="1")))
    try:
        check(s.poll('{"cmd":"overlay_candidates","id":1}', leaf_compared, LOOP_SECONDS) is not None,
              f"{tier}: the overlay's leaf never ran from a compiled shard")
        shadow = s.json('{"cmd":"overlay_shadow_dump","id":2}')["shadow"]
        st = s.poll('{"cmd":"autocompile_status","id":3}', lambda r: r["compile"]["state"] == "idle",
                    LOOP_SECONDS) or s.json('{"cmd":"autocompile_status","id":3}')
        check_overlay_results(s)
        s.quit(tier)
    finally:
        s.close()
    out = s.output()
    # The disc program's own text (not the game unit's) is captured and compiled too; only the
    # overlay region's comparisons are this case's.
    overlay = [r for r in shadow["records"] if int(r["addr"], 16) & 0x1FFFF000 == OVERLAY_OFFSET]
    check(shadow["shadow_calls"] > 0 and overlay == [], f"{tier}: shadow of the overlay {overlay}")
    c = st["compile"]
    check(c["runs"] >= 1 and c["fails"] == 0 and c["shard_fail_total"] == 0 and c["shard_ok"] >= 1,
          f"{tier}: compile {c}")
    captures = os.path.join(root, "overlay_captures.json")
    check(f"fenwarp: overlay autocompile enabled ({tier}); cache={root}/cache; captures={captures}\n" in out,
          f"{tier}: not enabled: {out[-2000:]}")
    check(overlay_window(read(captures, "r"), "the program's capture") is not None, "no overlay window")
    libraries = [p for p in glob.glob(os.path.join(root, "cache", "SLUS-00001", tier, "linux-x64",
                                                   f"cg*_{codegen_hash():08x}_gc*_f2", "00180000_*_*.so"))
                 if re.fullmatch(r"00180000_[0-9A-F]{8}_[0-9A-F]{8}\.so", os.path.basename(p))]
    check(any(f"F {leaf:08X} " in read(p[:-3] + ".ranges", "r") for p in libraries),
          f"{tier}: no shard of the overlay with the leaf: {libraries}")
    return c, out


def case_toolchain_capture(args, work):
    """The program with the build's toolchain beside it compiles what it captured of the overlay
    disc with the command it builds for the toolchain, and runs the shard. Its game.toml is named
    relative to the program's working folder, which is not the child's."""
    program_capture_loop(args, program_root(args, work, "T"), "gcc", {}, ["--game", "../game.toml"])


def case_toolchain_tcc(args, work):
    """Without gcc, cc or clang on the search path and without the toolchain's compiler.txt the
    program picks the "tcc" tier: its command builds C shards with the toolchain's tcc, and they
    run and compare clean beside the interpreter."""
    root = program_root(args, work, "T")
    tc = os.path.join(root, "overlay_toolchain")
    os.remove(os.path.join(tc, "compiler.txt"))
    path = os.path.join(work, "bin")
    os.makedirs(path)
    os.symlink(shutil.which("tcc"), os.path.join(path, "tcc"))
    # The toolchain's Python is the build's, which may be a launcher that searches the path: this
    # interpreter itself needs nothing there.
    python = os.path.join(tc, "python", "python3")
    os.remove(python)
    os.symlink(os.path.realpath(sys.executable), python)
    _status, out = program_capture_loop(args, root, "tcc", {"PATH": path})
    check(f"fenwarp: tcc tier using bundled toolchain ({tc})\n" in out, f"tcc tier: {out[-2000:]}")


def links_into(folder, trees):
    """Every symbolic link under `folder` that resolves into one of `trees`, as "entry -> target"."""
    found = []
    for top, dirs, files in os.walk(folder):
        for name in dirs + files:
            entry = os.path.join(top, name)
            target = os.path.realpath(entry)
            if os.path.islink(entry) and any(target.startswith(t + os.sep) for t in trees):
                found.append(f"{os.path.relpath(entry, folder)} -> {target}")
    return found


def case_toolchain_folder_copy(args, work):
    """The program folder stands alone: no entry of the built toolchain links into the checkout or
    the build, and a copy of the folder made with cp -a, its first place removed, still compiles
    what it captured of the overlay disc with its own child and builds a player's BIOS module."""
    toolchain = os.path.join(args.build, "overlay_toolchain")
    trees = [os.path.realpath(CHECKOUT), os.path.realpath(args.build)]
    check(links_into(toolchain, trees) == [], f"toolchain links into the checkout: {links_into(toolchain, trees)}")
    first = os.path.join(work, "first")
    os.makedirs(first)
    layout(args, first)
    check(subprocess.run(["cp", "-a", toolchain, first]).returncode == 0, "cp -a of the toolchain")
    with open(os.path.join(first, "game.toml"), "a") as f:
        f.write("\n[runtime]\noverlay_cache = true\n")
    root = os.path.join(work, "moved")
    check(subprocess.run(["cp", "-a", first, root]).returncode == 0, "cp -a of the program folder")
    shutil.rmtree(first)
    program_capture_loop(args, root, "gcc", {})
    cwd = os.path.join(root, "cwd")
    bios = forged_image(root, cwd, SCPH1001_CRC, "SCPH1001.BIN")
    r = start(os.path.join(root, "marrowline"), cwd, bios)
    module = module_path(root)
    check("PSX_BIOS_MODULE_PUBLISHED" in r.out and f"psx_bios_module: loaded {module} " in r.out,
          f"the BIOS module built from the copy: {r.out[-2000:]}{r.err[-2000:]}")


CASES = {"capture_history": case_capture_history, "autocompile_config": case_autocompile_config,
         "autocompile_child": case_autocompile_child, "autocompile_backoff": case_autocompile_backoff, "autocompile_loop": case_autocompile_loop,
         "debug_commands": case_debug_commands, "toolchain_program": case_toolchain_program,
         "toolchain_capture": case_toolchain_capture, "toolchain_tcc": case_toolchain_tcc,
         "toolchain_folder_copy": case_toolchain_folder_copy}


def main():
    ap = argparse.ArgumentParser()
    for name in ("--psxcore", "--bios", "--disc", "--overlays", "--elf", "--case"):
        ap.add_argument(name, required=True)
    ap.add_argument("--program", help="the program (build/marrowline)")
    ap.add_argument("--build", help="the build folder")
    ap.add_argument("--fixture-shard-dir", help="the build's shard of the overlay fixture")
    args = ap.parse_args()
    # The host frame writes its key and input files beside the tool: not into the build's folder.
    args.psxcore = private_executable(args.psxcore)
    return run_in_temp(args.case, "fenwarp-capture-", lambda work: CASES[args.case](args, work))


if __name__ == "__main__":
    sys.exit(main())
