"""End-to-end cases of save states: psxcore_boot runs the demo disc with the host frame on SDL's
dummy drivers and a save-state folder, and tools/dbg.py saves and loads slots through the debug
server. Each case runs in its own temporary folder on a loopback port that was free a moment
before.
"""

import argparse
import contextlib
import errno
import json
import os
import resource
import shutil
import signal
import struct
import sys
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "debug"))

import debug_acceptance  # noqa: E402
from debug_acceptance import Session, free_port  # noqa: E402
from module_abi import CODEGEN_HASH, CODEGEN_VERSION, OVERLAY_ABI  # noqa: E402
from png_read import read_png  # noqa: E402
from psxcore_run import Run, ended_pid, expect, run_case  # noqa: E402

STATE_LIMIT = 30.0
PROBE = 0x801F0000
MARKER = ".pst_bios_isolated"
SECTION_ORDER = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 14, 18, 21, 20]
THUMB_BYTES = 49164
DUMMY_SDL = {"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"}


def word_sum(path):
    data = open(path, "rb").read()
    return sum(struct.unpack_from(f"<{len(data) // 4}I", data)) & 0xFFFFFFFF


def exe_entry(path):
    return struct.unpack_from("<I", open(path, "rb").read(), 0x10)[0]


class Game:
    """The demo under the host frame with save states in `root`."""

    def __init__(self, args, folder, root="S", env=None, extra=()):
        self.root = os.path.join(folder, root)
        self.entry = exe_entry(args.boot_exe)
        self.session = Session(args, folder, free_port(), {**DUMMY_SDL, **(env or {})},
                               extra=("--host", "--log-osd", "--savestate-dir", root, *extra))

    def __enter__(self):
        self.session.__enter__()
        return self

    def __exit__(self, *exc):
        self.session.__exit__(*exc)

    def ask(self, request):
        return self.session.json(json.dumps(request))

    def status(self):
        return self.ask({"cmd": "savestate_status", "id": 9})

    def wait_generation(self, generation):
        end = time.monotonic() + STATE_LIMIT
        while time.monotonic() < end:
            status = self.status()
            if status["generation"] >= generation and status["pending"] == 0:
                return status
            time.sleep(0.05)
        raise AssertionError(f"generation {generation} not reached: {self.status()}\n"
                             + self.describe())

    def request(self, op, slot=0, generation=None):
        reply = self.ask({"cmd": "savestate", "id": 1, "op": op, "slot": slot})
        if generation is not None:
            expect(reply == {"id": 1, "ok": True, "op": op, "slot": slot}, f"{op}: {reply}")
            return self.wait_generation(generation)
        return reply

    def byte(self, address):
        reply = self.ask({"cmd": "read_ram", "id": 3, "addr": f"0x{address:08X}", "len": 1})
        return int(reply["hex"], 16)

    def poke(self, address, value):
        self.ask({"cmd": "write_ram", "id": 4, "addr": f"0x{address:08X}", "val": f"{value:02X}"})

    def frame(self):
        return self.ask({"cmd": "frame", "id": 5})["frame"]

    def out(self):
        return self.session.program.out()

    def describe(self):
        return self.session.program.describe()

    def slot_path(self, slot=0, ext="pst"):
        return os.path.join(self.root, "openbios", f"state_{self.entry:08X}_slot{slot:02d}.{ext}")

    def expect_log(self, text):
        expect(self.session.program.wait_for(text), f"no {text!r}\n{self.describe()}")

    def expect_running(self):
        first = self.frame()
        end = time.monotonic() + STATE_LIMIT
        while self.frame() <= first:
            expect(time.monotonic() < end, "frames stopped\n" + self.describe())
            time.sleep(0.05)


