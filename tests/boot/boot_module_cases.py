#!/usr/bin/env python3
"""A player's own BIOS run through its BIOS module: psxcore_boot, copied with the overlay toolchain
into the test's folder, builds the module on first use and boots the demo's disc on it.

The images are our own BIOS builds forged to carry known models' CRC-32s (their last four bytes,
zero and unused, rewritten): the bundled image as SCPH-1001, whose run must equal the bundled
backend's run state for state, and the same sources linked in another order as SCPH-5501, whose
functions sit elsewhere, so that nothing of the bundled layout can serve its module. A discovery
that finds only what descent from the two vectors reaches leaves most of the image untranslated:
that module must still run the demo to the same state, its missing code interpreted. The bundled
image and the relinked one are also built with tcc, from C, by a program folder whose toolchain
names no g++ and whose search path holds no compiler, and run as on the bundled backend too.
"""

import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from forge_bios_crc import forge  # noqa: E402
from no_compiler_path import path_without_compilers, without_compiler_list  # noqa: E402
from psxcore_run import Run, expect  # noqa: E402

FRAMES = 3000
# A module build takes a few tens of seconds on a busy machine.
RUN_LIMIT = 600
MODES = {"compiled": ({}, []), "interp": ({"PSX_FORCE_INTERP": "1"}, []), "fast_boot": ({}, ["--fast-boot"])}
# Lines of the module's build and load, which the bundled run has not.
MODULE_PREFIXES = ("psx_bios_module:", "dump:", "emit:", "compile:", "self-check:", "PSX_BIOS_MODULE_PUBLISHED")


# Stands in for the toolchain's discovery: runs it, then keeps of its function entries only the reset
# and exception vectors, so that every function reached through a table or a computed jump has no
# translation in the module.
SPARSE_DISCOVERY = """import json, os, subprocess, sys
real = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bios-discover.full")
subprocess.run([sys.executable, real, *sys.argv[1:]], check=True, stdout=subprocess.DEVNULL)
out = sys.argv[sys.argv.index("--out") + 1]
with open(out, encoding="utf-8") as f:
    facts = json.load(f)
found = len(facts["entries"])
facts["entries"] = [e for e in facts["entries"] if e in (0xBFC00000, 0xBFC00180)]
with open(out, "w", encoding="utf-8") as f:
    json.dump(facts, f)
print(f"sparse discovery: kept {len(facts['entries'])} of {found} entries")
"""


def forged(source, crc, path):
    with open(source, "rb") as f:
        data = forge(f.read(), crc)
    with open(path, "wb") as f:
        f.write(data)
    return path


def driver_folder(args, folder):
    os.makedirs(folder)
    shutil.copy2(args.psxcore, folder)
    shutil.copytree(args.toolchain, os.path.join(folder, "overlay_toolchain"), symlinks=True)
    return os.path.join(folder, os.path.basename(args.psxcore))


def boot(driver, bios, disc, mode, folder, path=None):
    env, extra = MODES[mode]
    if path is not None:
        env = {**env, "PATH": path}
    cmd = [driver, "--bios", bios, "--disc", disc, "--frames", str(FRAMES), "--dump-regs", "--dump-digests",
           "--dump-state-digest", *extra]
    run = Run(cmd, folder, env=env, drop_psx_env=True, timeout=RUN_LIMIT)
    expect(run.code == 0, f"{' '.join(cmd)} failed", run)
    return run


def without_module_lines(text):
    return [line for line in text.splitlines() if not line.startswith(MODULE_PREFIXES)]


def tty(run):
    return [line for line in (run.out + run.err).splitlines() if line.startswith("tty: ")]


