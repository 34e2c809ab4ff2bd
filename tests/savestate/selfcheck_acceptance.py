"""End-to-end cases of the determinism self-check, the state digests and the netplay probe:
psxcore_boot runs the demo disc under the real host frame (--host --headless) with the self-check
switches in its environment; netplay-probe prints the netplay settings, texts and entry-point
answers. Each case runs in its own temporary folder.
"""

import argparse
import os
import re
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

from psxcore_run import Run, expect, run_case  # noqa: E402

ENABLED_DEFAULT = ("fenwarp: selfcheck enabled interval=600 span=4 fault=0 prime=1 mash=0 "
                   "rate=75 seed=12648430")
PASS_CLEAN = re.compile(r"fenwarp: selfcheck win#(\d+) PASS warm-resim\(#2vs#3\) 0/4; "
                        r"cold\(#1vs#2\) mismatched=0/4; restore-drift 0/4 \(pass=1 fail=0\)")
PASS_FAULT = re.compile(r"fenwarp: selfcheck win#(\d+) PASS warm-resim\(#2vs#3\) 0/4; "
                        r"cold\(#1vs#2\) mismatched=1/4; restore-drift 0/4 \(pass=1 fail=0\)")
PASS_MASHED = re.compile(r"fenwarp: selfcheck win#\d+ PASS warm-resim\(#2vs#3\) 0/4; "
                         r"cold\(#1vs#2\) mismatched=0/4; restore-drift 0/4 "
                         r"\(pass=\d+ fail=0\) mash_edges=[1-9]\d*$")
DIGEST_LINE = re.compile(r"^cpu=([0-9a-f]{8}) clk=[0-9a-f]{8} tim=[0-9a-f]{8} ram=([0-9a-f]{8}) "
                         r"dirty=[0-9a-f]{8} av=[0-9a-f]{8} aux=[0-9a-f]{8} cd=[0-9a-f]{8} "
                         r"spad=[0-9a-f]{8} dma=[0-9a-f]{8} sioR=[0-9a-f]{8} sioP=[0-9a-f]{8} "
                         r"sioM=[0-9a-f]{8} sioT=[0-9a-f]{8} core=[0-9a-f]{8}$", re.M)
REGS_ONLY = ("fenwarp: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 — skip SPU RAM in "
             "spu/aux)")


def game(args, folder, extra, env):
    cmd = [args.psxcore_boot, "--bios", args.bios, "--disc", args.disc, "--host", "--headless",
           *extra]
    return Run(cmd, folder, env=env, drop_psx_env=True, timeout=300)


def selfcheck_lines(run):
    return [line for line in (run.out + run.err).splitlines() if "selfcheck" in line]


def aborted_before(run, n):
    """Windows before n must each have been aborted."""
    text = run.out + run.err
    return all(f"fenwarp: selfcheck win#{k} aborted (" in text for k in range(1, n))


def case_selfcheck_pass(args, folder):
    run = game(args, folder, ["--frames", "2200"],
               {"PSX_RB_SELFCHECK": "1", "PSX_RB_SELFCHECK_SPAN": "2"})
    expect(run.code == 0, f"exit code {run.code}", run)
    lines = selfcheck_lines(run)
    expect(ENABLED_DEFAULT in lines, "enabled line", run)
    passed = [m for m in map(PASS_CLEAN.search, lines) if m]
    expect(passed, "a clean PASS line", run)
    expect(aborted_before(run, int(passed[0].group(1))), "earlier windows aborted", run)
    expect(not any("FAIL" in line for line in lines), "no FAIL line", run)


def case_selfcheck_fault(args, folder):
    run = game(args, folder, ["--frames", "2200"],
               {"PSX_RB_SELFCHECK": "1", "PSX_RB_SELFCHECK_SPAN": "2",
                "PSX_RB_SELFCHECK_FAULT": "1"})
    expect(run.code == 0, f"exit code {run.code}", run)
    text = "\n".join(selfcheck_lines(run))
    m = PASS_FAULT.search(text)
    expect(m, "PASS with one cold mismatch", run)
    n = m.group(1)
    expect(f"fenwarp: selfcheck win#{n} fault injected idx=2" in text, "fault line", run)
    expect(re.search(rf"fenwarp: selfcheck win#{n} COLD idx=2 parts=ram raw_pc=[0-9a-f]{{8}}/"
                     rf"[0-9a-f]{{8}}", text), "COLD line", run)


def case_selfcheck_mash(args, folder):
    # Mashed pad words are the window's input: every replay applies them again, so a loaded state
    # does not drift from the recording.
    run = game(args, folder, ["--frames", "1600"],
               {"PSX_RB_SELFCHECK": "1", "PSX_RB_SELFCHECK_SPAN": "2",
                "PSX_RB_SELFCHECK_MASH": "1", "PSX_RB_SELFCHECK_MASH_RATE": "100"})
    expect(run.code == 0, f"exit code {run.code}", run)
    lines = selfcheck_lines(run)
    verdicts = [line for line in lines if " PASS " in line or " FAIL " in line]
    expect(verdicts, "a verdict line", run)
    for line in verdicts:
        expect(PASS_MASHED.search(line), f"a clean PASS with mash edges: {line}", run)