def sections(blob):
    """(id, flag, stored payload) of every section of a blob."""
    found, at = [], 36
    for _ in range(struct.unpack_from("<I", blob, 28)[0]):
        sid, flag, length = struct.unpack_from("<IIQ", blob, at)
        at += 16
        found.append((sid, flag, blob[at:at + length]))
        at += length
    expect(at == len(blob), f"blob ends after its sections ({at} of {len(blob)})")
    return found


def check_slot_bytes(game, args):
    blob = open(game.slot_path(), "rb").read()
    head = struct.pack("<4sIIIIII", b"BXSP", 9, word_sum(args.bios), game.entry, CODEGEN_HASH,
                       OVERLAY_ABI, CODEGEN_VERSION)
    expect(blob.startswith(head + bytes.fromhex("13000000")), blob[:36].hex())
    found = sections(blob)
    expect([s[0] for s in found] == SECTION_ORDER, f"section ids {[s[0] for s in found]}")
    for sid, flag, stored in found:
        size = struct.unpack_from("<I", stored)[0] if flag else len(stored)
        expect(flag == (1 if size >= 256 else 0), f"section {sid} flag {flag} size {size}")
        if flag:
            expect(stored[4:6] == b"\x78\x01", f"section {sid} stream {stored[4:6].hex()}")
            expect(len(zlib.decompress(stored[4:])) == size, f"section {sid} inflates to {size}")
    prefixes = {sid: stored[:4] for sid, flag, stored in found}
    expect(prefixes[1] == bytes.fromhex("0C020000") and prefixes[2] == bytes.fromhex("00002000"),
           f"prefixes {prefixes[1].hex()} {prefixes[2].hex()}")
    thumb = open(game.slot_path(ext="thumb"), "rb").read()
    expect(len(thumb) == THUMB_BYTES and thumb.startswith(bytes.fromhex("50535448 80000000 60000000")),
           f"thumbnail {len(thumb)} {thumb[:12].hex()}")
    expect(all(thumb[i] == 0xFF for i in range(15, len(thumb), 4)), "thumbnail alpha")


def case_round_trip(args, folder):
    with Game(args, folder) as game:
        expect(game.status() == {"id": 9, "ok": True, "generation": 0, "pending": 0, "last_ok": 0,
                                 "last_op": "save", "last_slot": -1, "polls": 0, "wait": "",
                                 "error": ""},
               f"initial {game.status()}")
        saved = game.byte(PROBE)
        status = game.request("save", generation=1)
        expect(status["last_ok"] == 1 and status["last_op"] == "save" and status["last_slot"] == 0
               and status["wait"] == "" and status["error"] == "", f"after save {status}")
        game.expect_log(f" -> S/openbios/state_{game.entry:08X}_slot00.pst")
        game.expect_log("savestate: SAVED slot 0 @ pc=0x")
        game.expect_log("ms=2000: Saved slot 1")
        check_slot_bytes(game, args)
        marker = open(os.path.join(game.root, MARKER)).read()
        expect(marker == "fenwarp-pst-bios-isolated-v1\nmoved=0\nskipped=0\n", repr(marker))

        game.poke(PROBE, saved ^ 0xA5)
        status = game.request("load", generation=2)
        expect(status["last_ok"] == 1 and status["last_op"] == "load", f"after load {status}")
        game.expect_log("savestate: LOADED slot 0 -> resuming pc=0x")
        game.expect_log(": Loaded slot 1")
        expect(game.byte(PROBE) == saved, "the probe byte is back")
        game.expect_running()


def case_lle_load_refused(args, folder):
    with Game(args, folder, env={"PSX_HLE_SCHEDULER": "0"}) as game:
        reply = game.request("load")
        expect(reply["ok"] is False and reply["error"] ==
               "savestate request refused (LLE run cannot load states; check slot / "
               "configuration / netplay host)", f"{reply}")
        game.expect_log("savestate: load requires the HLE scheduler (default); "
                        "PSX_HLE_SCHEDULER=0 run cannot load states.")


def damage_codegen(blob):
    return blob[:16] + bytes.fromhex("EFBEADDE") + blob[20:]


