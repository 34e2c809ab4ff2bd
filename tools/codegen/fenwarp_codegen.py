#!/usr/bin/env python3
"""Ahead-of-time translation of MIPS R3000A guest code into C++ units for the fenwarp runtime.

  fenwarp_codegen.py bios --profile P.toml --prefix NAME --out unit.cpp [--shards N]
      Translates the BIOS image that the profile describes into one BIOS unit; with N shards the
      functions go to unit_0.cpp .. unit_{N-1}.cpp so that they compile in parallel.
  fenwarp_codegen.py registry --out registry.cpp [PREFIX ...]
      Writes the list of BIOS backends linked into one executable.
  fenwarp_codegen.py exe --elf X.elf --text X.text.bin --out X.exe --seeds X.seeds
      Wraps the raw text of a link output for RAM into a PS-X EXE (entry = the ELF entry, load
      address = the lowest loaded address) and writes every function symbol as a seed.
  fenwarp_codegen.py game --exe X.exe [--seeds X.seeds] [--sites X.sites] --out game_unit.cpp
      Translates the text of a PS-X EXE into the game unit (with the static-overlay unit, whose
      tables stay empty until overlay code is translated); X.sites is the game's site list
      (written from game.toml by `config-probe sites`).
  fenwarp_codegen.py shard --exe X.exe [--seeds X.seeds] --out-dir DIR [--language c++|c]
      Translates overlay code (a PS-X EXE linked for the RAM address where the game copies it)
      into a native shard: DIR/RRRRRRRR_TTTTTTTT.cpp and its manifest DIR/RRRRRRRR_TTTTTTTT.ranges
      (R the load address's 29-bit offset, T the CRC-32 of the text). Functions the shard cannot
      hold are named on standard error and left to the interpreter. With --language c the
      source is C (DIR/....c), for the "tcc" tier.
  fenwarp_codegen.py shard --captures DOC.json --window N --out-dir DIR [--language c++|c]
      The same for window N of a capture document: one shard per segment plane that holds
      dispatch entries, DIR/RRRRRRRR_TTTTTTTT_XXXXXXXX.cpp and .ranges for kseg0, the same in
      DIR/seg-kuseg and DIR/seg-kseg1 for the other planes (X the CRC-32 of the entry list).
  fenwarp_codegen.py profile --elf IMAGE.elf --image IMAGE.bin --id ID --seeds OUT.seeds --out OUT.toml
                           [--extra MORE.toml]
      Writes the recompiler profile of one of our own ROM builds from its link output: every
      function symbol becomes a seed; MORE.toml (copies, vector tables) is appended.
"""

import argparse
import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from codegen_analysis import AnalysisError, analyse  # noqa: E402
from codegen_capture import CaptureError, load_capture_document, translate, window_jobs  # noqa: E402
from codegen_bios_unit import UnitError, emit_registry, emit_unit  # noqa: E402
from codegen_elf import ElfError, elf_entry_and_load, function_symbols  # noqa: E402
from codegen_game_unit import GameError, GameImage, PsxExe, emit_game_unit, make_exe  # noqa: E402
from codegen_shard_unit import SOURCE_SUFFIX, ShardError, emit_shard, shard_stem  # noqa: E402
from codegen_static_overlay_unit import emit_static_overlay_unit  # noqa: E402
from codegen_image import BiosImage, ImageError  # noqa: E402
from codegen_profile import ProfileError, load_profile, read_seeds  # noqa: E402
from codegen_sites import SiteError, read_site_list  # noqa: E402

RESET_VECTOR = 0xBFC00000
EXCEPTION_VECTOR = 0xBFC00180
PREFIX_RE = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def write_file(path, text):
    """Writes through a temporary name so that an interrupted run leaves no half-written output."""
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def toml_string(text):
    """A TOML basic string of text."""
    return json.dumps(text, ensure_ascii=False)


def bios_entries(profile, image):
    entries = [RESET_VECTOR, EXCEPTION_VECTOR, profile.entry_pc]
    entries += read_seeds(profile.seeds_path)
    for v in profile.vectors:
        for n in range(v.table_count):
            target = image.rom_word(v.table_rom_addr + 4 * n)
            # Table slots that point outside the image (RAM handlers installed later) have no
            # code here; the dispatcher reaches them through its other routes.
            if image.exec_addr(target) is not None:
                entries.append(target)
    return entries


def cmd_bios(args):
    if not PREFIX_RE.fullmatch(args.prefix):
        raise UnitError(f"prefix '{args.prefix}' is not a C++ identifier")
    profile = load_profile(args.profile)
    with open(profile.rom_path, "rb") as f:
        data = f.read()
    image = BiosImage(data, profile.copies)
    prog = analyse(image, bios_entries(profile, image))
    texts = emit_unit(prog, args.prefix, profile, os.path.basename(profile.rom_path), args.shards)
    stem, ext = os.path.splitext(args.out)
    write_file(args.out, texts[0])
    for n, text in enumerate(texts[1:]):
        write_file(f"{stem}_{n}{ext}", text)


def cmd_registry(args):
    for p in args.prefixes:
        if not PREFIX_RE.fullmatch(p):
            raise UnitError(f"prefix '{p}' is not a C++ identifier")
    if len(args.prefixes) > 8:
        raise UnitError("at most 8 BIOS backends fit the registry")
    write_file(args.out, emit_registry(args.prefixes))


def cmd_exe(args):
    entry, load = elf_entry_and_load(args.elf)
    with open(args.text, "rb") as f:
        text = f.read()
    if not text:
        raise GameError(f"{args.text}: no text")
    seeds = sorted(set(function_symbols(args.elf).values()))
    write_seeds(args.seeds, seeds)
    tmp = args.out + ".tmp"
    with open(tmp, "wb") as f:
        f.write(make_exe(text, load, entry))
    os.replace(tmp, args.out)


