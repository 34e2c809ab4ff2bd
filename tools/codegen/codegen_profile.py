"""The BIOS recompiler profile: a TOML file that describes one BIOS image for the generator.

Read with tomllib. Besides the standard tables the generator reads two keys of its own in
[recompiler.fenwarp]: "kernel_patch_ranges" (a list of [start, end] hex-text pairs, RAM addresses
of kernel bytes the BIOS patches at run time) and "restore_state_escape" (hex-text addresses of
routines whose final return restores a saved register context).
"""

import os
import re
import tomllib
from dataclasses import dataclass, field


class ProfileError(Exception):
    pass


_HEX_RE = re.compile(r"\s*([+-]?)(?:0[xX])?([0-9a-fA-F]+)")


def parse_hex(text, label):
    """Hex text to a 32-bit value: optional sign and 0x prefix, stops at the first non-digit."""
    if not isinstance(text, str):
        raise ProfileError(f"config field '{label}': expected hex string, got {text!r}")
    m = _HEX_RE.match(text)
    if not m:
        raise ProfileError(f"config field '{label}': expected hex string, got '{text}'")
    value = int(m.group(2), 16)
    if value > 0xFFFFFFFF:
        raise ProfileError(f"config field '{label}': expected hex string, got '{text}' (out of range)")
    if m.group(1) == "-":
        value = (-value) & 0xFFFFFFFF
    return value


def find_project_root(config_path):
    """The folder against which the profile's relative paths resolve."""
    start = os.path.dirname(os.path.abspath(config_path))
    if os.path.exists(os.path.join(start, "licenses", "fenwarp-LICENSE")):
        return start
    folder = start
    for _ in range(8):
        for marker in (".gitignore", ".git", "CMakeLists.txt"):
            if os.path.exists(os.path.join(folder, marker)):
                return folder
        parent = os.path.dirname(folder)
        if parent == folder:
            break
        folder = parent
    return start


@dataclass
class VectorTable:
    ram_addr: int
    index_reg: int
    table_rom_addr: int
    table_count: int
    table_ram_addr: int = 0


@dataclass
class AddrCopy:
    name: str
    rom_lo: int
    rom_hi: int
    ram_lo: int
    runtime_base: int
    dispatch_ram: bool
    kernel_bless: bool = False


@dataclass
class BiosProfile:
    config_path: str
    name: str
    id: str
    rom_path: str
    load_address: int
    entry_pc: int
    text_size: int
    seeds_path: str
    vectors: list = field(default_factory=list)
    copies: list = field(default_factory=list)
    shell_entry_phys: int = 0
    deliver_event_ret: int = 0
    kernel_patch_ranges: list = field(default_factory=list)
    restore_state_escape: list = field(default_factory=list)


def _require(table, key, path, what):
    if key not in table:
        raise ProfileError(f"{path}: {what} missing '{key}'")
    return table[key]