def damage_ram(blob):
    """Flips a byte of the compressed RAM stream's checksum: a flip elsewhere in mostly empty RAM
    can decode to the same bytes."""
    at = 36
    for sid, flag, stored in sections(blob):
        if sid == 2:
            last = at + 16 + len(stored) - 1
            return blob[:last] + bytes([blob[last] ^ 0x10]) + blob[last + 1:]
        at += 16 + len(stored)
    raise AssertionError("no RAM section")


def section_offsets(blob):
    """(id, offset of the section header, stored length) of every section of a blob."""
    found, at = [], 36
    for sid, _flag, stored in sections(blob):
        found.append((sid, at, len(stored)))
        at += 16 + len(stored)
    return found


def stall_far_ahead(blob):
    """HI/LO ready 0xFFFFFFFF cycles after the load: no stall of the console lasts that long."""
    at = next(at for sid, at, _ in section_offsets(blob) if sid == 20)
    return blob[:at + 16 + 4] + b"\xff" * 4 + blob[at + 16 + 8:]


def repeated_section(blob):
    """The scratchpad section given a second time, at the end."""
    at, length = next((at, n) for sid, at, n in section_offsets(blob) if sid == 3)
    count = struct.unpack_from("<I", blob, 28)[0]
    return (blob[:28] + struct.pack("<I", count + 1) + blob[32:] +
            blob[at:at + 16 + length])


def case_refused_loads(args, folder):
    # Each refusal names its reason on a line of its own before the LOAD FAILED line, and the
    # status that a debug client follows carries the same reason.
    rows = [
        (damage_codegen, f"codegen_hash=DEADBEEF(want {CODEGEN_HASH:08X})"),
        (lambda blob: blob[:35], "bad size 35 for {path}"),
        (damage_ram, "section 2 does not inflate"),
        (stall_far_ahead, "section 20 holds a malformed payload"),
        (repeated_section, "section 3 appears twice"),
    ]
    with Game(args, folder) as game:
        game.request("save", generation=1)
        original = open(game.slot_path(), "rb").read()
        path = os.path.relpath(game.slot_path(), folder)
        generation = 1
        for damage, reason in rows:
            with open(game.slot_path(), "wb") as f:
                f.write(damage(original))
            before = game.out()
            game.poke(PROBE, 0x5A)
            generation += 1
            status = game.request("load", generation=generation)
            reason = reason.format(path=path)
            expect(status["last_ok"] == 0 and status["error"] == reason, f"{damage}: {status}")
            failed = f"savestate: LOAD FAILED slot 0 {path}"
            game.expect_log(failed)
            new = game.out()[len(before):]
            line = f"boot_state: reject — {reason}\n"
            expect(line in new and new.index(line) < new.index(failed),
                   f"no {line!r} before the failure in\n{new}")
            expect(game.byte(PROBE) == 0x5A, "the refused load changed RAM")
            game.expect_running()


@contextlib.contextmanager
def file_size_limit(limit):
    """Programs started meanwhile may write no file beyond `limit` bytes: RLIMIT_FSIZE in the
    child, with SIGXFSZ ignored (kept ignored across exec), so a write fails instead."""
    def preexec():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    popen = debug_acceptance.subprocess.Popen
    debug_acceptance.subprocess.Popen = lambda *a, **kw: popen(*a, preexec_fn=preexec, **kw)
    try:
        yield
    finally:
        debug_acceptance.subprocess.Popen = popen


