#!/usr/bin/env python3
"""Native shards end to end through psxcore_overlay: the fixture's shard loaded and dispatched,
self-modification, the loader's rejections, the manifest grammar, publication, fingerprints and
the shadow comparison of diff mode, also across guest thread switches (psxcore_overlay_threads).

Every run happens in a temporary folder holding a copy of the build's shard cache; function
addresses come from the overlay fixture's link output."""

import argparse
import json
import os
import shutil
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "codegen"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

from codegen_elf import function_symbols  # noqa: E402
from module_abi import CODEGEN_HASH, CODEGEN_VERSION, OVERLAY_ABI, OVERLAY_FLAVOR  # noqa: E402
from overlay_checks import check, run_in_temp  # noqa: E402

CG_DIR = f"cg{CODEGEN_VERSION}_{CODEGEN_HASH:08x}_gc00000000_f{OVERLAY_FLAVOR}"
TIER = os.path.join("FIXTURE", "gcc", "linux-x64")
MARKER = f".abi_{OVERLAY_ABI:08x}.ok"
# The shard interface of this build, and the one before it: a shard built for that is stale.
ABI = f"ABI=0x{OVERLAY_ABI:08X}u"
STALE_ABI = OVERLAY_ABI - 1
STALE_MARKER = f".abi_{STALE_ABI:08x}.ok"
# Where the overlay fixture's game stores its results (0x80100000), and how often its threads
# run hands over to its second thread.
RESULTS = 0x100000
YIELDS = 4
DIFF = {"PSX_OVERLAY_DIFF": "1"}


class Env:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.n = 0

    def cache_copy(self, name="C"):
        """A fresh copy of the build's cache; its name relative to the working folder, as the
        driver is given it (the loader's messages then name paths under it)."""
        dst = os.path.join(self.work, name)
        shutil.rmtree(dst, ignore_errors=True)
        shutil.copytree(self.args.cache, dst)
        return name

    def shard_dir(self, cache):
        return os.path.join(self.work, cache, TIER, CG_DIR)

    def library(self, cache):
        d = self.shard_dir(cache)
        libs = [f for f in os.listdir(d) if f.endswith(".so")]
        assert len(libs) == 1, libs
        return os.path.join(d, libs[0])

    def run(self, *extra, driver=None, env=None):
        """(stdout lines, stderr, ram bytes) of one run; asserts exit 0."""
        self.n += 1
        ram = os.path.join(self.work, f"ram{self.n}.bin")
        cmd = [driver or self.args.psxcore, "--bios", self.args.bios, "--dump-ram", ram,
               "--dump-overlay-stats", *extra]
        full_env = dict(os.environ)
        full_env.update(env or {})
        p = subprocess.run(cmd, cwd=self.work, capture_output=True, text=True, env=full_env,
                           timeout=300)
        check(p.returncode == 0, f"{cmd} exited {p.returncode}: {p.stderr}")
        with open(ram, "rb") as f:
            data = f.read()
        os.remove(ram)
        return p.stdout.splitlines(), p.stderr, data


def stats(lines):
    out = {}
    for line in lines:
        if "=" in line and not line.startswith("{") and not line.startswith("["):
            k, v = line.split("=", 1)
            out[k] = v
    return out


def manifest_entries(path):
    with open(path) as f:
        return sum(1 for line in f if line.startswith("F "))


def symbols(args):
    return {k: v & 0x1FFFFFFF for k, v in function_symbols(args.elf).items()}


