"""The equivalences a restructure of the console must keep, on the demo through the state driver
(psxcore with the compiled demo and the --save-at, --load-at-start and --reset-after options):

    sections       the state saved after frame 300: every section's length and SHA-256 (of its
                   stored bytes, inflated) equal the goldens in demo-state-sections.txt
    state_file     the checked-in state demo-frame300.pst loads to the pinned state, and 300 more
                   frames give the pinned state of frame 600
    reset_compiled, reset_interp, reset_bios_hle
                   300 frames after a run of 500 and a fresh start equal 300 frames of a fresh
                   process (what the start-up leaves from the first run shows in the pinned
                   device digests too: a reset keeps clearing exactly what it clears today)
    load_compiled, load_interp, load_bios_hle
                   a state saved after frame 300 and loaded in a new process, continued 300
                   frames, equals the uninterrupted run of 600 frames

Every value is pinned in demo-state-pins.txt. After a change meant to change what the demo does,
`--case pins --write` rewrites the pins, the sections' goldens and the state file from the build.
"""

import argparse
import hashlib
import os
import re
import shutil
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

from psxcore_run import Run, expect, run_case  # noqa: E402

SAVE_FRAME = 300
CONTINUE_FRAMES = 300
RESET_AFTER = 500
STATE_DIR = "S"
SLOT_FILE = os.path.join(STATE_DIR, "openbios", "state_80010000_slot00.pst")
STATE_FILE = os.path.join(HERE, "demo-frame300.pst")
GOLDENS = os.path.join(HERE, "demo-state-sections.txt")
SECTION_IDS = os.path.join(ROOT, "runtime", "savestate", "api", "boot_state.h")
HEADER_BYTES = 36
SECTION_HEADER_BYTES = 16
SECTION_COUNT_AT = 28

PINS = os.path.join(HERE, "demo-state-pins.txt")


def read_pins():
    """{"at300": {mode: (state digest, device digests)}, "at600": ..., "aux_after_reset":
    {mode: aux digest}} from demo-state-pins.txt."""
    pins = {"at300": {}, "at600": {}, "aux_after_reset": {}}
    for line in open(PINS, encoding="utf-8"):
        if not line.strip() or line.startswith("#"):
            continue
        key, mode, value = line.split(None, 2)
        value = value.strip()
        pins[key][mode] = value if key == "aux_after_reset" else tuple(value.split(None, 1))
    return pins


PINNED = read_pins()
# The demo after 300 frames and after 600 (the state block's digest, then the device digests of
# --dump-digests), compiled, interpreted and with the kernel calls served by the host.
AT_300 = PINNED["at300"]
AT_600 = PINNED["at600"]
# The aux digest 300 frames after the reset: the SPU and MDEC state the start-up does not clear
# still shows the first run.
AUX_AFTER_RESET = PINNED["aux_after_reset"]
MODES = {"compiled": ({}, []), "interp": ({"PSX_FORCE_INTERP": "1"}, []),
         "bios_hle": ({}, ["--bios-hle"])}


class Driver:
    def __init__(self, args, folder):
        self.args = args
        self.folder = folder

    def run(self, frames, *extra, env=None):
        cmd = [self.args.driver, "--bios", self.args.bios, "--disc", self.args.disc, "--frames",
               str(frames), "--savestate-dir", STATE_DIR, "--dump-state-digest", "--dump-digests",
               "--dump-regs", *extra]
        run = Run(cmd, self.folder, env=env, drop_psx_env=True)
        expect(run.code == 0, f"{' '.join(cmd)} failed", run)
        return run


def state_of(run):
    """(state digest, device digests) of the last ones a run printed."""
    digest = [line[len("state_digest="):] for line in run.out.splitlines()
              if line.startswith("state_digest=")]
    devices = [line for line in run.out.splitlines() if line.startswith("cpu=")]
    expect(digest and devices, "no digests", run)
    return digest[-1], devices[-1]


def expect_state(run, want, what):
    got = state_of(run)
    expect(got[0] == want[0], f"{what}: state digest {got[0]}, want {want[0]}", run)
    expect(got[1] == want[1], f"{what}: device digests\n  {got[1]}\nwant\n  {want[1]}", run)


def section_names():
    text = open(SECTION_IDS, encoding="utf-8").read()
    return {int(n): name for name, n in re.findall(r"\bBS_(\w+) = (\d+),", text)}


def sections(blob):
    """[(id, length, sha-256)] of every section's payload, inflated when stored compressed."""
    expect(blob[:4] == b"BXSP" and len(blob) >= HEADER_BYTES, "not a state blob")
    found, at = [], HEADER_BYTES
    for _ in range(struct.unpack_from("<I", blob, SECTION_COUNT_AT)[0]):
        sid, compressed, length = struct.unpack_from("<IIQ", blob, at)
        at += SECTION_HEADER_BYTES
        stored = blob[at:at + length]
        at += length
        payload = zlib.decompress(stored[4:]) if compressed else stored
        found.append((sid, len(payload), hashlib.sha256(payload).hexdigest()))
    expect(at == len(blob), f"the blob ends after its sections ({at} of {len(blob)})")
    return found


def saved_state(args, folder, mode="compiled"):
    """A new process saves after SAVE_FRAME and runs on to twice that; returns the run."""
    env, extra = MODES[mode]
    run = Driver(args, folder).run(2 * SAVE_FRAME, "--save-at", str(SAVE_FRAME), *extra, env=env)
    expect(os.path.exists(os.path.join(folder, SLOT_FILE)), "no slot file", run)
    return run