def case_failed_save_keeps_slot(args, folder):
    with Game(args, folder) as game:
        game.request("save", generation=1)
        first = open(game.slot_path(), "rb").read()
        thumb = open(game.slot_path(ext="thumb"), "rb").read()
    with file_size_limit(len(first) // 2):
        game = Game(args, folder)
    with game:
        status = game.request("save", generation=1)
        slot = f"S/openbios/state_{game.entry:08X}_slot00.pst"
        expect(status["last_ok"] == 0 and slot in status["error"] and
               os.strerror(errno.EFBIG) in status["error"], f"{status}")
        game.expect_log(f" -> {slot}")
        out = game.out()
        reason = f"savestate: slot 0 not saved: {status['error']}\n"
        failed = "savestate: SAVE FAILED slot 0 @ pc=0x"
        expect(reason in out and failed in out and out.index(reason) < out.index(failed),
               f"no {reason!r} before the failure in\n{out}")
        expect(open(game.slot_path(), "rb").read() == first, "the old blob is kept")
        expect(open(game.slot_path(ext="thumb"), "rb").read() == thumb, "the old thumbnail is kept")
        left = sorted(os.listdir(os.path.dirname(game.slot_path())))
        expect(left == sorted(os.path.basename(game.slot_path(ext=e)) for e in ("pst", "thumb")),
               f"left behind: {left}")


def case_thumbnail_not_written(args, folder):
    """A thumbnail that cannot be written does not fail the save, and the log says why."""
    with Game(args, folder) as game:
        thumb = game.slot_path(ext="thumb")
        os.makedirs(thumb)
        status = game.request("save", generation=1)
        expect(status["last_ok"] == 1 and status["error"] == "", f"{status}")
        game.expect_log("savestate: SAVED slot 0 @ pc=0x")
        out = game.out()
        line = next((l for l in out.splitlines()
                     if l.startswith("savestate: thumbnail not written: ")), None)
        expect(line is not None and os.path.relpath(thumb, folder) in line and
               "not a regular file" in line, f"no thumbnail reason in\n{out}")
        expect(out.index(line) < out.index("savestate: SAVED slot 0"), f"order in\n{out}")
        expect(os.path.getsize(game.slot_path()) > 0 and os.path.isdir(thumb),
               "the blob is written and the folder left alone")


def case_stale_temporaries(args, folder):
    """Start-up removes the temporaries that killed writes of slot files and cards left, when
    their process has ended, and nothing else."""
    entry = exe_entry(args.boot_exe)
    slots = os.path.join(folder, "S", "openbios")
    cards = os.path.join(folder, "cards")
    os.makedirs(slots)
    os.makedirs(cards)
    with debug_acceptance.subprocess.Popen(["sleep", "600"]) as live:
        try:
            dead = ended_pid()
            stem = f"state_{entry:08X}_slot00"
            stale = [os.path.join(slots, f"{stem}.pst.tmp.{dead}.0"),
                     os.path.join(slots, f"{stem}.thumb.tmp.{dead}.1"),
                     os.path.join(folder, "S", f"{MARKER}.tmp.{dead}.2"),
                     os.path.join(cards, f"card1.mcd.tmp.{dead}.3"),
                     os.path.join(cards, f"card2.mcd.bak.tmp.{dead}.4")]
            kept = [os.path.join(slots, f"{stem}.pst.tmp.{live.pid}.0"),
                    os.path.join(slots, f"{stem}.pst.tmp.{dead}"),
                    os.path.join(slots, f"notes.txt.tmp.{dead}.0"),
                    os.path.join(cards, f"card1.mcd.tmp.{live.pid}.0"),
                    os.path.join(cards, f"card1.mcd.tmp.{dead}.0.old"),
                    os.path.join(cards, f"list.txt.tmp.{dead}.0")]
            for path in stale + kept:
                with open(path, "w") as f:
                    f.write("content")
            with Game(args, folder, extra=("--memcard-dir", "cards")) as game:
                game.expect_running()
                left = [p for p in stale if os.path.exists(p)]
                gone = [p for p in kept if not os.path.exists(p)]
                expect(not left and not gone, f"still there: {left}; removed: {gone}")
        finally:
            live.kill()


def case_migration(args, folder):
    with Game(args, folder, root="first") as game:
        game.request("save", generation=1)
        legacy = open(game.slot_path(), "rb").read()
        entry = game.entry
    fresh = os.path.join(folder, "fresh")
    os.makedirs(fresh)
    with open(os.path.join(fresh, f"state_{entry:08X}_slot01.pst"), "wb") as f:
        f.write(legacy)
    with Game(args, folder, root="fresh") as game:
        game.expect_log("fenwarp: savestate BIOS isolate — migrated 1 legacy .pst (skipped 0) "
                        "under fresh")
        marker = open(os.path.join(fresh, MARKER)).read()
        expect(marker == "fenwarp-pst-bios-isolated-v1\nmoved=1\nskipped=0\n", repr(marker))
        expect(open(game.slot_path(1), "rb").read() == legacy, "moved into openbios/")
        expect(not os.path.exists(os.path.join(fresh, f"state_{entry:08X}_slot01.pst")),
               "the legacy file is gone from the root")
    shutil.rmtree(fresh)


def case_load_slot_at_start(args, folder):
    with Game(args, folder) as game:
        game.request("save", generation=1)
    with Game(args, folder, env={"PSX_LOAD_SLOT": "0"}) as game:
        game.expect_log("fenwarp: PSX_LOAD_SLOT=0 staged")
        game.expect_log("savestate: LOADED slot 0 -> resuming pc=0x")
        game.expect_running()
    with Game(args, folder, env={"PSX_LOAD_SLOT": "12"}) as game:
        expect(game.session.program.wait_for(
            "fenwarp: PSX_LOAD_SLOT=12 ignored (expected 0..11)", stream="err"),
            "no ignored line\n" + game.describe())


REWIND_ROWS = [
    ({"PSX_REWIND_DEPTH": "120"}, "fenwarp: rewind on (interval=15 fmv=4 depth=100 ~25.0s) — F8 / View / L3"),
    ({"PSX_REWIND_DEPTH": "130"}, "fenwarp: rewind on (interval=15 fmv=4 depth=150 ~37.5s) — F8 / View / L3"),
    ({"PSX_REWIND_INTERVAL": "10"}, "fenwarp: rewind on (interval=8 fmv=4 depth=50 ~6.7s) — F8 / View / L3"),
]


def case_rewind_from_environment(args, folder):
    for env, line in REWIND_ROWS:
        with Game(args, folder, env={"PSX_REWIND": "1", **env}) as game:
            game.expect_log(line)
            if env == REWIND_ROWS[0][0]:
                end = time.monotonic() + STATE_LIMIT
                while True:
                    status = game.session.json_blank('{"cmd":"rewind_status","id":2}')
                    if status["snaps"] >= 1 or time.monotonic() > end:
                        break
                    time.sleep(0.1)
                expect(status["enabled"] is True and status["open"] is False
                       and status["title_blocked"] is False and 1 <= status["snaps"] <= 100,
                       f"{status}")


def pixel(rows, x, y):
    return tuple(rows[y][x])


def case_overlay_images(args, folder):
    base = [args.psxcore_boot, "--bios", args.bios, "--disc", args.disc, "--host",
            "--savestate-dir", "S", "--frames", "120"]
    run = Run(base + ["--dump-overlay", "save_states:5:menu.png"], folder, {**DUMMY_SDL},
              drop_psx_env=True)
    expect(run.code == 0, f"menu run {run.code}", run)
    width, height, rows = read_png(os.path.join(folder, "menu.png"))
    expect((width, height) == (640, 480), f"menu {width}x{height}")
    for (x, y), colour in (((5, 100), (0x0F, 0x11, 0x18)), ((5, 5), (0x17, 0x1B, 0x25)),
                           ((100, 61), (0x19, 0x1D, 0x27)), ((100, 175), (0x2B, 0x28, 0x30))):
        expect(pixel(rows, x, y) == colour, f"menu ({x}, {y}) {pixel(rows, x, y)}")
    run = Run(base + ["--dump-overlay", "rewind:strip.png"], folder,
              {**DUMMY_SDL, "PSX_REWIND": "1"}, drop_psx_env=True)
    expect(run.code == 0, f"rewind run {run.code}", run)
    width, height, rows = read_png(os.path.join(folder, "strip.png"))
    expect((width, height) == (640, 176), f"strip {width}x{height}")
    expect(pixel(rows, 2, 170) == (0x10, 0x12, 0x18), f"strip background {pixel(rows, 2, 170)}")
    expect(pixel(rows, 258, 60) == (0xFF, 0xD2, 0x4D), f"strip frame {pixel(rows, 258, 60)}")


def png_rgba(width, height, rgba):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data)))
    raw = b"".join(b"\0" + bytes(rgba) * width for _ in range(height))
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def pack_identity(key):
    """The identity of a hash-named pack holding one key: FNV-1a over its 8 bytes."""
    value = 0x811C9DC5
    for byte in struct.pack("<Q", key):
        value = ((value ^ byte) * 16777619) & 0xFFFFFFFF
    return value or 1