def case_shard_runs_natively(e):
    plain = e.run()[2]
    cache = e.cache_copy()
    lib = e.library(cache)
    n = manifest_entries(lib[: -len(".so")] + ".ranges")
    marker = os.path.join(e.shard_dir(cache), MARKER)
    check(not os.path.exists(marker), "no ABI marker before the run")
    lines, _, ram = e.run("--overlay-cache", cache)
    s = stats(lines)
    check(s.get("libraries") == "1", f"libraries=1: {s}")
    check(int(s.get("native_dispatches", 0)) > 0, f"native dispatches: {s}")
    check(s.get("invalidations") == "1" and s.get("revalidations") == "1", f"rewrite: {s}")
    rel = os.path.relpath(lib, e.work)
    check(lines[-1] == f"last_msg=loaded {rel} -> {n} candidates (0 no-manifest)", lines[-1])
    check(os.path.exists(marker), "the ABI marker after the run")
    check(ram == plain, "RAM of the native run equals the run without shards")
    lines, _, ram = e.run("--overlay-cache", cache, env={"PSX_OVERLAY_NATIVE_OFF": "1"})
    s = stats(lines)
    check(s.get("native_dispatches") == "0" and int(s.get("would_run", 0)) > 0, f"off: {s}")
    check(ram == plain, "RAM with native execution off")
    fresh = e.cache_copy("C2")
    _, err, _ = e.run("--overlay-cache", fresh, env={"PSX_OVERLAY_CACHE_INVENTORY": "1"})
    name = os.path.basename(lib)
    check("overlay cache scan: 1 shared library file(s) indexed [arch=linux-x64]" in err, err)
    check(f"  [0] {name} (region=0x00180000, functions={n})" in err, err)


def case_selfmod_blacklists(e):
    sym = symbols(e.args)
    fn = sym["ovl_selfmod"]
    plain = e.run(driver=e.args.psxcore_selfmod)[2]
    cache = e.cache_copy()
    lines, _, ram = e.run("--overlay-cache", cache, "--dump-overlay", f"candidates_at:{fn:X}",
                          driver=e.args.psxcore_selfmod)
    check(lines[-1] == f"last_msg=blacklist self-mod entry 0x{fn:08X} (write 0x{fn + 8:08X})",
          lines[-1])
    dump = json.loads(next(line for line in lines if line.startswith("[")))
    check(len(dump) == 1 and dump[0]["state"] == 2, f"blacklisted: {dump}")
    check(ram == plain, "RAM of the self-modifying run")


FAULT_SOURCE = """
#include <cstdint>
#define EXPORT extern "C" __attribute__((visibility("default")))
EXPORT uint32_t overlay_abi() { return ABI; }
EXPORT void overlay_init(void*) {}
#ifdef PAIR
EXPORT uint64_t overlay_pair_id() { return PAIR; }
#endif
#ifdef FLUSH
EXPORT void overlay_flush_cycles() {}
#endif
#ifdef FUNCS
EXPORT void func_LEAF(void*) {}
#endif
"""


def build_fault(e, path, defines):
    src = os.path.join(e.work, "fault.cpp")
    with open(src, "w") as f:
        f.write(FAULT_SOURCE.replace("LEAF", f"{symbols(e.args)['ovl_leaf'] | 0x80000000:08X}"))
    cmd = [e.args.cxx, "-std=c++20", "-fPIC", "-shared", "-fvisibility=hidden", src, "-o", path]
    cmd += [f"-D{d}" for d in defines]
    subprocess.run(cmd, check=True)


