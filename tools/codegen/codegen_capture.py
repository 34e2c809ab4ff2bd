"""Overlay code captured while the game runs: the windows of a capture document ("fenwarp overlay
capture v3") as inputs of the shard emitter.

A window holds the bytes of a run of RAM pages at its load address (its last `guard_bytes` only
so that a branch on the run's last word has its delay slot) and the addresses the dispatcher
entered there, one list per segment plane. Each plane that holds entries becomes one shard whose
code image is the run in that segment and whose seeds are that plane's entries; its functions are
found and translated exactly as those of an overlay's PS-X EXE.

The shard's name is RRRRRRRR_TTTTTTTT_XXXXXXXX: R the load address's 29-bit offset, T the CRC-32
of the run (guard excluded), X the CRC-32 of the plane's sorted entries as little-endian words.
"""

import base64
import binascii
import json
import struct
import zlib
from dataclasses import dataclass

from codegen_analysis import analyse
from codegen_game_unit import GameImage
from codegen_shard_unit import emit_shard

SCHEMA = "fenwarp overlay capture v3"
OFFSET_MASK = 0x1FFFFFFF
SEGMENT_MASK = 0xE0000000
# (plane key in "dispatch_entry_segments", segment base, subfolder of the shard directory).
PLANES = (("kuseg", 0x00000000, "seg-kuseg"), ("kseg0", 0x80000000, ""), ("kseg1", 0xA0000000, "seg-kseg1"))


class CaptureError(Exception):
    pass


class CapturedCode:
    """The run of one window in one segment: what `emit_shard` reads of a PS-X EXE."""

    def __init__(self, load, text):
        self.load = load
        self.text = text


class WindowImage(GameImage):
    """Code runs only inside the run; the guard bytes are readable for the last delay slot."""

    def __init__(self, code, guard):
        super().__init__(code)
        self.data = code.text + guard


@dataclass
class ShardJob:
    window: int  # index of the window in the document
    plane: str
    subdir: str  # "" for kseg0
    code: CapturedCode
    guard: bytes
    entries: list  # sorted addresses in the plane's segment

    @property
    def stem(self):
        region = self.code.load & OFFSET_MASK
        tag = zlib.crc32(self.code.text) & 0xFFFFFFFF
        listed = zlib.crc32(b"".join(struct.pack("<I", e) for e in self.entries)) & 0xFFFFFFFF
        return f"{region:08X}_{tag:08X}_{listed:08X}"

    def describe(self):
        return f"window {self.window} ({self.plane} at 0x{self.code.load:08X})"


def load_capture_document(path):
    """The windows of the document at path (a JSON array of objects)."""
    with open(path, "rb") as f:
        return parse_capture_document(f.read(), path)


def parse_capture_document(raw, path):
    """The windows of the document whose bytes, read from path, are raw."""
    try:
        doc = json.loads(raw.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as e:
        raise CaptureError(f"{path}: not a capture document ({e})") from None
    if not isinstance(doc, list) or not all(isinstance(w, dict) for w in doc):
        raise CaptureError(f"{path}: not a capture document (no array of windows)")
    return doc


def _hex_address(text, what):
    if not isinstance(text, str):
        raise CaptureError(f"{what} is not a hex text")
    try:
        return int(text, 16) & 0xFFFFFFFF
    except ValueError:
        raise CaptureError(f"{what} '{text}' is not a hex address") from None


def window_jobs(window, index):
    """The shards of one window, one per segment plane that holds entries."""
    if window.get("schema") != SCHEMA:
        raise CaptureError(f"window {index}: schema is not \"{SCHEMA}\"")
    load = _hex_address(window.get("load_addr"), f"window {index}: load_addr")
    size, guard = window.get("size"), window.get("guard_bytes")
    if not isinstance(size, int) or not isinstance(guard, int) or not 0 <= guard < size:
        raise CaptureError(f"window {index}: size {size!r} and guard_bytes {guard!r} do not fit")
    try:
        data = base64.b64decode(window.get("bytes_b64", ""), validate=True)
    except (binascii.Error, TypeError, ValueError):
        raise CaptureError(f"window {index}: bytes_b64 is not base64") from None
    if len(data) != size:
        raise CaptureError(f"window {index}: {len(data)} bytes decoded, size says {size}")
    run = size - guard
    if load & 3 or run % 4:
        raise CaptureError(f"window {index}: load address or run not word-aligned")
    offset = load & OFFSET_MASK
    segments = window.get("dispatch_entry_segments") or {}
    jobs = []
    for plane, base, subdir in PLANES:
        listed = segments.get(plane) or []
        entries = sorted({_hex_address(e, f"window {index}: {plane} entry") for e in listed})
        if not entries:
            continue
        for e in entries:
            if e & SEGMENT_MASK != base or e & 3 or not offset <= e & OFFSET_MASK < offset + run:
                raise CaptureError(f"window {index}: {plane} entry 0x{e:08X} is not in the window")
        code = CapturedCode(base | offset, data[:run])
        jobs.append(ShardJob(index, plane, subdir, code, data[run:], entries))
    return jobs


def translate(job, warn, language="c++"):
    """(source in the language, manifest text) of the job's shard; warn(text) names each
    function left out."""
    image = WindowImage(job.code, job.guard)
    prog = analyse(image, job.entries, check_load_delays=False)
    return emit_shard(prog, job.code, f"capture {job.describe()}", warn, language)
