"""The demo's save as it lies on a memory-card image: one save file, listed in the card's
directory, whose first frame is the title frame ("SC") and whose third holds the magic "FWDS"
and the saved value (guest/demo/demo_card.c)."""

import struct

FRAME = 128
BLOCK_BYTES = 8192
BLOCKS = 15
FIRST_BLOCK = 0x51  # a directory frame that starts a file
NAME_AT = 10
FILE_NAME = b"BASLUS-00001DEMO"
TITLE_MAGIC = b"SC"
DATA_MAGIC = b"FWDS"
DATA_FRAME = 2


def save_block(card):
    """The block of the demo's save file, from the card's directory, or None."""
    for block in range(1, BLOCKS + 1):
        entry = card[block * FRAME:(block + 1) * FRAME]
        if len(entry) == FRAME and entry[0] == FIRST_BLOCK and \
                entry[NAME_AT:NAME_AT + len(FILE_NAME) + 1] == FILE_NAME + b"\0":
            return block
    return None


def saved_value(card):
    """The value the demo saved on this card image (bytes), or None when it holds no save."""
    block = save_block(card)
    if block is None:
        return None
    start = block * BLOCK_BYTES
    data = card[start + DATA_FRAME * FRAME:start + (DATA_FRAME + 1) * FRAME]
    if card[start:start + len(TITLE_MAGIC)] != TITLE_MAGIC or data[:4] != DATA_MAGIC:
        return None
    return struct.unpack_from("<I", data, 4)[0]