def case_rejections(e):
    plain = e.run()[2]
    good = e.library(e.args.cache)
    good_manifest = open(good[: -len(".so")] + ".ranges").read()
    no_pair = "".join(line + "\n" for line in good_manifest.splitlines() if not line.startswith("P "))
    # Only the first function (its F record and the R records after it).
    first_only = no_pair.split("\nF ")[0] + "\nF " + no_pair.split("\nF ")[1] + "\n"
    pair_line = next(line for line in good_manifest.splitlines() if line.startswith("P "))
    pair = "0x" + pair_line.split()[1] + "ull"
    base = ["FLUSH", "FUNCS"]
    # (name, defines, manifest, marker written first, expected message with {path} and {dir})
    stale = [f"ABI=0x{STALE_ABI:08X}u", f"PAIR={pair}"] + base
    cases = [
        ("stale abi", stale, good_manifest, None,
         "abi preflight: rejected 1 stale DLL(s), kept 0 in {dir}"),
        # The marker a build of the interface before left does not spare the preflight.
        ("stale abi beside its own marker", stale, good_manifest, STALE_MARKER,
         "abi preflight: rejected 1 stale DLL(s), kept 0 in {dir}"),
        ("stale abi after the marker", stale, good_manifest, MARKER,
         f"ABI/flavor mismatch: dll=0x{STALE_ABI:x} runtime=0x{OVERLAY_ABI:x} \u2014 rejecting "
         "without pathname deletion: {path}"),
        ("no flush export", [ABI, "FUNCS"], first_only, MARKER,
         "no ABI-v11 cycle flush export in {path}"),
        ("pair missing", [ABI] + base, good_manifest, MARKER,
         "DLL/manifest pair mismatch in {path} -- rejecting without deleting (publication may be "
         "in progress)"),
        ("function missing", [ABI, "FLUSH"], no_pair, MARKER,
         "manifest/export mismatch in {path}: missing func_{first} -- rejecting whole DLL"),
    ]
    first = good_manifest.split("\nF ")[1].split()[0].upper()
    for name, defines, manifest, marker, expected in cases:
        cache = e.cache_copy()
        d = e.shard_dir(cache)
        lib = e.library(cache)
        build_fault(e, lib, defines)
        with open(lib[: -len(".so")] + ".ranges", "w") as f:
            f.write(manifest)
        if marker:
            open(os.path.join(d, marker), "w").close()
        lines, _, ram = e.run("--overlay-cache", cache)
        rel = os.path.relpath(lib, e.work)
        want = expected.format(path=rel, dir=os.path.relpath(d, e.work), first=first)
        check(lines[-1] == "last_msg=" + want, f"{name}: {lines[-1]!r} != {want!r}")
        check(ram == plain, f"{name}: RAM")
        check(os.path.exists(lib), f"{name}: the library stays on disk")
        if marker != MARKER:
            check(not os.path.exists(os.path.join(d, MARKER)), f"{name}: no marker written")

    # A manifest of comments only: the publication finds the library but no manifest.
    cache = e.cache_copy()
    lib = e.library(cache)
    with open(lib[: -len(".so")] + ".ranges", "w") as f:
        f.write("# nothing here\n")
    lines, _, ram = e.run("--overlay-cache", cache, "--overlay-publish", lib)
    want = f"no/empty manifest {os.path.realpath(lib)} \u2014 DLL left to interpreter"
    check(lines[-1] == "last_msg=" + want, f"empty manifest: {lines[-1]!r}")
    check("publish=0" in lines and ram == plain and os.path.exists(lib), "empty manifest run")

    # The good shard only under another codegen hash.
    cache = e.cache_copy()
    other = os.path.join(e.work, cache, TIER, "cg18_deadbeef_gc00000000_f2")
    os.rename(e.shard_dir(cache), other)
    lines, _, ram = e.run("--overlay-cache", cache)
    msg = lines[-1]
    check(msg.startswith("last_msg=*** OVERLAY CACHE HASH MISMATCH: this build reads "), msg)
    check(CG_DIR in msg and "cg18_deadbeef_gc00000000_f2" in msg, msg)
    check(ram == plain, "hash mismatch: RAM")


CHEAP_LEAF = """
#include "psx_module_abi.h"
#include "psx_overlay_callbacks.h"
#include <cstdint>
#define EXPORT extern "C" __attribute__((visibility("default")))
namespace {
const PsxOverlayCallbacks* cb = nullptr;
uint32_t pending = 0;
}
EXPORT uint32_t overlay_abi() { return kPsxOverlayAbi; }
EXPORT void overlay_init(PsxOverlayCallbacks* c) { cb = c; }
EXPORT void overlay_flush_cycles() {
    if (pending) cb->cpu_charge(pending);
    pending = 0;
}
EXPORT void func_LEAF(CPUState* ctx) {
    ctx->gpr[2] = ctx->gpr[4] + 3;
    ctx->pc = ctx->gpr[31];
    pending += 1;
}
"""


def dump(lines, opening):
    return json.loads(next(line for line in lines if line.startswith(opening)))


