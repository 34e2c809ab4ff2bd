#!/usr/bin/env python3
"""Overlay capture end to end through psxcore_ovldisc: the disc program loads OVLA.BIN to
0x80180000 by disc DMA, runs it, and after 120 frames loads OVLB.BIN over it. The overwritten
code is preserved by the background writer, the shutdown writes the latest capture, and both
land in the content store and the history.

Every run happens in a temporary folder of its own."""

import argparse
import base64
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "codegen"))

from codegen_elf import function_symbols  # noqa: E402

sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import dbg  # noqa: E402
from overlay_checks import check, run_in_temp  # noqa: E402

OVERLAY_REGION_PAGE = 0x98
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


def autocompile_session(args, work, command):
    """Runs the host with `command` configured, starts one compile run through the debug server
    and answers the status once the run is collected (None when it never is)."""
    port = free_port()
    out_path = os.path.join(work, "stdout.txt")
    with open(out_path, "wb") as out:
        proc = subprocess.Popen(
            [args.psxcore, "--bios", args.bios, "--disc", args.disc, "--host", "--headless",
             "--overlay-autocompile", command, "--debug-port", str(port)],
            cwd=work, stdout=out, stderr=subprocess.STDOUT)
    status = None
    try:
        listening = f"fenwarp: debug server LISTENING on 127.0.0.1:{port}"
        for _ in range(600):
            if listening in read(out_path, "r") or proc.poll() is not None:
                break
            time.sleep(0.05)
        first = json.loads(dbg.request('{"cmd":"autocompile_run","id":1}', port).split(b"\n")[0])
        check(first.get("started") == 1 and first.get("backend") == "gcc", f"run: {first}")
        again = json.loads(dbg.request('{"cmd":"autocompile_run","id":1}', port).split(b"\n")[0])
        for _ in range(600):
            reply = dbg.request('{"cmd":"autocompile_status","id":2}', port)
            st = json.loads(reply.split(b"\n")[0])
            if st["compile"]["state"] == "idle" and st["compile"]["runs"] >= 1:
                status = st
                break
            time.sleep(0.1)
        if status is not None:
            status["second_run_started"] = again.get("started")
        dbg.request('{"cmd":"quit","id":3}', port)
        check(proc.wait(timeout=60) == 0, f"{command}: quit exit code")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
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
        (f"printf '{ok_line}'", {"fails": 1, "shard_ok": 3}),
        ("sh -c 'exit 2'", {"fails": 1, "last_exit": 2}),
        (f"echo 'PSX_SHARD_PUBLISHED {elsewhere}'; echo '{ok_line}'",
         {"publish_prepare_count": 1, "publish_prepare_fail": 1, "publish_prepare_retry": 2,
          "publish_prepare_giveup": 1, "fails": 1}),
    ]
    for command, want in rows:
        st = autocompile_session(args, work, command)
        if st is None:
            continue
        got = {k: st["compile"].get(k) for k in want}
        check(got == want, f"{command}: {got} != {want}")
        check(st["second_run_started"] == 0, f"{command}: a second run started at once")
        if want["fails"]:
            check(1 <= st["compile"]["retry_ms"] <= 1000, f"{command}: retry_ms")


CASES = {"capture_history": case_capture_history, "autocompile_config": case_autocompile_config,
         "autocompile_child": case_autocompile_child}


def main():
    ap = argparse.ArgumentParser()
    for name in ("--psxcore", "--bios", "--disc", "--overlays", "--elf", "--case"):
        ap.add_argument(name, required=True)
    args = ap.parse_args()
    return run_in_temp(args.case, "fenwarp-capture-", lambda work: CASES[args.case](args, work))


if __name__ == "__main__":
    sys.exit(main())