def read_goldens():
    rows = {}
    for line in open(GOLDENS, encoding="utf-8"):
        if line.strip() and not line.startswith("#"):
            sid, name, length, digest = line.split()
            rows[int(sid)] = (name, int(length), digest)
    return rows


def write_sections(found):
    names = section_names()
    with open(GOLDENS, "w", encoding="utf-8") as f:
        f.write("# The demo's state saved after frame 300 (compiled), per section: id, name, "
                "length and SHA-256\n# of the section's inflated bytes. Rewrite with "
                "tests/arch/arch_state_cases.py --case pins --write.\n")
        for sid, length, digest in found:
            f.write(f"{sid} {names.get(sid, '?')} {length} {digest}\n")


def case_sections(args, folder):
    saved_state(args, folder)
    found = sections(open(os.path.join(folder, SLOT_FILE), "rb").read())
    names = section_names()
    goldens = read_goldens()
    changed = []
    for sid, length, digest in found:
        name, want_length, want_digest = goldens.get(sid, ("?", None, None))
        if (length, digest) != (want_length, want_digest):
            changed.append(f"section {sid} ({names.get(sid, name)}): {length} bytes {digest}, "
                           f"golden {want_length} bytes {want_digest}")
    missing = sorted(set(goldens) - {sid for sid, _, _ in found})
    changed += [f"section {sid} ({goldens[sid][0]}) is gone" for sid in missing]
    order = [sid for sid, _, _ in found]
    expect(order == list(goldens), f"section order {order}, golden {list(goldens)}")
    expect(not changed, "bytes changed:\n" + "\n".join(changed))


def case_state_file(args, folder):
    os.makedirs(os.path.dirname(os.path.join(folder, SLOT_FILE)))
    shutil.copyfile(STATE_FILE, os.path.join(folder, SLOT_FILE))
    driver = Driver(args, folder)
    # A load at the first VBlank; the frame count goes on from the process's own.
    expect_state(driver.run(1, "--load-at-start"), AT_300["compiled"], "loaded")
    expect_state(driver.run(1 + CONTINUE_FRAMES, "--load-at-start"), AT_600["compiled"],
                 f"loaded and {CONTINUE_FRAMES} frames on")


def reset_case(mode):
    def case(args, folder):
        env, extra = MODES[mode]
        driver = Driver(args, folder)
        fresh = driver.run(SAVE_FRAME, *extra, env=env)
        expect_state(fresh, AT_300[mode], "fresh")
        after = driver.run(SAVE_FRAME, "--reset-after", str(RESET_AFTER), *extra, env=env)
        expect("arch_state_driver: reset" in after.out, "no reset", after)
        digest, devices = AT_300[mode]
        devices = re.sub(r"aux=\w+", f"aux={AUX_AFTER_RESET[mode]}", devices)
        expect_state(after, (digest, devices), "after the reset")
        expect(after.regs()[-len(fresh.regs()):] == fresh.regs(), "registers after the reset",
               after)
    return case


def load_case(mode):
    def case(args, folder):
        env, extra = MODES[mode]
        whole = saved_state(args, folder, mode)
        expect_state(whole, AT_600[mode], "uninterrupted")
        loaded = Driver(args, folder).run(1 + CONTINUE_FRAMES, "--load-at-start", *extra, env=env)
        expect("savestate: LOADED slot 0" in loaded.out, "no load", loaded)
        expect_state(loaded, AT_600[mode], f"loaded and {CONTINUE_FRAMES} frames on")
        expect(loaded.regs() == whole.regs(), "registers", loaded)
    return case


def case_pins(args, folder):
    """With --write: every pinned value from the build, after a change that is meant to change
    what the demo does (the pins, the sections' goldens and the checked-in state file)."""
    expect(args.write, "the pins case only rewrites the pins (--write)")
    pins = {"at300": {}, "at600": {}, "aux_after_reset": {}}
    for mode, (env, extra) in MODES.items():
        driver = Driver(args, os.path.join(folder, mode))
        os.makedirs(driver.folder)
        pins["at300"][mode] = state_of(driver.run(SAVE_FRAME, *extra, env=env))
        after = driver.run(SAVE_FRAME, "--reset-after", str(RESET_AFTER), *extra, env=env)
        pins["aux_after_reset"][mode] = re.search(r"aux=(\w+)", state_of(after)[1]).group(1)
        pins["at600"][mode] = state_of(saved_state(args, driver.folder, mode))
        if mode == "compiled":
            slot = os.path.join(driver.folder, SLOT_FILE)
            write_sections(sections(open(slot, "rb").read()))
            shutil.copyfile(slot, STATE_FILE)
    header = [line for line in open(PINS, encoding="utf-8") if line.startswith("#")]
    with open(PINS, "w", encoding="utf-8") as f:
        f.writelines(header)
        for key in ("at300", "at600"):
            for mode, (digest, devices) in pins[key].items():
                f.write(f"{key} {mode} {digest} {devices}\n")
        for mode, aux in pins["aux_after_reset"].items():
            f.write(f"aux_after_reset {mode} {aux}\n")


CASES = {
    "case_sections": case_sections,
    "case_state_file": case_state_file,
    "case_pins": case_pins,
    **{f"case_reset_{mode}": reset_case(mode) for mode in MODES},
    **{f"case_load_{mode}": load_case(mode) for mode in MODES},
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--bios", required=True)
    parser.add_argument("--disc", required=True)
    parser.add_argument("--case", required=True)
    parser.add_argument("--write", action="store_true")
    args = parser.parse_args()
    args.driver, args.bios, args.disc = map(os.path.abspath, (args.driver, args.bios, args.disc))
    return run_case(args.case, CASES, lambda case, folder: case(args, folder), "arch-state-")


if __name__ == "__main__":
    sys.exit(main())