def case_shadow_comparison(e):
    """Diff mode: the good shard compares clean 32 times; a shard whose leaf returns a wrong v0
    is caught, recorded and kept away from native execution, and the game never notices."""
    leaf = symbols(e.args)["ovl_leaf"]
    diff = {"PSX_OVERLAY_DIFF": "1"}
    plain = e.run()[2]
    cache = e.cache_copy()
    lines, _, ram = e.run("--overlay-cache", cache, "--dump-overlay", "candidates", env=diff)
    s = stats(lines)
    check(int(s.get("shadow_calls", 0)) > 0 and s.get("divergences") == "0", f"clean: {s}")
    passes = {int(c["addr"], 16): c["diff_passes"] for c in dump(lines, "[")}
    check(passes.get(leaf) == 32, f"32 clean passes of the leaf: {passes}")
    # Every function the game calls compared clean (the unaligned word copy among them), except
    # the device read, which is never compared.
    device = symbols(e.args)["ovl_device"]
    called = [v for k, v in symbols(e.args).items()
              if k not in ("ovl_selfmod", "ovl_device", "ovl_yield")]
    check(all(passes.get(a, 0) >= 1 for a in called) and passes.get(device) == 0,
          f"passes: {passes}")
    check(int(s.get("native_dispatches", 0)) > 0, f"native after the passes: {s}")
    check(ram == plain, "RAM of the shadowed run")
    # The function that reads a device register is never compared and stays eligible.
    lines, _, _ = e.run("--overlay-cache", cache, "--dump-overlay", f"candidates_at:{device:X}",
                        env=diff)
    cand = dump(lines, "[")
    check(cand[0]["device_touch"] == 0 and cand[0]["diff_passes"] == 0, f"device read: {cand}")
    lines, _, _ = e.run("--overlay-cache", cache, "--dump-overlay", "shadow", env=diff)
    check(dump(lines, "{")["skipped_device"] >= 1, f"skipped device: {lines}")

    # The library built from the leaf that adds 4, beside the good code's ranges.
    cache = e.cache_copy()
    d = e.shard_dir(cache)
    good = e.library(cache)
    manifest = open(good[: -len(".so")] + ".ranges").read()
    for f in os.listdir(d):
        os.remove(os.path.join(d, f))
    bad = e.library(os.path.relpath(e.args.cache_bad, e.work))
    shutil.copy(bad, d)
    bad_pair = next(line for line in open(bad[: -len(".so")] + ".ranges").read().splitlines()
                    if line.startswith("P "))
    with open(os.path.join(d, os.path.basename(bad)[: -len(".so")] + ".ranges"), "w") as f:
        f.write("".join((bad_pair if line.startswith("P ") else line) + "\n"
                        for line in manifest.splitlines()))
    views = {}
    for what in ("shadow", "shadow_detail", f"candidates_at:{leaf:X}"):
        lines, _, ram = e.run("--overlay-cache", cache, "--dump-overlay", what, env=diff)
        views[what] = dump(lines, "[" if what.startswith("candidates") else "{")
        s = stats(lines)
        check(int(s.get("divergences", 0)) >= 1, f"divergence found: {s}")
        check(s.get("detail_addr") == f"0x{leaf:08X}", f"detail address: {s}")
        check(ram == plain, f"RAM with the diverging shard ({what})")
    first = views["shadow"]["records"][0]
    check(first["kind"] == 2 and first["index"] == 2 and first["reg"] == 2, f"record: {first}")
    check(first["addr"] == f"0x{leaf:08X}" and first["cycle_native"] == first["cycle_interp"],
          f"record: {first}")
    detail = views["shadow_detail"]
    check(detail["captured"] == 1 and
          {"r": 2, "name": "v0", "native": "0x00000004", "interp": "0x00000003"} in detail["regs"],
          f"detail: {detail}")
    cand = views[f"candidates_at:{leaf:X}"]
    check(cand[0]["device_touch"] == 1 and cand[0]["diff_passes"] == 0, f"leaf: {cand}")

    # A leaf with the right result that charges one cycle: only the cycle count differs.
    cache = e.cache_copy()
    lib = e.library(cache)
    src = os.path.join(e.work, "cheap_leaf.cpp")
    with open(src, "w") as f:
        f.write(CHEAP_LEAF.replace("LEAF", f"{leaf | 0x80000000:08X}"))
    subprocess.run([e.args.cxx, "-std=c++20", "-fPIC", "-shared", "-fvisibility=hidden", "-I",
                    e.args.include, src, "-o", lib], check=True)
    leaf_lines = manifest.split(f"\nF {leaf | 0x80000000:08X}")[1].split("\nF ")[0]
    with open(lib[: -len(".so")] + ".ranges", "w") as f:
        f.write(f"S 80000000\nF {leaf | 0x80000000:08X}{leaf_lines}\n")
    lines, _, ram = e.run("--overlay-cache", cache, "--dump-overlay", "shadow", env=diff)
    records = dump(lines, "{")["records"]
    check(len(records) == 1 and records[0]["kind"] == 15 and records[0]["reg"] == -1,
          f"cycle divergence: {records}")
    check(records and records[0]["reg_native"] == "0x00000001" and
          records[0]["cycle_native"] == 1 and records[0]["cycle_interp"] > 1,
          f"cycle values: {records}")
    # The comparison's replay is the one native call: the leaf never runs natively after it.
    check(stats(lines).get("native_dispatches") == "1", f"never native again: {lines}")
    check(ram == plain, "RAM with the cheap leaf")


