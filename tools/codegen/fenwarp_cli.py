#!/usr/bin/env python3
"""The project's command-line front: generate the game unit from the player's disc, rebuild the
program, check the toolchain and record a disc set. Standard library only.

Exit codes: 0 success, 1 failure, 2 bad arguments, 3 (generate) the disc is not this game's.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

import codegen_pgo

MIN_PYTHON = (3, 11)
SECTOR = 2048
RAW_SECTOR = 2352
SYNC = b"\x00" + b"\xff" * 10 + b"\x00"
PVD_SECTOR = 16
EXIT_FAILED = 1
EXIT_USAGE = 2
EXIT_WRONG_DISC = 3
TOOLCHAIN = ("cmake", "ninja", "g++", "mipsel-linux-gnu-gcc")
HERE = os.path.dirname(os.path.realpath(__file__))
CHECKOUT = os.path.dirname(os.path.dirname(HERE))
PGO_DIR_NAME = "pgo-profile"


class CliError(Exception):
    def __init__(self, message, code=EXIT_FAILED):
        super().__init__(message)
        self.code = code


class Events:
    """Progress as JSON lines (--json-progress) or as plain text on standard error."""

    def __init__(self, json_progress):
        self.json = json_progress

    def emit(self, event, **fields):
        if self.json:
            print(json.dumps({"event": event, **fields}, separators=(",", ":")), flush=True)
        elif "message" in fields:
            print(f"fenwarp_cli: {fields['message']}", file=sys.stderr, flush=True)

    def phase(self, phase, message, pct):
        self.emit("phase", phase=phase, message=message, pct=pct)

    def log(self, message):
        self.emit("log", message=message)


class DiscImage:
    """The data track of an ISO (2,048-byte sectors), BIN or IMG (2,352-byte sectors) image."""

    def __init__(self, path):
        if path.lower().endswith(".cue"):
            path = self._cue_track(path)
        self.file = open(path, "rb")
        head = self.file.read(RAW_SECTOR)
        if head[:12] == SYNC:
            self.size, self.offset = RAW_SECTOR, 24 if head[15] == 2 else 16
        else:
            self.size, self.offset = SECTOR, 0

    @staticmethod
    def _cue_track(cue):
        with open(cue, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = re.match(r'\s*FILE\s+"([^"]+)"', line) or re.match(r"\s*FILE\s+(\S+)", line)
                if m:
                    return os.path.join(os.path.dirname(os.path.abspath(cue)), m.group(1))
        raise CliError(f"{cue}: no FILE line")

    def sector(self, lba):
        self.file.seek(lba * self.size + self.offset)
        data = self.file.read(SECTOR)
        if len(data) != SECTOR:
            raise CliError(f"sector {lba} lies beyond the end of the image")
        return data

    def extent(self, lba, length):
        out = bytearray()
        while len(out) < length:
            out += self.sector(lba)
            lba += 1
        return bytes(out[:length])

    def root(self):
        pvd = self.sector(PVD_SECTOR)
        if pvd[1:6] != b"CD001":
            raise CliError("not an ISO9660 disc image")
        record = pvd[156:190]
        return int.from_bytes(record[2:6], "little"), int.from_bytes(record[10:14], "little")

    def find(self, path):
        lba, length = self.root()
        parts = [p for p in re.split(r"[\\/]", path) if p]
        for i, part in enumerate(parts):
            entries = self._entries(lba, length)
            match = entries.get(part.upper())
            if match is None:
                raise CliError(f"{path} is not on the disc")
            lba, length, is_dir = match
            if i + 1 < len(parts) and not is_dir:
                raise CliError(f"{path} is not on the disc")
        return self.extent(lba, length)

    def _entries(self, lba, length):
        data = self.extent(lba, length)
        entries, at = {}, 0
        while at < len(data):
            size = data[at]
            if size == 0:
                at = (at // SECTOR + 1) * SECTOR
                continue
            record = data[at:at + size]
            name = record[33:33 + record[32]].decode("ascii", "replace").split(";")[0]
            entries[name.upper()] = (int.from_bytes(record[2:6], "little"),
                                     int.from_bytes(record[10:14], "little"),
                                     bool(record[25] & 2))
            at += size
        return entries


def extract_chd(disc, folder):
    chdman = shutil.which("chdman")
    if chdman is None:
        raise CliError("chdman not found (install mame-tools, or run tools/setup.sh)")
    cue = os.path.join(folder, "disc.cue")
    r = subprocess.run([chdman, "extractcd", "-i", disc, "-o", cue, "-ob",
                        os.path.join(folder, "disc.bin")], capture_output=True, text=True)
    if r.returncode != 0:
        raise CliError(f"chdman extractcd failed: {r.stderr.strip() or r.stdout.strip()}")
    return cue


def boot_file(image):
    text = image.find("SYSTEM.CNF").decode("ascii", "replace")
    m = re.search(r"^\s*BOOT\s*=\s*cdrom:\\*([^\s;]+)", text, re.M | re.I)
    if not m:
        raise CliError("SYSTEM.CNF names no boot file")
    return m.group(1)


def serial_of(boot):
    """The disc serial a boot file's name carries: "SLUS_000.01" gives "SLUS-00001"."""
    name = re.split(r"[\\/]", boot)[-1]
    return name.replace("_", "-").replace(".", "").upper()


