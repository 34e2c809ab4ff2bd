"""Shared parts of the card manager's tests: memory-card images written from the hardware
reference (a formatted card with every directory entry free, the broken-sector list unused and the
data area 0xFF, and "a.mcd", which holds two saves), a fake zenity that records its arguments and
answers as told, and the failure helpers."""
import os
import stat
import struct
import sys

FRAME = 128
BLOCK = 8192
SIZE = 131072
FORMATTED_SHA256 = "7706c7d43edaf8cb7618e574f03457105153e3bdc196db803a600ad96a8f58e8"
CARD_A_SHA256 = "fc6838216048c39f71dcb850299faaef4b0d8184f8ee9878a7a6d9c05938f680"


def set_check(card, offset):
    x = 0
    for i in range(FRAME - 1):
        x ^= card[offset + i]
    card[offset + FRAME - 1] = x


def formatted():
    card = bytearray(SIZE)
    card[0:2] = b"MC"
    set_check(card, 0)
    for frame in range(1, 16):
        at = frame * FRAME
        card[at] = 0xA0
        card[at + 8:at + 10] = b"\xff\xff"
        set_check(card, at)
    for frame in range(16, 36):
        at = frame * FRAME
        card[at:at + 4] = b"\xff\xff\xff\xff"
        card[at + 8:at + 10] = b"\xff\xff"
        set_check(card, at)
    card[63 * FRAME:64 * FRAME] = card[0:FRAME]
    card[64 * FRAME:] = b"\xff" * (SIZE - 64 * FRAME)
    return card


def put_save(card, name, blocks, title, icon_flag, palette1, icon_frames, fills):
    """Directory entries for the chain `blocks` (1 to 15) and the blocks' bytes: the title frame
    and icon frames zero but for their fields, every other frame of a block its fill byte."""
    for i, block in enumerate(blocks):
        at = block * FRAME
        card[at:at + FRAME] = bytes(FRAME)
        last = i == len(blocks) - 1
        card[at] = 0x51 if i == 0 else (0x53 if last else 0x52)
        card[at + 8:at + 10] = struct.pack("<H", 0xFFFF if last else blocks[i + 1] - 1)
        if i == 0:
            card[at + 4:at + 8] = struct.pack("<I", len(blocks) * BLOCK)
            card[at + 0x0A:at + 0x0A + len(name)] = name
        set_check(card, at)
        card[block * BLOCK:(block + 1) * BLOCK] = bytes([fills[i]]) * BLOCK
    data = blocks[0] * BLOCK
    card[data:data + FRAME * (1 + icon_frames)] = bytes(FRAME * (1 + icon_frames))
    card[data:data + 2] = b"SC"
    card[data + 2] = icon_flag
    card[data + 3] = len(blocks)
    card[data + 4:data + 4 + len(title)] = title
    card[data + 0x62:data + 0x64] = struct.pack("<H", palette1)
    for k in range(icon_frames):
        card[data + FRAME * (1 + k)] = 1


def card_a():
    card = formatted()
    put_save(card, b"BASLUS-00001DEMO", [1, 2], bytes.fromhex("82638264826C826E"),
             0x11, 0x001F, 1, [0x11, 0x22])
    put_save(card, b"BESLES-00002SAVE", [3], b"Level 3", 0x13, 0x7C00, 3, [0x33])
    return card


def write_fixtures(folder):
    with open(os.path.join(folder, "a.mcd"), "wb") as f:
        f.write(card_a())
    with open(os.path.join(folder, "b.mcd"), "wb") as f:
        f.write(formatted())


# Records each call's arguments (then a "---" line) in $FAKE_ZENITY_LOG; a question exits with
# $FAKE_ZENITY_QUESTION, a file selection prints $FAKE_ZENITY_PRINT and exits with
# $FAKE_ZENITY_EXIT.
FAKE_ZENITY = """#!/bin/sh
for a in "$@"; do printf '%s\\n' "$a" >> "$FAKE_ZENITY_LOG"; done
echo --- >> "$FAKE_ZENITY_LOG"
if [ "$1" = "--question" ]; then exit "${FAKE_ZENITY_QUESTION:-0}"; fi
if [ -n "$FAKE_ZENITY_PRINT" ]; then printf '%s\\n' "$FAKE_ZENITY_PRINT"; fi
exit "${FAKE_ZENITY_EXIT:-0}"
"""


def install_fake_zenity(folder):
    """Writes the fake as `folder`/zenity."""
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "zenity")
    with open(path, "w") as f:
        f.write(FAKE_ZENITY)
    os.chmod(path, stat.S_IRWXU)


def fail(message, extra=""):
    print("FAIL:", message)
    if extra:
        print(extra)
    sys.exit(1)


def expect(cond, message, extra=""):
    """`extra` (a text, or a function giving one) is shown only on failure."""
    if not cond:
        fail(message, extra() if callable(extra) else extra)