def result_word(ram, n):
    return struct.unpack_from("<I", ram, RESULTS + 4 * n)[0]


def threads_plain(e, scheduler):
    """The threads driver's run without shards in one scheduler mode: it ends by itself when the
    game returns to the boot ROM, with every turn taken once."""
    plain = e.run(driver=e.args.psxcore_threads, env={"PSX_HLE_SCHEDULER": scheduler})[2]
    turns = [result_word(plain, n) for n in (7, 10, 11)]
    check(turns == [0x600DF00D, YIELDS, YIELDS],
          f"the plain run's turns (PSX_HLE_SCHEDULER={scheduler}): {turns}")
    return plain


def threads_runs(e):
    """The threads driver's run without shards, checked, and a copy of the cache to run it with."""
    return threads_plain(e, "1"), e.cache_copy()


def threads_run(e, cache, *extra, env=None):
    return e.run("--overlay-cache", cache, *extra, driver=e.args.psxcore_threads, env=env)


def case_threads_end(e):
    """After guest thread switches the game returns to the boot ROM and the run ends, with the
    same RAM in both scheduler modes."""
    check(threads_plain(e, "1") == threads_plain(e, "0"), "RAM of the two scheduler modes")


def case_shadow_escape(e):
    """A shadowed overlay function that hands over to another guest thread: each switch escapes
    out of the comparison's interpreted run, the shadow is put back, nothing diverges (the one
    record is the hand-over to itself at the end, case shadow_thread_switch_bail), and the game
    runs as it does without shards."""
    plain, cache = threads_runs(e)
    fn = symbols(e.args)["ovl_yield"]
    lines, _, ram = threads_run(e, cache, "--dump-overlay", "shadow", env=DIFF)
    shadow = dump(lines, "{")
    check(shadow["escapes"] == YIELDS and shadow["escapes_native"] == 0, f"escapes: {shadow}")
    check(shadow["shadow_calls"] > YIELDS and shadow["in_shadow"] == 0, f"calls: {shadow}")
    check([(r["addr"], r["kind"]) for r in shadow["records"]] == [(f"0x{fn:08X}", 18)],
          f"records: {shadow['records']}")
    check(ram == plain, "RAM of the shadowed run with the escapes")
    # Without the comparison the shard's switches run natively.
    lines, _, ram = threads_run(e, cache)
    check(int(stats(lines).get("native_dispatches", 0)) > 0, f"native: {lines}")
    check(ram == plain, "RAM of the native run with the switches")


def case_shadow_thread_switch_bail(e):
    """The native replay of a hand-over to the running thread refuses the switch and bails out:
    the comparison records a scheduler-bail divergence and blacklists the function, and the
    game keeps the interpreter's result."""
    plain, cache = threads_runs(e)
    fn = symbols(e.args)["ovl_yield"]
    lines, _, ram = threads_run(e, cache, "--dump-overlay", "shadow", env=DIFF)
    records = dump(lines, "{")["records"]
    check(len(records) == 1 and records[0]["kind"] == 18 and records[0]["reg"] == -1 and
          records[0]["reg_native"] == records[0]["reg_interp"] == "0x00000000",
          f"the bail's record: {records}")
    check(lines[-1] == f"last_msg=blacklist shadow scheduler divergence 0x{fn:08X}", lines[-1])
    check(ram == plain, "RAM of the run with the bail")
    lines, _, _ = threads_run(e, cache, "--dump-overlay", f"candidates_at:{fn:X}", env=DIFF)
    cand = dump(lines, "[")
    check(cand[0]["state"] == 2 and cand[0]["device_touch"] == 1, f"blacklisted: {cand}")


