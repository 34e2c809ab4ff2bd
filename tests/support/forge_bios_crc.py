"""A BIOS image of ours made to carry another image's CRC-32: its last four bytes (zero and unused
in our images) are rewritten so that the CRC-32 of the whole file becomes the target.

    python3 forge_bios_crc.py IN OUT CRC     (CRC in hex)
"""

import binascii
import sys

POLY = 0xEDB88320
TABLE = []
for n in range(256):
    c = n
    for _ in range(8):
        c = (c >> 1) ^ POLY if c & 1 else c >> 1
    TABLE.append(c)
# The table's top bytes are all different, so each names the index it came from.
INDEX_OF_TOP = {t >> 24: n for n, t in enumerate(TABLE)}


def forge(data, target):
    """data with its last four bytes replaced so that its CRC-32 is target."""
    if len(data) < 4 or any(data[-4:]):
        raise ValueError("the image does not end in four zero bytes")
    head = data[:-4]
    # Walk the register back from the wanted end state through four table steps...
    reg = target ^ 0xFFFFFFFF
    for _ in range(4):
        n = INDEX_OF_TOP[reg >> 24]
        reg = ((reg ^ TABLE[n]) << 8 | n) & 0xFFFFFFFF
    # ...and the four bytes are what turns the head's register into that state.
    tail = (reg ^ binascii.crc32(head) ^ 0xFFFFFFFF).to_bytes(4, "little")
    out = head + tail
    assert binascii.crc32(out) & 0xFFFFFFFF == target
    return out


def main():
    src, dst, crc = sys.argv[1], sys.argv[2], int(sys.argv[3], 16)
    with open(src, "rb") as f:
        data = f.read()
    with open(dst, "wb") as f:
        f.write(forge(data, crc))


if __name__ == "__main__":
    main()