def read_config(path):
    import tomllib
    with open(path, "rb") as f:
        return tomllib.load(f)


def cmd_generate(args, events):
    config = read_config(args.config)
    game_id = str(config.get("game", {}).get("id", ""))
    if args.bios:
        events.log(f"--bios {args.bios} noted; the program uses its built-in BIOS")
    stem = args.gen_marker[:-len("_dispatch.cpp")] if args.gen_marker.endswith(
        "_dispatch.cpp") else None
    if stem is None:
        raise CliError(f"--gen-marker {args.gen_marker} does not end in _dispatch.cpp",
                       EXIT_USAGE)
    with tempfile.TemporaryDirectory(prefix="fenwarp-gen-") as work:
        disc = args.disc
        events.phase("read", "Reading the disc", 0.05)
        if disc.lower().endswith(".chd"):
            disc = extract_chd(disc, work)
        image = DiscImage(disc)
        boot = boot_file(image)
        serial = serial_of(boot)
        if game_id and serial != game_id:
            raise CliError(f"disc serial {serial} does not match game.toml id {game_id}",
                           EXIT_WRONG_DISC)
        name = re.split(r"[\\/]", boot)[-1]
        if name != stem:
            raise CliError(f"the boot file {name} is not {stem}, which --gen-marker names")
        exe = os.path.join(work, name)
        with open(exe, "wb") as f:
            f.write(image.find(boot))
        events.phase("translate", f"Translating {name}", 0.3)
        out = os.path.join(args.project_root, "generated", args.gen_marker)
        os.makedirs(os.path.dirname(out), exist_ok=True)
        command = [sys.executable, "-B", os.path.join(HERE, "fenwarp_codegen.py"), "game",
                   "--exe", exe, "--out", out]
        seeds = config.get("recompiler", {}).get("seeds")
        if seeds:
            command += ["--seeds", os.path.join(os.path.dirname(os.path.abspath(args.config)),
                                                seeds)]
        r = subprocess.run(command, capture_output=True, text=True)
        for line in (r.stdout + r.stderr).splitlines():
            if line.strip():
                events.log(line)
        if r.returncode != 0:
            raise CliError(f"the generator failed (exit {r.returncode})")
        events.phase("done", f"Wrote generated/{args.gen_marker}", 1.0)
    events.emit("result", ok=True, output=out)


def build(args, pgo_mode, profile_dir):
    generated = os.path.join(args.project_root, "generated")
    steps = [["cmake", "-S", CHECKOUT, "-B", args.build_dir, "-G", "Ninja",
              f"-DFENWARP_GENERATED_DIR={generated}", f"-DFENWARP_PGO={pgo_mode}",
              f"-DFENWARP_PGO_DIR={profile_dir}"],
             ["cmake", "--build", args.build_dir, "--target", args.target]]
    for step in steps:
        r = subprocess.run(step)
        if r.returncode != 0:
            raise CliError(f"{' '.join(step[:2])} failed (exit {r.returncode})")