MANIFESTS = [
    ("S 80000000\nF 80180000 1234ABCD\nR 80180000 10\n",
     ["manifest: entries=1 segment=0x80000000 pair=none provenance=0",
      "F 0x80180000 crc=0x1234ABCD ranges=1"]),
    ("# only\n# comments\n", ["manifest: rejected"]),
    ("F 80180000 1234ABCD\n", ["manifest: rejected"]),
    ("F 80180000 1\nR 80180000 4\nS A0000000\n", ["manifest: rejected"]),
    ("S 80000000\nS 80000000\nF 80180000 1\nR 80180000 4\n", ["manifest: rejected"]),
    ("S 20000000\n", ["manifest: rejected"]),
    ("F 80180000 1\nR 080180000 4\n", ["manifest: rejected"]),
    ("F 80180000 1\nR 80180000 0\n", ["manifest: rejected"]),
    ("#" + "x" * 199 + "\nS 80000000\nF 80180000 1234ABCD\nR 80180000 10\n", ["manifest: rejected"]),
    ("# caf\u00e9\nS 80000000\nF 80180000 1234ABCD\nR 80180000 10\n", ["manifest: rejected"]),
    ("S 00000000\nF 80010000 1\nR 80010000 4\n", ["manifest: rejected"]),
    ("# fenwarp overlay provenance hosted-v2\nS 80000000\nF 80180000 1234ABCD\nR 80180000 10\n",
     ["manifest: entries=1 segment=0x80000000 pair=none provenance=-1",
      "F 0x80180000 crc=0x1234ABCD ranges=1"]),
    ("F80180000 1234ABCD\n", ["manifest: rejected"]),
    ("f 80180000 1234ABCD\n", ["manifest: rejected"]),
    ("F80180000 1234ABCD\nS 80000000\nF 80180000 1234ABCD\nR 80180000 10\n",
     ["manifest: entries=1 segment=0x80000000 pair=none provenance=0",
      "F 0x80180000 crc=0x1234ABCD ranges=1"]),
]


def case_manifest_grammar(e):
    path = os.path.join(e.work, "m.ranges")
    for text, want in MANIFESTS:
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.write(text)
        p = subprocess.run([e.args.psxcore, "shard-manifest", path], capture_output=True,
                           text=True, timeout=60)
        check(p.returncode == 0 and p.stdout.splitlines() == want,
              f"{text!r}: {p.stdout!r} != {want!r}")


def case_publication(e):
    cache = e.cache_copy()
    lib = e.library(cache)
    n = manifest_entries(lib[: -len(".so")] + ".ranges")
    outside = os.path.join(e.work, "outside")
    os.makedirs(outside)
    for ext in (".so", ".ranges"):
        shutil.move(lib[: -len(".so")] + ext, outside)
    moved = os.path.join(outside, os.path.basename(lib))
    lines, _, _ = e.run("--overlay-cache", cache, "--overlay-publish", moved)
    s = stats(lines)
    check("publish=0" in lines and s.get("libraries") == "0", f"outside the cache: {lines}")
    text = os.path.join(e.shard_dir(cache), "00180000_00000000.so")
    with open(text, "w") as f:
        f.write("not a library\n")
    lines, _, _ = e.run("--overlay-cache", cache, "--overlay-publish", text)
    check("publish=0" in lines, f"a text file: {lines}")
    os.remove(text)
    for ext in (".so", ".ranges"):
        shutil.move(moved[: -len(".so")] + ext, e.shard_dir(cache))
    lines, _, _ = e.run("--overlay-cache", cache, "--overlay-publish", lib)
    check(f"publish={n}" in lines, f"publication of the shard: {lines}")


def case_fingerprints(e):
    cache = e.cache_copy()
    fp = os.path.join(e.work, "fp.json")
    lines, _, _ = e.run("--overlay-cache", cache, "--overlay-fp-file", fp,
                        env={"PSX_OVERLAY_FP_LOG": "1"})
    with open(fp) as f:
        records = json.load(f)
    os.remove(fp)
    keys = ["seq", "cycle", "addr", "in", "out", "native", "in_regs", "out_regs"]
    check(isinstance(records, list) and records, "fingerprints: a non-empty array")
    check(all(list(r.keys()) == keys for r in records), "fingerprint keys in order")
    check(all(len(r["in_regs"]) == 34 and len(r["out_regs"]) == 34 and
              all(isinstance(x, str) for x in r["in_regs"] + r["out_regs"]) for r in records),
          "34 register strings")
    check(any(r["native"] == 1 for r in records), "a native fingerprint")
    check(f"fingerprints={len(records)}" in lines, "the printed count")
    lines, _, _ = e.run("--overlay-cache", cache, "--overlay-fp-file", fp)
    with open(fp) as f:
        check(f.read() == "[]\n", "without the log the file holds []")
    os.remove(fp)
    check("fingerprints=0" in lines, "fingerprints=0")