def load_profile(path):
    path = os.path.abspath(path)
    if not os.path.exists(path):
        raise ProfileError(f"config file not found: {path}")
    root = find_project_root(path)
    try:
        with open(path, "rb") as f:
            doc = tomllib.load(f)
    except tomllib.TOMLDecodeError as e:
        raise ProfileError(f"TOML syntax error in {path}: {e}") from e
    if "runtime" in doc:
        raise ProfileError(
            f"{path}: a BIOS profile has no [runtime] block; it describes an image, not a preference"
        )
    program = doc.get("program", doc.get("game"))
    if program is None:
        raise ProfileError(f"{path}: missing [program] (or [game]) block")
    rom = program.get("rom", program.get("exe"))
    if rom is None:
        raise ProfileError(f"{path}: [program] missing 'rom' or 'exe' field")
    load_address = parse_hex(_require(program, "load_address", path, "[program]"), "program.load_address")
    entry_pc = (
        parse_hex(program["entry_pc"], "program.entry_pc") if "entry_pc" in program else load_address
    )
    text_size = parse_hex(_require(program, "text_size", path, "[program]"), "program.text_size")

    rec = doc.get("recompiler")
    if rec is None:
        raise ProfileError(f"{path}: missing [recompiler] block")
    if "seeds" not in rec:
        raise ProfileError(f"{path}: [recompiler] missing 'seeds' field")

    prof = BiosProfile(
        config_path=path,
        name=program.get("name", ""),
        id=program.get("id", ""),
        rom_path=os.path.join(root, rom),
        load_address=load_address,
        entry_pc=entry_pc,
        text_size=text_size,
        seeds_path=os.path.join(root, rec["seeds"]),
    )
    for v in rec.get("bios_vectors", []):
        prof.vectors.append(
            VectorTable(
                ram_addr=parse_hex(v["ram_addr"], "bios_vectors.ram_addr"),
                index_reg=int(v["index_reg"]) & 0xFFFFFFFF,
                table_rom_addr=parse_hex(v["table_rom_addr"], "bios_vectors.table_rom_addr"),
                table_count=int(v["table_count"]),
                table_ram_addr=parse_hex(v.get("table_ram_addr", "0"), "bios_vectors.table_ram_addr"),
            )
        )
    model = rec.get("address_model", {})
    if "normalize_mask" in model and parse_hex(model["normalize_mask"], "address_model.normalize_mask") != 0x1FFFFFFF:
        raise ProfileError(f"{path}: address_model.normalize_mask must be 0x1FFFFFFF")
    for c in model.get("copy", []):
        key = c["dispatch_key"]
        if key not in ("ram", "rom"):
            raise ProfileError(
                f"{path}: address_model.copy '{c['name']}': dispatch_key must be \"ram\" or \"rom\", got '{key}'"
            )
        prof.copies.append(
            AddrCopy(
                name=c["name"],
                rom_lo=parse_hex(c["rom_lo"], "address_model.copy.rom_lo"),
                rom_hi=parse_hex(c["rom_hi"], "address_model.copy.rom_hi"),
                ram_lo=parse_hex(c["ram_lo"], "address_model.copy.ram_lo"),
                runtime_base=parse_hex(c["runtime_base"], "address_model.copy.runtime_base"),
                dispatch_ram=key == "ram",
                kernel_bless=bool(c.get("kernel_bless", False)),
            )
        )
    exports = rec.get("runtime_exports", {})
    if "shell_entry_phys" in exports:
        prof.shell_entry_phys = parse_hex(exports["shell_entry_phys"], "runtime_exports.shell_entry_phys")
    if "deliver_event_ret" in exports:
        prof.deliver_event_ret = parse_hex(exports["deliver_event_ret"], "runtime_exports.deliver_event_ret")
    own = rec.get("fenwarp", {})
    for pair in own.get("kernel_patch_ranges", []):
        if len(pair) != 2:
            raise ProfileError(f"{path}: fenwarp.kernel_patch_ranges entries are [start, end] pairs")
        lo = parse_hex(pair[0], "fenwarp.kernel_patch_ranges")
        hi = parse_hex(pair[1], "fenwarp.kernel_patch_ranges")
        if hi <= lo:
            raise ProfileError(f"{path}: kernel patch range 0x{lo:08X}-0x{hi:08X} is empty")
        prof.kernel_patch_ranges.append((lo, hi))
    prof.kernel_patch_ranges.sort()
    for (_, hi), (lo, _) in zip(prof.kernel_patch_ranges, prof.kernel_patch_ranges[1:]):
        if lo < hi:
            raise ProfileError(f"{path}: kernel patch ranges overlap at 0x{lo:08X}")
    prof.restore_state_escape = [
        parse_hex(a, "fenwarp.restore_state_escape") for a in own.get("restore_state_escape", [])
    ]
    return prof


def read_seeds(path):
    """One hex address per line; '#' starts a comment; blank lines are skipped."""
    seeds = []
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            text = line.split("#", 1)[0].strip()
            if text:
                seeds.append(parse_hex(text, f"{os.path.basename(path)}:{lineno}"))
    return seeds