def cmd_rebuild(args, events):
    """A plain build with --no-pgo; with --disc the profile-guided chain (instrumented build,
    training run on the disc, optimised build); otherwise the profile an earlier chain left in
    the build folder is used again when there is one."""
    profile_dir = os.path.join(os.path.abspath(args.build_dir), PGO_DIR_NAME)
    if args.force_pgo and not args.disc:
        raise CliError("--force-pgo needs --disc", EXIT_USAGE)
    if args.pgo_frames < 1:
        raise CliError("--pgo-frames must be at least 1", EXIT_USAGE)
    if args.no_pgo:
        mode = ""
    elif args.disc:
        disc = os.path.abspath(args.disc)
        if not os.path.isfile(disc):
            raise CliError(f"disc image not found: {args.disc}")
        events.phase("instrument", "Building the instrumented program\u2026", 0.1)
        shutil.rmtree(profile_dir, ignore_errors=True)
        build(args, "generate", profile_dir)
        events.phase("train", "Training on movie playback\u2026", 0.5)
        exe = os.path.join(os.path.abspath(args.build_dir), args.exe_basename)
        try:
            files = codegen_pgo.train(exe, disc, os.path.abspath(args.build_dir), profile_dir,
                                      args.pgo_frames)
        except codegen_pgo.TrainingError as e:
            raise CliError(f"PGO training failed: {e}")
        events.log(f"the training run wrote {len(files)} profile files")
        events.phase("optimize", "Building with the profile\u2026", 0.7)
        mode = "use"
    else:
        mode = "use" if codegen_pgo.profile_files(profile_dir) else ""
    build(args, mode, profile_dir)
    events.emit("result", ok=True)


def cmd_ensure_toolchain(args, events):
    missing = []
    for tool in TOOLCHAIN:
        try:
            ok = subprocess.run([tool, "--version"], capture_output=True).returncode == 0
        except OSError:
            ok = False
        if not ok:
            missing.append(tool)
    if missing:
        raise CliError(f"Toolchain missing: {', '.join(missing)}. Run tools/setup.sh.")
    events.emit("result", ok=True)


def toml_string(text):
    return json.dumps(text, ensure_ascii=False)


def cmd_update_disc_set(args, events):
    with open(args.game_toml, encoding="utf-8") as f:
        lines = f.read().split("\n")
    array = "discs = [" + ", ".join(toml_string(d) for d in args.discs) + "]"
    out, section, done, skipping = [], None, False, False
    for line in lines:
        stripped = line.strip()
        if skipping:
            skipping = "]" not in stripped.split("#")[0]
            continue
        if stripped.startswith("["):
            if section == "game" and not done:
                out.append(array)
                done = True
            section = stripped.strip("[]").strip()
        elif section == "game" and re.match(r"discs\s*=", stripped):
            out.append(array)
            done = True
            skipping = "]" not in stripped.split("#")[0]
            continue
        out.append(line)
    if not done:
        if section != "game":
            out.append("[game]")
        out.append(array)
    text = "\n".join(out)
    temp = args.game_toml + ".tmp"
    with open(temp, "w", encoding="utf-8") as f:
        f.write(text if text.endswith("\n") else text + "\n")
    os.replace(temp, args.game_toml)
    events.emit("result", ok=True)


def parser():
    ap = argparse.ArgumentParser(prog="fenwarp_cli.py")
    sub = ap.add_subparsers(dest="cmd", required=True)
    g = sub.add_parser("generate")
    g.add_argument("--project-root", required=True)
    g.add_argument("--config", required=True)
    g.add_argument("--disc", required=True)
    g.add_argument("--bios")
    g.add_argument("--gen-marker", required=True)
    g.add_argument("--json-progress", action="store_true")
    r = sub.add_parser("rebuild")
    for name in ("--project-root", "--config", "--build-dir", "--target", "--exe-basename"):
        r.add_argument(name, required=True)
    r.add_argument("--no-pgo", action="store_true")
    r.add_argument("--disc")
    r.add_argument("--force-pgo", action="store_true")
    r.add_argument("--pgo-video", action="store_true")
    r.add_argument("--pgo-frames", type=int, default=codegen_pgo.TRAINING_FRAMES)
    r.add_argument("--prune-after")
    e = sub.add_parser("ensure-toolchain")
    e.add_argument("--project-root", required=True)
    d = sub.add_parser("update-disc-set")
    d.add_argument("--game-toml", required=True)
    d.add_argument("discs", nargs="+")
    return ap


def main(argv):
    json_progress = "--json-progress" in argv
    events = Events(json_progress)
    if sys.version_info < MIN_PYTHON:
        events.emit("error", message="fenwarp_cli.py needs Python 3.11 or newer")
        return EXIT_FAILED
    try:
        args = parser().parse_args(argv)
    except SystemExit as e:
        return EXIT_USAGE if e.code else 0
    commands = {"generate": cmd_generate, "rebuild": cmd_rebuild,
                "ensure-toolchain": cmd_ensure_toolchain, "update-disc-set": cmd_update_disc_set}
    try:
        commands[args.cmd](args, events)
    except CliError as e:
        events.emit("error", message=str(e))
        return e.code
    except (OSError, ValueError) as e:
        events.emit("error", message=str(e))
        return EXIT_FAILED
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
