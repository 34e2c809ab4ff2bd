#!/usr/bin/env python3
"""End-to-end cases of the hardware behaviour programs: each prints its results over the TTY; a
compiled run and an interpreted run (PSX_FORCE_INTERP=1) must both print the expected lines,
which are worked out from the console's hardware notes.

Runs one psxcore_hw_NAME driver (the game-boot ROM plus the program's game unit) in a fresh
temporary folder per run. Usage:
  psxcore_hw_cases.py --psxcore PATH --bios ROM --case NAME
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from psxcore_run import Run, expect, expect_tty_lines, tty_lines  # noqa: E402

# The SPU's 16-bit bus: a word store is two halfword stores, a word load joins two halfwords; byte
# loads take their byte of the halfword; a byte store to an even address is a halfword store of
# the register's low half (0x56, and 0x5678 from a register holding 0x12345678), one to an odd
# address is lost.
SPU_BUS = [
    "spu sw 00010000 low=00000000 high=00000001 word=00010000",
    "spu sw ABCD1234 low=00001234 high=0000ABCD word=ABCD1234",
    "spu sw FFFF0000 low=00000000 high=0000FFFF word=FFFF0000",
    "spu lb even=00000034 odd=00000012",
    "spu sb odd=00001234 even=00000056",
    "spu sb register 12345678 odd=00001234 even=00005678",
]

# The GTE's depth-cue and colour commands, MAC / IR / RGB2 / FLAG from the notes' formulas: every
# MAC result checked against 44 bits, the far-colour difference saturated as with lm = 0 from the
# 32 bits it leaves in MAC after the sf shift (as the console does), the final IR by lm, the FIFO
# byte MAC / 16 saturated to 0..255.
GTE_COLOUR = [
    "gte dpcs sf0 lm1 mac1=FC800000 mac2=043FF800 mac3=FC200000 ir1=00000000 ir2=00007FFF ir3=00000000 rgb2=1100FF00 flag=81F80000",
    "gte dpct sf0 lm1 mac1=FEFF0000 mac2=00000000 mac3=027EFC00 ir1=00000000 ir2=00000000 ir3=00007FFF rgb2=33FF0000 flag=81F80000",
    "gte intpl sf0 lm1 mac1=040FF800 mac2=03DFF800 mac3=0BFFE800 ir1=00007FFF ir2=00007FFF ir3=00007FFF rgb2=22FFFFFF flag=81F80000",
    "gte cdp sf0 lm1 mac1=FFFFF800 mac2=FDFFFC00 mac3=03F7F010 ir1=00000000 ir2=00000000 ir3=00007FFF rgb2=5AFF0000 flag=81F80000",
    "gte cc sf0 lm1 mac1=03FFF800 mac2=01FFFC00 mac3=07F7F010 ir1=00007FFF ir2=00007FFF ir3=00007FFF rgb2=5AFFFFFF flag=81F80000",
    "gte ncds sf0 lm1 mac1=FDFFF800 mac2=FBFFFC00 mac3=01F7F010 ir1=00000000 ir2=00000000 ir3=00007FFF rgb2=5AFF0000 flag=81F80000",
    "gte dpcs sf1 lm1 mac1=00000480 mac2=00004200 mac3=00000000 ir1=00000480 ir2=00004200 ir3=00000000 rgb2=1100FF48 flag=00100000",
    "gte ncds sf1 lm1 mac1=000001CC mac2=00000BF6 mac3=000000CC ir1=000001CC ir2=00000BF6 ir3=000000CC rgb2=5A0CBF1C flag=80800000",
    "gte dpcs far colour overflows 44 bits mac1=F8100000 mac2=F8200000 mac3=F8300000 ir1=00000000 ir2=00000000 ir3=00000000 rgb2=00000000 flag=89F80000",
    "gte ncds large normal mac1=FBFFF800 mac2=F9FFFC00 mac3=0007F000 ir1=FFFF8000 ir2=FFFF8000 ir3=00007FFF rgb2=5AFF0000 flag=81F80000",
]

# Depth cueing towards a far colour near the 32-bit limit: with sf = 0 the far-colour difference
# (far colour << 12) - value keeps bit 31 set in MAC while it fits in 44 bits, and the console
# saturates IR from that 32-bit value, so it reads negative (the first case is one a console
# gave: MAC1 F8C60000h); with sf = 1 the shifted difference always fits and stays positive. Then
# command words whose function number is not a GTE command: nothing raised, no register changed.
GTE_CUE = [
    "gte dpcs sf0 lm1 mac1=F8C60000 mac2=081FF000 mac3=083FF000 ir1=00000000 ir2=00007FFF ir3=00007FFF rgb2=00FFFF00 flag=81F80000",
    "gte dpcs sf0 lm0 mac1=F8C60000 mac2=081FF000 mac3=083FF000 ir1=FFFF8000 ir2=00007FFF ir3=00007FFF rgb2=00FFFF00 flag=81F80000",
    "gte dpcs sf1 lm1 mac1=00008C5F mac2=000081FF mac3=00007FFF ir1=00007FFF ir2=00007FFF ir3=00007FFF rgb2=00FFFFFF flag=81B80000",
    "gte intpl sf0 lm1 mac1=FF800000 mac2=FC100000 mac3=03EFF800 ir1=00000000 ir2=00000000 ir3=00007FFF rgb2=00FF0000 flag=81F80000",
    "gte dpcl sf0 lm1 mac1=FEC60000 mac2=FE400000 mac3=023FBC00 ir1=00000000 ir2=00000000 ir3=00007FFF rgb2=00FF0000 flag=81F80000",
    "gte dpct sf0 lm1 mac1=FAFF0000 mac2=00000000 mac3=067EF400 ir1=00000000 ir2=00000000 ir3=00007FFF rgb2=00FF0000 flag=81F80000",
    "gte cdp sf0 lm1 mac1=FFFFF800 mac2=FDFFFC00 mac3=03F7F010 ir1=00000000 ir2=00000000 ir3=00007FFF rgb2=5AFF0000 flag=81F80000",
    "gte ncds sf0 lm1 mac1=FDFFF800 mac2=FBFFFC00 mac3=01F7F010 ir1=00000000 ir2=00000000 ir3=00007FFF rgb2=5AFF0000 flag=81F80000",
    "gte ncdt sf0 lm1 mac1=FDFFF800 mac2=FBFFFC00 mac3=01F7F010 ir1=00000000 ir2=00000000 ir3=00007FFF rgb2=5AFF0000 flag=81F80000",
] + [f"gte unknown word={word:08X} changed=00000000" for word in (0x1E00000, 0, 0x1A, 0x8003C, 0x3C)]

# Each run names each function number of those words once, with the first word that had it.
GTE_CUE_LOG = [
    f"gte: unknown command 0x{word & 0x3F:02X} (word 0x{word:08X}) ignored; later ones with this "
    "number are not logged" for word in (0x1E00000, 0x1A, 0x8003C)]

# The DMA controller. Channel 6's CHCR keeps bits 24, 28 and 30 and reads bit 1 as 1; it runs as
# a burst clear whatever mode is asked for, and only when forced (bit 28). Transfer times: the GPU
# one cycle a word in blocks and in a burst, the SPU 48 (256 words, 1,024 bytes: 12,288 cycles),
# MDEC input one and output 14; the ordering-table clear and the expansion port complete as they
# start. As (line up to the value, lowest, highest): measured from a timer read before the start
# to one after the end, they may add the few cycles of the reads and the polling loop. MDEC input
# is 62 commands of 33 words (2046 words); its output, two 24-bit macroblocks (384 words: 5,376
# cycles) after the twelve input words. A burst holds the CPU: the read right after its start
# comes when it is done ("stall"); beside blocks the CPU runs on. A chain that loops keeps the
# channel busy without an interrupt flag until the program clears the start bit.
DMA_MODES = [
    "dma otc write value=00000000 chcr=00000002",
    "dma otc write value=FFFFFFFF chcr=51000002",
    "dma otc write value=00770701 chcr=00000002",
    "dma otc write value=40000000 chcr=40000002",
    "dma otc chopped chcr=00000002 madr=00100008 w8=00100004 w4=00100000 w0=00FFFFFF",
    "dma otc unforced chcr=01000002 word=12345678",
    "dma otc forced chcr=00000002 word=00FFFFFF",
    ("dma gpu 256 words cycles=", 256, 256 + 64),
    ("dma gpu manual 256 words cycles=", 256, 256 + 64),
    ("dma otc 256 words cycles=", 0, 63),
    ("dma spu 256 words cycles=", 256 * 48, 256 * 48 + 64),
    ("dma pio 256 words cycles=", 0, 63),
    ("dma otc 256 words stall cycles=", 0, 63),
    ("dma spu burst 256 words stall cycles=", 256 * 48, 256 * 48 + 64),
    ("dma spu blocks 256 words stall cycles=", 0, 63),
    ("dma mdec in 2046 words cycles=", 2046, 2046 + 64),
    ("dma mdec out 384 words cycles=", 384 * 14, 384 * 14 + 96),
    "dma list loop running busy=01000000 flags=00000000 irq=00000000",
    "dma list loop stopped busy=00000000 flags=00000000 irq=00000000",
]

# The MDEC with an all-zero scale table (every sample 0). Status: bit 31 output empty, 30 data-in
# full, 29 busy, 28 data-in request, 27 data-out request, 25-26 depth, 16-18 block (the one going
# out while output is pending, Y1..Y4 = 0..3, else 4, also while a macroblock's data comes in),
# 0-15 words to go minus 1. A macroblock's pixels can be read as soon as its halfwords are in,
# before the command's last word; DMA channel 1 completes in every depth, with each depth's pixel
# value.
# Monochrome output of a block whose luminance is 12 (DC 96, quantiser 1, each transform pass
# scaling by 0x5A82 / 0x10000): 8-bit 0x8C unsigned, 0x0C signed; 4-bit min(15, (12 + 136) >> 4)
# = 9, XOR 8 when signed (1); status bit 24 shows the signed flag.
MDEC_STREAM = [
    "mdec idle status=9004FFFF",
    "mdec fed 5 of 12 status=B4040006",
    "mdec fed 6 of 12 status=6C000005",
    "mdec first macroblock last=80808080",
    "mdec drained status=B4040005",
    "mdec fed 12 of 12 status=6C00FFFF",
    "mdec second macroblock last=80808080",
    "mdec done status=9404FFFF",
    "mdec dma depth depth=00000000 in=00000000 out=00000000 first=88888888 last=88888888 status=9004FFFF",
    "mdec dma depth depth=00000001 in=00000000 out=00000000 first=80808080 last=80808080 status=9204FFFF",
    "mdec dma depth depth=00000002 in=00000000 out=00000000 first=80808080 last=80808080 status=9404FFFF",
    "mdec dma depth depth=00000003 in=00000000 out=00000000 first=42104210 last=42104210 status=9604FFFF",
    "mdec mono depth=00000001 signed=00000000 first=8C8C8C8C status=9204FFFF",
    "mdec mono depth=00000001 signed=00000001 first=0C0C0C0C status=9304FFFF",
    "mdec mono depth=00000000 signed=00000000 first=99999999 status=9004FFFF",
    "mdec mono depth=00000000 signed=00000001 first=11111111 status=9104FFFF",
]


def nibbles(values):
    """Words of eight equal 4-bit pixels."""
    return [0x11111111 * n for n in values]


def mdec_cpu_frame(depth, words, y2):
    return f"mdec cpu frame depth={depth:08X} words={words:08X} cpu y2={y2:08X} dma y2={y2:08X} same=00000001"


# The MDEC fed and drained by the CPU (mdec_cpu.c). 4-bit pixels of the samples -128, -120, -9,
# -8, 7, 8, 120 and 127: n = min(15, (sample + 136) >> 4), XOR 8 when signed. The current-block
# field is 4 from the command word on while the macroblock's data comes in; with the macroblock's
# pixels ready it names the 8x8 block going out (Y1..Y4 0..3). Read by the CPU, a colour
# macroblock comes as its four 8x8 blocks Y1, Y2, Y3, Y4; put in place, the frame equals the one
# DMA channel 1 stores. Its Y2 block has luminance 120: 15-bit 7FFFh (31 each), 24-bit F8h (248)
# each byte.
MDEC_CPU = [
    "mdec 4bit signed=00000000" + "".join(f" block={w:08X}" for w in nibbles([0, 1, 7, 8, 8, 9, 15, 15])),
    "mdec 4bit signed=00000001" + "".join(f" block={w:08X}" for w in nibbles([8, 9, 15, 0, 0, 1, 7, 7])),
    # Before the first word, then after each: Cr, Cb, Y1, Y2, Y3 each in one word, then Y4 and
    # the macroblock's pixels ready (Y1 going out).
    "mdec block one-word codes=04444440 out=00000123",
    # Cr over two words; each later word ends a block and starts the next.
    "mdec block split codes=44444440 out=00000123",
    mdec_cpu_frame(3, 256, 0x7FFF7FFF),
    mdec_cpu_frame(2, 384, 0xF8F8F8F8),
]


def mdec_drain_cpu(depth, status):
    return f"mdec drain cpu depth={depth:08X} stripes=00000014 wrong=00000000 status={status:08X} in busy=00000000"


def mdec_drain_dma(depth, status):
    return f"mdec drain dma depth={depth:08X} wrong=00000000 out busy=00000000 status={status:08X} in busy=00000000"


# Whole frames fed by DMA channel 0 (mdec_drain.c): 300 macroblocks (20 stripes of 15) of 6,304
# words, read from the data port by the CPU and stored by DMA channel 1 in 15-bit and 24-bit
# depth, every stripe whole with its level, channel 0 done, the status idle with the data-in
# request (bits 31 and 28, the depth in 25-26, block 4). A colour macroblock fed by channel 0 in
# three transfers: the current-block field 4 before and after the first two, Y1 (0) once its
# pixels are out, 128 words of them. Two macroblocks in one 12-word DMA block that nobody reads
# yet: channel 0 completes and the decoder holds both (bit 30 the last word received, 29 busy, 27
# the data-out request, no words to go), 256 words. A decode left after its first stripe and the
# MDEC reset: fed again, the frame comes out whole.
MDEC_DRAIN = [
    "mdec drain frame words=000018A0",
    mdec_drain_cpu(3, 0x9604FFFF),
    mdec_drain_cpu(2, 0x9404FFFF),
    mdec_drain_dma(3, 0x9604FFFF),
    mdec_drain_dma(2, 0x9404FFFF),
    "mdec pieces codes=00004440 words=00000080",
    "mdec unread in busy=00000000 status=6E00FFFF words=00000100",
    "mdec fed again first=00000001 stripes=00000014 wrong=00000000 status=9604FFFF in busy=00000000",
]


def dma_mdec_frame(name, stripes, status, busy=0):
    bcr = 0x00010020 if busy else 0x00000020
    return (f"dma mdec frame {name} stripes={stripes:08X} wrong=00000000 bcr={bcr:08X} "
            f"status={status:08X} in busy={busy:08X}")


# DMA channel 0 feeding the MDEC (dma_mdec.c), the pixels read by the CPU. A block moves as soon as
# the MDEC asks for it and the CPU waits while it moves (a 32-word block holds it 32 cycles): the
# tables by channel 0 with each command word written right after the block before, and the frame
# decoded with them has its 20 stripes. Three one-macroblock decodes in three blocks: one block
# moves, then channel 0 waits until the macroblock's 128 words are read; BCR's block count goes from
# 3 to 2, 1 and 0 as each block goes, MADR 80h on a block. A frame a DMA start, its command word
# asking for 6,320 words (6,304 of the frame, 16 of padding): BCR rounded up to 198 blocks leaves
# words after the decode's, which go in as command words (FE00FE00h: status bits 23-26 take its bits
# 25-28) once the pixels are read; given up after a stripe, they wait (BCR one block, channel 0
# busy, the output pending, block Y1 next), and the next frame, written while they wait (with the
# command word in the buffer, the MDEC reset after the start), comes whole; cut down to 197 blocks
# the decode lacks 17 words (the command in the buffer) or 16 (by the CPU): the pixels all come, and
# the status shows the decoder waiting (bits 29 and 28, 16 or 15 in bits 0-15). Channel 0 started
# with DPCR bit 3 clear waits, busy, and goes when the bit is set.
DMA_MDEC = [
    "dma mdec tables stripes=00000014 wrong=00000000 status=9604FFFF in busy=00000000",
    ("dma mdec table block stall cycles=", 32, 32 + 63),
    "dma mdec blocks bcr=00020020 madr=00120080 bcr=00010020 madr=00120100 bcr=00000020"
    " madr=00120180 missing=00000000 wrong=00000000 status=9604FFFF in busy=00000000",
    dma_mdec_frame("cpu command rounded", 0x14, 0x9784FFFF),
    dma_mdec_frame("cpu command rounded given up", 1, 0x6E00FFFF, busy=0x01000000),
    dma_mdec_frame("cpu command rounded started while one waits", 0x14, 0x9784FFFF),
    dma_mdec_frame("buffer command rounded given up", 1, 0x6E00FFFF, busy=0x01000000),
    dma_mdec_frame("buffer command rounded started while one waits", 0x14, 0x9784FFFF),
    dma_mdec_frame("buffer command cut", 0x14, 0xB6040010),
    dma_mdec_frame("cpu command cut", 0x14, 0xB604000F),
    "dma mdec enabled later off busy=01000000 off bcr=00010020 on busy=00000000"
    " on bcr=00000020 words=00000080 wrong=00000000",
]

# Root counter 2 on the system clock (tmr_modes.c). A mode write reads back with bit 10 (no
# request) and without the flags; bit 11 (target reached) and bit 12 (wrap) show in the first read
# after the event only; with the reset after the target there is no wrap and the count never reads
# above the target. Interrupts over three targets: one-shot mode interrupts once, repeat mode each
# time; pulse mode keeps bit 10 set, toggle mode inverts it at every event and interrupts only as
# it falls to 0 (in one-shot mode it stays 0). With both conditions in one-shot mode only the first
# (the target) interrupts.
ONCE_PULSE = " irq=00000040 bit10=00000400 irq=00000000 bit10=00000400 irq=00000000 bit10=00000400"
TMR_MODES = [
    "tmr target flags written=00000400 restarted=00000001 first=00000C00 second=00000400",
    "tmr wrap flags written=00000400 restarted=00000001 first=00001C00 second=00000400",
    "tmr reset at target over=00000000 restarted=00000001",
    "tmr pulse once" + ONCE_PULSE,
    "tmr pulse repeat irq=00000040 bit10=00000400 irq=00000040 bit10=00000400 irq=00000040 bit10=00000400",
    "tmr toggle once irq=00000040 bit10=00000000 irq=00000000 bit10=00000000 irq=00000000 bit10=00000000",
    "tmr toggle repeat irq=00000040 bit10=00000000 irq=00000000 bit10=00000400 irq=00000040 bit10=00000000",
    "tmr wrap once" + ONCE_PULSE,
    "tmr done",
]

# Wait loops on device registers (wait_loops.c): the count each ended with and the ticks it took,
# by name. A count runs out (0) where the register never answers in time; where the GPU's fill
# or the serial port's answer ends the wait first, the count is left within its start (1,000,000
# counted down, or counted up from 0 by one, two or by a sign test).
WAIT_LOOPS = [
    ("gpu countdown", 1, 999999),
    ("gpu countdown runs out", 0, 0),
    ("gpu count up", 1, 999999),
    ("gpu countdown by two", 1, 999998),
    ("gpu sign test", 1, 999999),
    ("cd flags countdown", 0, 0),
    ("cd flags drop", 0, 0),
    ("sio nothing sent", 0, 0),
    ("sio answer", 1, 999999),
]


def wait_loops(psxcore, bios):
    """Runs the wait-loop program compiled and interpreted, each with the poll skip on and off
    (PSX_HLE_POLL_SKIP): every run prints the counts WAIT_LOOPS allows; with the switch on the
    compiled run makes wait-loop passes at once, and nothing it prints, no register and no state
    digest differs from the run that makes every pass."""
    for interpreted in (False, True):
        how = "interpreted" if interpreted else "compiled"
        seen = []
        for switch in ("1", "0"):
            env = {"PSX_HLE_POLL_SKIP": switch}
            if interpreted:
                env["PSX_FORCE_INTERP"] = "1"
            run = Run([psxcore, "--bios", bios, "--dump-stats", "--dump-state-digest",
                       "--dump-digests", "--dump-regs"], env=env, drop_psx_env=True)
            expect(run.code == 0 and run.crash is None, f"{how}, switch {switch}: ends normally", run)
            steps = int(run.values().get("poll_skip_wait_steps", "-1"))
            expect((steps > 0) == (switch == "1" and not interpreted),
                   f"{how}, switch {switch}: wait-loop passes made at once ({steps} steps)", run)
            lines = tty_lines(run)
            expect(len(lines) == len(WAIT_LOOPS), f"{how}: {len(WAIT_LOOPS)} lines", run)
            for line, (what, lo, hi) in zip(lines, WAIT_LOOPS):
                head, _, fields = line.partition(" left=")
                left, _, ticks = fields.partition(" ticks=")
                expect(head == f"wait {what}" and lo <= int(left, 16) <= hi and int(ticks, 16) > 0,
                       f"{how}: {line!r} is {what} with a count in {lo}..{hi}", run)
            kept = [l for l in run.out.splitlines() if not l.startswith("poll_skip_")]
            seen.append((lines, kept))
        expect(seen[0] == seen[1], f"{how}: passes made at once change nothing")


# The log lines (stderr lines beginning "gte: ") a program's every run prints.
LOGS = {"gte_cue": GTE_CUE_LOG}

EXPECTED = {
    "spu_bus": SPU_BUS,
    "mdec_stream": MDEC_STREAM,
    "mdec_cpu": MDEC_CPU,
    "mdec_drain": MDEC_DRAIN,
    "gte_colour": GTE_COLOUR,
    "gte_cue": GTE_CUE,
    "dma_modes": DMA_MODES,
    "dma_mdec": DMA_MDEC,
    "tmr_modes": TMR_MODES,
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--psxcore", required=True)
    ap.add_argument("--bios", required=True)
    ap.add_argument("--case", required=True)
    args = ap.parse_args()
    if args.case not in EXPECTED and args.case != "wait_loops":
        print(f"unknown case {args.case}", file=sys.stderr)
        return 2
    try:
        if args.case == "wait_loops":
            wait_loops(args.psxcore, args.bios)
        else:
            for run in expect_tty_lines(args.psxcore, args.bios, EXPECTED[args.case]):
                logged = [l for l in run.err.splitlines() if l.startswith("gte: ")]
                expect(logged == LOGS.get(args.case, []), f"log lines {logged}", run)
    except AssertionError as e:
        print(f"FAIL {args.case}: {e}", file=sys.stderr)
        return 1
    print(f"PASS {args.case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