def cmd_game(args):
    with open(args.exe, "rb") as f:
        exe = PsxExe(f.read())
    image = GameImage(exe)
    entries = [exe.entry] + (read_seeds(args.seeds) if args.seeds else [])
    sites = read_site_list(args.sites) if args.sites else None
    prog = analyse(image, entries, check_load_delays=False)
    unit = emit_game_unit(prog, exe, os.path.basename(args.exe), sites)
    # The static-overlay unit travels with the game unit; no overlay code is translated yet.
    write_file(args.out, unit + "\n" + emit_static_overlay_unit([]))


def shard_warn(text):
    print(f"fenwarp_codegen: shard: {text}", file=sys.stderr)


def write_shard(out_dir, stem, source, manifest, language):
    os.makedirs(out_dir, exist_ok=True)
    write_file(os.path.join(out_dir, stem + SOURCE_SUFFIX[language]), source)
    write_file(os.path.join(out_dir, stem + ".ranges"), manifest)
    print(os.path.join(out_dir, stem))


def cmd_shard(args):
    if args.captures:
        windows = load_capture_document(args.captures)
        if not 0 <= args.window < len(windows):
            raise CaptureError(f"{args.captures}: no window {args.window} (the document has {len(windows)})")
        # Each plane is a shard of its own: one that cannot be translated does not keep the others.
        failed = []
        for job in window_jobs(windows[args.window], args.window):
            try:
                source, manifest = translate(job, shard_warn, args.language)
            except (AnalysisError, ShardError) as e:
                failed.append(f"{job.describe()}: {e}")
                continue
            write_shard(os.path.join(args.out_dir, job.subdir), job.stem, source, manifest, args.language)
        if failed:
            raise ShardError("; ".join(failed))
        return
    with open(args.exe, "rb") as f:
        exe = PsxExe(f.read())
    image = GameImage(exe)
    entries = [exe.entry] + (read_seeds(args.seeds) if args.seeds else [])
    prog = analyse(image, entries, check_load_delays=False)
    source, manifest = emit_shard(prog, exe, os.path.basename(args.exe), shard_warn, args.language)
    stem, _pair = shard_stem(exe)
    write_shard(args.out_dir, stem, source, manifest, args.language)


def write_seeds(path, seeds):
    write_file(path, "# Function symbols of the link output\n" + "".join(f"0x{a:08X}\n" for a in seeds))


def cmd_profile(args):
    symbols = function_symbols(args.elf)
    with open(args.image, "rb") as f:
        size = len(f.read())
    write_seeds(args.seeds, sorted(set(symbols.values())))
    profile = "\n".join(
        [
            "# Written by tools/codegen/fenwarp_codegen.py from the link output; do not edit.",
            "[program]",
            f"name = {toml_string(args.id)}",
            f"id = {toml_string(args.id)}",
            f"rom = {toml_string(os.path.abspath(args.image))}",
            'load_address = "0xBFC00000"',
            f'text_size = "0x{size:X}"',
            "",
            "[recompiler]",
            f"seeds = {toml_string(os.path.abspath(args.seeds))}",
            "",
        ]
    )
    if args.extra:
        # Layout facts the link output does not carry (copies, vector tables), written by hand.
        with open(args.extra, encoding="utf-8") as f:
            profile += "\n" + f.read()
    write_file(args.out, profile)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="cmd", required=True)
    b = sub.add_parser("bios")
    b.add_argument("--profile", required=True)
    b.add_argument("--prefix", required=True)
    b.add_argument("--out", required=True, help="main file; with --shards N also OUT_0 .. OUT_{N-1}")
    b.add_argument("--shards", type=int, default=1, help="split the functions over N more files")
    r = sub.add_parser("registry")
    r.add_argument("--out", required=True)
    r.add_argument("prefixes", nargs="*")
    p = sub.add_parser("profile")
    p.add_argument("--elf", required=True)
    p.add_argument("--image", required=True)
    p.add_argument("--id", required=True)
    p.add_argument("--seeds", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--extra", help="TOML text appended to the profile")
    x = sub.add_parser("exe")
    x.add_argument("--elf", required=True)
    x.add_argument("--text", required=True, help="objcopy -O binary of the ELF")
    x.add_argument("--out", required=True)
    x.add_argument("--seeds", required=True)
    g = sub.add_parser("game")
    g.add_argument("--exe", required=True)
    g.add_argument("--seeds")
    g.add_argument("--sites", help="the game's site list (config-probe sites)")
    g.add_argument("--out", required=True)
    h = sub.add_parser("shard")
    source = h.add_mutually_exclusive_group(required=True)
    source.add_argument("--exe")
    source.add_argument("--captures", help="a capture document; with --window")
    h.add_argument("--seeds")
    h.add_argument("--window", type=int, default=0, help="index of the capture window")
    h.add_argument("--out-dir", required=True)
    h.add_argument("--cps", action="store_true",
                   help="the program enters functions at resume points (the only form shards take)")
    h.add_argument("--language", choices=tuple(SOURCE_SUFFIX), default="c++",
                   help="c++ for the gcc tier, c for the tcc tier")
    args = ap.parse_args(argv)
    try:
        commands = {"bios": cmd_bios, "registry": cmd_registry, "profile": cmd_profile, "exe": cmd_exe, "game": cmd_game,
                    "shard": cmd_shard}
        commands[args.cmd](args)
    except (AnalysisError, CaptureError, ElfError, GameError, ImageError, ProfileError, ShardError, SiteError, UnitError,
            OSError) as e:
        print(f"fenwarp_codegen: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