def same_state(args, folder, modes, compiler, path=None):
    """Each mode's run on the SCPH-1001 module (built with compiler on the first) equals the bundled
    backend's run."""
    driver = os.path.join(folder, "program", os.path.basename(args.psxcore))
    bios = forged(args.bios, 0x37157331, os.path.join(folder, "SCPH1001.BIN"))
    for n, mode in enumerate(modes):
        mine = boot(driver, bios, args.disc, mode, folder, path)
        built = "PSX_BIOS_MODULE_PUBLISHED" in mine.out
        expect(built == (n == 0), f"{mode}: the module is built on the first run only", mine)
        expect(not built or f" with {compiler} (one-time" in mine.out, f"{mode}: built with {compiler}", mine)
        expect("(SCPH-1001, CRC 37157331)" in mine.out, f"{mode}: the module's load line", mine)
        theirs = boot(args.psxcore, args.bios, args.disc, mode, folder)
        expect(any(line.startswith("tty: DEMO:") for line in tty(theirs)), f"{mode}: the demo runs", theirs)
        expect(without_module_lines(mine.out) == theirs.out.splitlines(),
               f"{mode}: registers, TTY and digests equal the bundled backend's", mine)
        expect(without_module_lines(mine.err) == theirs.err.splitlines(), f"{mode}: the same messages", mine)


def case_same_state(args, folder):
    driver_folder(args, os.path.join(folder, "program"))
    same_state(args, folder, list(MODES), "gcc")


def case_tcc_same_state(args, folder):
    driver = driver_folder(args, os.path.join(folder, "program"))
    without_compiler_list(os.path.join(folder, "program", "overlay_toolchain"))
    path = path_without_compilers(os.path.join(folder, "bin"))
    same_state(args, folder, list(MODES), "tcc", path)
    other_layout(args, folder, driver, path)


def other_layout(args, folder, driver, path=None):
    """The relinked image's SCPH-5501 module is built and prints what the bundled backend prints."""
    bios = forged(args.relinked, 0x8D8CB7E4, os.path.join(folder, "SCPH5501.BIN"))
    with open(args.bios, "rb") as a, open(args.relinked, "rb") as b:
        expect(a.read()[:0x20000] != b.read()[:0x20000], "the relinked image lays its code out differently")
    mine = boot(driver, bios, args.disc, "compiled", folder, path)
    expect("(SCPH-5501, CRC 8D8CB7E4)" in mine.out and "PSX_BIOS_MODULE_PUBLISHED" in mine.out,
           "the SCPH-5501 module is built and loaded", mine)
    theirs = boot(args.psxcore, args.bios, args.disc, "compiled", folder)
    expect(tty(mine) == tty(theirs) and any(line.startswith("tty: DEMO:") for line in tty(mine)),
           "the demo prints the same on the other layout", mine)


def case_missed_code(args, folder):
    driver = driver_folder(args, os.path.join(folder, "program"))
    tools = os.path.join(folder, "program", "overlay_toolchain")
    os.replace(os.path.join(tools, "bios-discover"), os.path.join(tools, "bios-discover.full"))
    with open(os.path.join(tools, "bios-discover"), "w", encoding="utf-8") as f:
        f.write(SPARSE_DISCOVERY)
    bios = forged(args.bios, 0x37157331, os.path.join(folder, "SCPH1001.BIN"))
    mine = boot(driver, bios, args.disc, "compiled", folder)
    expect("dump: sparse discovery: kept 2 of" in mine.out and "PSX_BIOS_MODULE_PUBLISHED" in mine.out,
           "the module is built from the sparse discovery", mine)
    expect("FAIL-FAST" not in mine.out + mine.err, "no missing code stops the run", mine)
    theirs = boot(args.psxcore, args.bios, args.disc, "compiled", folder)
    expect(any(line.startswith("tty: DEMO:") for line in tty(theirs)), "the demo runs", theirs)
    # The interpreter charges its own cost model (load delays, the instruction cache) where the
    # translation charges a fixed one, so guest time, and what depends on it, drifts; what the demo
    # computes does not.
    expect(tty(mine) == tty(theirs), "the demo prints the same", mine)
    expect(state_digest(mine) == state_digest(theirs) != [], "the demo's state equals the bundled run's", mine)


def state_digest(run):
    return [line for line in run.out.splitlines() if line.startswith("state_digest=")]


def case_other_layout(args, folder):
    other_layout(args, folder, driver_folder(args, os.path.join(folder, "program")))


def main():
    ap = argparse.ArgumentParser()
    for name in ("--case", "--psxcore", "--toolchain", "--bios", "--relinked", "--disc"):
        ap.add_argument(name, required=True)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        globals()["case_" + args.case](args, folder)
    print("PASS", args.case)


if __name__ == "__main__":
    main()