def case_tiers_resident_and_aliases(e):
    """A "tcc" copy loses to the "gcc" shard; a BIOS-resident shard is preloaded at start-up, and
    a second library with the same pair identity is only counted as an alias."""
    plain = e.run()[2]
    cache = e.cache_copy()
    lib = e.library(cache)
    tcc = e.shard_dir(cache).replace(os.sep + "gcc" + os.sep, os.sep + "tcc" + os.sep)
    os.makedirs(tcc)
    for ext in (".so", ".ranges"):
        shutil.copy(lib[: -len(".so")] + ext, tcc)
    lines, _, ram = e.run("--overlay-cache", cache)
    s = stats(lines)
    check(s.get("libraries") == "1", f"one library of two tiers: {s}")
    check(lines[-1].startswith(f"last_msg=loaded {os.path.relpath(lib, e.work)} -> "), lines[-1])
    check(ram == plain, "two tiers: RAM")

    cache = e.cache_copy()
    lib = e.library(cache)
    n = manifest_entries(lib[: -len(".so")] + ".ranges")
    with open(lib[: -len(".so")] + ".resident", "w") as f:
        f.write("fenwarp bios resident shard v1\n")
    alias = lib[: -len(".so")] + "_00000001.so"
    for ext in (".so", ".ranges"):
        shutil.copy(lib[: -len(".so")] + ext, alias[: -len(".so")] + ext)
    lines, _, ram = e.run("--overlay-cache", cache, "--overlay-publish", alias)
    s = stats(lines)
    check("publish=-1" in lines and s.get("pair_aliases") == "1", f"alias: {lines}")
    check(s.get("libraries") == "1", f"the resident shard alone registered: {s}")
    check(int(s.get("native_dispatches", 0)) > 0, f"resident shard runs: {s}")
    check(ram == plain, "resident: RAM")
    lines, _, _ = e.run("--overlay-cache", e.cache_copy("C3"))
    check(not lines[-1].startswith("last_msg=preloaded"), "no marker, no preload")
    cache = e.cache_copy("C4")
    lib = e.library(cache)
    with open(lib[: -len(".so")] + ".resident", "w") as f:
        f.write("fenwarp bios resident shard v1\n")
    lines, _, _ = e.run("--overlay-cache", cache)
    check(f"last_msg=preloaded 1 exact-guarded BIOS resident shard(s), {n} candidates" in lines,
          f"preload message: {lines[-1]}")
    # Publishing the preloaded library again (under its absolute path) finds it loaded.
    lines, _, _ = e.run("--overlay-cache", cache, "--overlay-publish", os.path.abspath(lib))
    s = stats(lines)
    check("publish=0" in lines and s.get("libraries") == "1" and s.get("pair_aliases") == "0",
          f"publishing a loaded library: {lines}")


CASES = {
    "tiers_resident_and_aliases": case_tiers_resident_and_aliases,
    "shard_runs_natively": case_shard_runs_natively,
    "selfmod_blacklists": case_selfmod_blacklists,
    "rejections": case_rejections,
    "manifest_grammar": case_manifest_grammar,
    "publication": case_publication,
    "fingerprints": case_fingerprints,
    "shadow_comparison": case_shadow_comparison,
    "shadow_escape": case_shadow_escape,
    "shadow_thread_switch_bail": case_shadow_thread_switch_bail,
    "threads_end": case_threads_end,
}


def main():
    ap = argparse.ArgumentParser()
    for name in ("--psxcore", "--psxcore-selfmod", "--psxcore-threads", "--bios", "--cache",
                 "--cache-bad", "--elf", "--shard-src", "--cxx", "--include", "--case"):
        ap.add_argument(name, required=True)
    args = ap.parse_args()
    for var in [v for v in os.environ if v.startswith("PSX_OVERLAY")]:
        del os.environ[var]
    return run_in_temp(args.case, "fenwarp-overlay-", lambda work: CASES[args.case](Env(args, work)))


if __name__ == "__main__":
    sys.exit(main())