def case_selfcheck_settings(args, folder):
    rows = [
        ({"PSX_RB_SELFCHECK_SPAN": "500", "PSX_RB_SELFCHECK_INTERVAL": "30",
          "PSX_RB_SELFCHECK_MASH": "1", "PSX_RB_SELFCHECK_MASH_RATE": "0",
          "PSX_RB_SELFCHECK_MASH_SEED": "0"},
         ["fenwarp: selfcheck enabled interval=120 span=120 fault=0 prime=1 mash=1 rate=1 seed=1"]),
        ({"PSX_HLE_SCHEDULER": "0"},
         ["fenwarp: selfcheck disabled — requires the HLE scheduler (rewind longjmp)"]),
        ({"PSX_IDLE_SKIP": "1"},
         ["fenwarp: selfcheck — idle_skip forced off",
          "fenwarp: selfcheck enabled interval=600 span=32 fault=0 prime=1 mash=0 rate=75 "
          "seed=12648430"]),
    ]
    for env, expected in rows:
        run = game(args, folder, ["--frames", "5"], {"PSX_RB_SELFCHECK": "1", **env})
        expect(run.code == 0, f"exit code {run.code} with {env}", run)
        expect(selfcheck_lines(run) == expected, f"lines with {env}: {selfcheck_lines(run)}", run)
    run = game(args, folder, ["--frames", "5"], {"PSX_RB_SELFCHECK": "0"})
    expect(selfcheck_lines(run) == [], "no selfcheck line when off", run)


def case_digests(args, folder):
    first = game(args, folder, ["--frames", "300", "--dump-digests", "--dump-ram", "ram.bin"], {})
    expect(first.code == 0, f"exit code {first.code}", first)
    m = DIGEST_LINE.search(first.out)
    expect(m, "digest line", first)
    expect(len(first.ram) == 2 * 1024 * 1024, f"RAM dump of {len(first.ram)} bytes", first)
    expect(int(m.group(2), 16) == zlib.crc32(first.ram), "ram digest is the dump's CRC-32", first)
    second = game(args, folder, ["--frames", "300", "--dump-digests"], {})
    expect(DIGEST_LINE.search(second.out).group(0) == m.group(0), "an identical second run",
           second)
    for value, count in (("1", 1), ("11", 0)):
        run = game(args, folder, ["--frames", "300", "--dump-digests"],
                   {"PSX_RB_SPU_DIG_REGS_ONLY": value})
        expect(run.err.count(REGS_ONLY) == count, f"REGS-ONLY notice with {value}", run)


def probe(args, folder, *what, env=None):
    return Run([args.netplay_probe, *what], folder, env=env or {}, drop_psx_env=True)


def case_netplay_probe(args, folder):
    run = probe(args, folder, "start")
    expect(run.code == 1, f"start exit code {run.code}", run)
    expect(run.out == "fenwarp: netplay start failed (-1) — This build has no netplay: it was "
                      "built without the netplay library. (slot=0 bind=0.0.0.0:7777 peer=)\n",
           "start failure line", run)
    rows = [
        ({}, ["size=312", "enabled=0", "slot_count=2", "input_player=-1", "delay=2",
              "prediction=4", "session_id=1", "bind=0.0.0.0:7777", "peer="], ""),
        ({"PSX_NETPLAY": "yes", "PSX_NET_TRANSPORT": "Ice", "PSX_NET_MODE": "rb",
          "PSX_NET_BIND": "a" * 100},
         ["enabled=1", "transport=0", "mode=1", "bind=" + "a" * 63], ""),
        ({"PSX_NETPLAY": "0x"}, ["enabled=0"], ""),
        ({"PSX_START_BISECT": "1"}, [],
         "fenwarp: start-bisect ON (PSX_START_BISECT=1 — every SDL/cap/stage/sio Start sample; "
         "hold Start 1s offline + online; compare streams)\n"),
        ({"PSX_START_BISECT": "11"}, [], ""),
    ]
    for env, lines, err in rows:
        run = probe(args, folder, "config", env=env)
        out = run.out.splitlines()
        expect(run.code == 0, f"config exit code with {env}", run)
        expect(all(line in out for line in lines), f"config lines with {env}", run)
        expect(run.err == err, f"config errors with {env}", run)
    for text, value in ((" 1A2b3C4d\r\n", "1A2B3C4D"), ("0x1A2B3C4D", "00000000"),
                        ("1A2B3C4", "00000000"), ("1A2B3C4D5", "00000000")):
        run = probe(args, folder, "parse-crc", text)
        expect(run.out == value + "\n", f"parse-crc {text!r}", run)
    run = probe(args, folder, "exit-text", "netplay_admit_stall")
    expect(run.out == "The match ended: the players' games stopped running in step.\n",
           "exit text", run)
    run = probe(args, folder, "exit-text", "netplay_unknown")
    expect(run.out == "(null)\n", "unknown exit text", run)
    run = probe(args, folder, "stubs")
    out = run.out.splitlines()
    for line in ("psx_netplay_active=0", "psx_netplay_start=-1", "psx_netplay_poll_admit=1",
                 "psx_netplay_input_delay=2", "psx_netplay_running_liveness_timeout_ms=1500",
                 "psx_netplay_transport_name=none", "psx_lobby_game_version=0.2.1",
                 "psx_lobby_spectator_slot_base=64"):
        expect(line in out, f"stubs line {line}", run)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--psxcore-boot")
    parser.add_argument("--bios")
    parser.add_argument("--disc")
    parser.add_argument("--netplay-probe")
    parser.add_argument("--case", required=True)
    args = parser.parse_args()
    return run_case(args.case, globals(), lambda case, folder: case(args, folder), "selfcheck_")


if __name__ == "__main__":
    sys.exit(main())