def case_hd_residency(args, folder):
    """A hash-named pack chosen for the hd-textures mod: the slot's .hdres sidecar carries its
    upload tracking, and a damaged one is refused with a notice."""
    demo = os.path.dirname(os.path.abspath(args.disc))
    with open(os.path.join(demo, "disc", "TEXTURE.BIN"), "rb") as f:
        crc = zlib.crc32(f.read())
    pack = os.path.join(folder, "P")
    os.makedirs(pack)
    with open(os.path.join(pack, "%08X-00000000.png" % crc), "wb") as f:
        f.write(png_rgba(128, 128, (255, 0, 255, 255)))
    mods = os.path.join(folder, "mods")
    shutil.copytree(os.path.join(os.path.dirname(demo), "mods"), mods)
    package = "psx.enhancement.hd-textures"
    with open(os.path.join(mods, "state.toml"), "w") as f:
        f.write('format_version = 2\n[[package]]\nid = "%s"\nenabled = true\n[[feature]]\n'
                'package_id = "%s"\nid = "hd-textures"\nenabled = true\n[feature.values]\n'
                '"replacements" = "true"\n[feature.resources]\n"pack" = "%s"\n'
                % (package, package, pack))
    refused = ("savestate: slot 0 HD texture residency not restored (different pack or VRAM); "
               "replacements resume on new uploads")
    with Game(args, folder, extra=("--mods", mods, "--game-id", "SLUS-00001")) as game:
        game.expect_log("fenwarp: texture pack '%s': 1 replacements, 0 ambiguous, 0 ignored" % pack)
        game.request("save", generation=1)
        path = game.slot_path(ext="hdres")
        expect(path.endswith("_slot00.hdres"), path)
        data = open(path, "rb").read()
        expect(data[:8] == bytes.fromhex("50484452 02000000") and
               data[12:16] == struct.pack("<I", pack_identity(crc << 32)) and
               data[16:24] == bytes.fromhex("48445431 01000000"), data[:24].hex())
        status = game.request("load", generation=2)
        expect(status["last_ok"] == 1 and status["last_op"] == "load", f"after load {status}")
        expect(refused not in game.out(), "an intact residency was refused")
        with open(path, "r+b") as f:
            f.seek(8)
            f.write(bytes([data[8] ^ 0xFF]))
        status = game.request("load", generation=3)
        expect(status["last_ok"] == 1 and status["last_op"] == "load", f"after load {status}")
        game.expect_log(refused)
        game.expect_running()


def main():
    parser = argparse.ArgumentParser()
    for name in ("--psxcore-boot", "--bios", "--disc", "--boot-exe", "--case"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()
    return run_case(args.case, globals(), lambda case, folder: case(args, folder), "savestate-")


if __name__ == "__main__":
    sys.exit(main())
