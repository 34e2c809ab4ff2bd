#!/usr/bin/env python3
"""Kernel services as programs built with a console SDK use them: each case boots one program of
guest/fixtures (kern_*.c) from a disc made here, plainly and with the kernel-call tier, and checks
what it printed against what the driver's frames and the counters' sources predict."""

import errno
import os
import random
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from boot_cases import RUN_LIMIT, boot_parser, expect, program_disc, run  # noqa: E402
from psxcore_run import Run  # noqa: E402

TIERS = ([], ["--bios-hle"])
# The tiers, then the BIOS interpreted as well (PSX_FORCE_INTERP=1): (arguments, environment).
TIERS_AND_INTERPRETED = [(tier, None) for tier in TIERS] + [([], {"PSX_FORCE_INTERP": "1"})]
# NTSC: lines and system-clock cycles of one frame.
LINES_PER_FRAME = 263
CYCLES_PER_FRAME = 564480
TIMER_WINDOW_FRAMES = 60
CARD_BYTES = 131072
CARD_FRAMES = 200
SCRATCH_SECTOR = 0x3C0
# Below a card's size: every card file the program writes meets the limit.
FILE_SIZE_LIMIT = 65536
RATE_TOLERANCE = 0.02


def lines_of(args, prefix, frames, extra=(), modes=None):
    """The program's lines starting with prefix, for each tier (or each of `modes`, pairs of
    arguments and environment)."""
    disc = program_disc(args)
    out = []
    for tier, env in modes or [(tier, None) for tier in TIERS]:
        p = run(args, ["--disc", disc] + list(extra) + tier, frames=frames, env=env)
        expect(p.code == 0 and p.crash is None, f"clean run {tier} {env}", p)
        got = [l[len(prefix):] for l in p.err.splitlines() if l.startswith(prefix)]
        expect(got and got[-1] == "done", f"the program finished {tier}: {got}", p)
        out.append((got, p))
    return out


def fields(line):
    """The words of a line after each name, as numbers where they are numbers."""
    words = line.split()
    return {words[i]: words[i + 1] for i in range(len(words) - 1) if not words[i].isdigit()}


def case_vsync(args):
    # Select held from the driver's frame 150 to 270: the program's hook counts the VBlanks of
    # those 120 frames, and so do the VBlank event and the default handler's event.
    held = 120
    with open("select.pad", "w") as f:
        f.write(f"0 0xFFFF\n150 0xFFFE\n{150 + held} 0xFFFF\n")
    for got, p in lines_of(args, "tty: VSYNC: ", 420, ["--pad-script", "select.pad"]):
        expect(len(got) == 5, f"five lines {got}", p)
        expect(got[0] == "kernel acknowledges hook 0 default 0", f"the kernel's own acknowledge {got[0]}", p)
        f = fields(got[1])
        for name in ("hook", "event", "default"):
            expect(abs(int(f[name]) - held) <= 1, f"{name} counted {held} VBlanks within one: {got[1]}", p)
        expect(f["old"] == "1" and f["again"] == "0", f"ChangeClearRCnt's old flags {got[1]}", p)
        expect(got[2] == "auto ack hook 0 runs 1 default 1", f"SetIrqAutoAck {got[2]}", p)
        expect(got[3] == "restored hook 0", f"acknowledging restored {got[3]}", p)


def case_timer(args):
    # Each case counts its timer's events over 60 VBlanks; the counter restarts after its target,
    # so it fires once per target + 1 ticks of its source.
    for got, p in lines_of(args, "tty: TIMER: ", 360):
        expect(len(got) == 5, f"four cases {got}", p)
        for line in got[:-1]:
            f = fields(line)
            t, target, flags = int(f["t"]), int(f["target"]), int(f["flags"], 16)
            hblank = t == 1 and not flags & 1
            ticks = TIMER_WINDOW_FRAMES * (LINES_PER_FRAME if hblank else CYCLES_PER_FRAME)
            want = ticks / (target + 1)
            events = int(f["events"])
            expect(abs(events - want) <= want * RATE_TOLERANCE, f"{events} events, about {want:.1f}: {line}", p)
            expect(f["init"] == "1" and f["marked"] == "1", f"init_timer and the marked event {line}", p)


# kern_printf.c's table, case by case: what each format prints between the brackets.
PRINTF_CASES = [
    "-42|17|-1|0",
    "4294967295|7|0",
    "10|777|010|0|0|  010",
    "beef|BEEF|0xff|0XFF|0|0x0000ab",
    "1234|80010000|     abc",  # %p: no "0x"
    "ab|  c|d  |",
    "abc|   ab|ab   |ab|   abc",
    "+5| 5|-5|-5|5|5",
    "-0042|-42  |000ab|7    |+42   |+00042",
    "   42|42  |42  ",
    "007||     00a|     005|0009|3",
    "-32768|4294967295|ffff8000|32767|37777777770",  # h sign-extends unsigned values too
    "-3|abc|9|10|DEF",
    "100%|<NULL>",
    "-2147483648|4000000000|0x1f  |",
    "-42   |42    |7     |9     |10    ",
    "10    |10    |ff    |FF    |ab    ",
    "-005  |005   |010   |00a   |00A   |00a   ",
    "a   |ab    |ab   |ab    |",
    "0x1f  |010   |ab    |ab    |+42   | 42   ",
    "    05|05    |123||",
    "5   |05  |0a| +5| 0x1| 5",
    "5   |ab   |z  |7   |a     ",
]


def case_printf(args):
    want = [f"{i:02d} [{text}]" for i, text in enumerate(PRINTF_CASES)] + [
        "count [x]",
        "n 13 hn 17 next -1 total 18",
        "puts",
        "tab     end|    x",
        "done",
    ]
    for got, p in lines_of(args, "tty: PRINTF: ", 120, modes=TIERS_AND_INTERPRETED):
        expect(got == want, f"printf lines {got}", p)
        expect("tty: <NULL>" in p.err.splitlines(), "puts(0) prints <NULL> without a line feed", p)


def case_cd(args):
    # Nop (INT3), Init (INT3, INT2), Setloc (INT3), ReadN (INT3, then INT1 per sector), Pause
    # (INT3, INT2): all seen by the program's handler, each also reported by the kernel. A file
    # read through the kernel meanwhile keeps its responses to itself.
    for got, p in lines_of(args, "tty: CD: ", 300):
        want = ["first 3 3 2 3 3 last 3 2 sectors 1", "kernel default 1 sector 1",
                "kernel read 2048 magic 1 handler 1", "done"]
        expect(got == want, f"CD lines {got}", p)


# cd_status.c, line by line. The first response reaches the flag register after the drive's
# 5,000-cycle presentation delay (the fastest of four, from a timer read before the command's
# writes to one after the poll that saw it). Status bits: 0x02 motor, 0x20 read, 0x40 seek, 0x80
# play, one of the last three at a time: a seek reports 0x42, also while reading, and completes
# reading (0x22); a read started while seeking reports only the read bit; Pause and Stop clear them (Stop also the motor
# until the next Nop), Play without an audio track still reports playing. A seek or a read aimed
# past the disc's last sector fails in its second response: INT5, the seek-error bit (0x04) and
# error byte 04h; the drive stays idle with its motor on.
CD_STATUS = [
    "init int 3 stat 2", "init int 2 stat 2", "idle int 3 stat 2",
    ("first response cycles ", 5000, 5400),
    "setloc int 3 stat 2", "seekl int 3 stat 42", "seekl int 2 stat 22", "after seek int 3 stat 22",
    "setloc int 3 stat 22", "readn int 3 stat 22", "reading int 3 stat 22",
    "pause int 3 stat 2", "pause int 2 stat 2", "paused int 3 stat 2",
    "setloc int 3 stat 2", "readn int 3 stat 22", "setloc while reading int 3 stat 22",
    "seekl while reading int 3 stat 42", "readn while seeking int 3 stat 22",
    "reading after seek int 3 stat 22", "pause int 3 stat 2", "pause int 2 stat 2",
    "play int 3 stat 82", "playing int 3 stat 82", "stop int 3 stat 2", "stop int 2 stat 0",
    "stopped int 3 stat 2",
    "init int 3 stat 2", "init int 2 stat 2",
    "setloc beyond int 3 stat 2", "seekl beyond int 3 stat 42", "seekl beyond int 5 stat 6 err 4",
    "after failed seek int 3 stat 2",
    "setloc beyond int 3 stat 2", "readn beyond int 3 stat 42", "readn beyond int 5 stat 6 err 4",
    "after failed read int 3 stat 2",
    "done",
]


def cd_line_matches(line, want):
    if isinstance(want, str):
        return line == want
    text, lo, hi = want
    return line.startswith(text) and line[len(text):].isdigit() and lo <= int(line[len(text):]) <= hi


# cd_getloc.c, line by line: GetlocL gives the header of the sector the head is on. After Init
# there is none until a sector is read: the stale-header error (status with bit 0, then 80h). After
# a read, that sector's position; after a completed SeekL, the target's. The disc made here keeps
# no raw sectors, so each header's mode byte is 2 and its subheader zero.
CD_GETLOC = [
    "after init int 5 03 80",
    "after read int 3 00 02 20 02 00 00 00 00",
    "after seekl int 3 00 02 30 02 00 00 00 00",
    "after init int 5 03 80",
    "after read int 3 00 02 24 02 00 00 00 00",
    "done",
]


def cd_program_lines(args, prefix, want):
    """Interpreted as the program's code from the disc always is, and forced through the
    interpreter's every path (PSX_FORCE_INTERP), plainly and with the kernel-call tier: the
    program's lines after `prefix` match `want` (see cd_line_matches)."""
    disc = program_disc(args)
    for env in (None, {"PSX_FORCE_INTERP": "1"}):
        for tier in TIERS:
            p = run(args, ["--disc", disc] + tier, frames=900, env=env)
            expect(p.code == 0 and p.crash is None, f"clean run {tier} {env}", p)
            got = [l[len(prefix):] for l in p.err.splitlines() if l.startswith(prefix)]
            bad = [(g, w) for g, w in zip(got, want) if not cd_line_matches(g, w)]
            expect(len(got) == len(want) and not bad, f"{tier} {env}: {bad or got}", p)


def case_cd_status(args):
    cd_program_lines(args, "tty: CDS: ", CD_STATUS)


def case_cd_getloc(args):
    cd_program_lines(args, "tty: CDL: ", CD_GETLOC)


def case_card(args):
    # A fresh formatted card in each slot, not written since it was inserted: reported changed
    # and refused until _new_card. Then a write is busy (04h) until a VBlank moves it, a second
    # one meanwhile is refused, the read back is busy (02h) until _card_wait. No multitap is
    # connected, so the transfer to the card its address 82h would reach fails (21h, event
    # 8000h) and "bu01:" has no card. With pad_enable 0 the pads are left alone.
    disc = program_disc(args)
    for tier in TIERS:
        shutil.rmtree("cards", ignore_errors=True)
        p = run(args, ["--disc", disc, "--memcard-dir", "cards"] + tier, frames=200)
        expect(p.code == 0 and p.crash is None, f"clean run {tier}", p)
        got = [l[len("tty: KCARD: "):] for l in p.err.splitlines() if l.startswith("tty: KCARD: ")]
        want = ["fresh 1 refused 1 status 21 changed 1 new 1",
                "write 1 busy 4 again 0 early 0 in time 1 status 1", "read 1 busy 2 wait 1 same 1 event 1",
                "info written 1 fresh2 1 test 1 after 1 changed 0",
                "tap 1 status 21 error 1 open -1 errno 10 bad -1 errno 13", "slot2 1", "pads off 1 on ff",
                "done"]
        expect(got == want, f"card lines {tier} {got}", p)
        with open("cards/card1.mcd", "rb") as f:
            card = f.read()
        expect(card[0x3C0 * 128:0x3C1 * 128] == bytes((i * 3 + 1) & 0xFF for i in range(128)),
               "the written sector on the card", p)
        with open("cards/card2.mcd", "rb") as f:
            card2 = f.read()
        expect(card2[63 * 128:64 * 128] == card2[0:128], "card_write_test kept the header's copy", p)


# kern_exception.c: each probe's exception reaches the program's event handler, its marking event
# and its own A(40h) once, with Cause and EPC as the CPU left them (EPC at the branch with BD for a
# word in a delay slot, at the address itself for a fetch from nowhere, BadVaddr for the address
# errors). Then the kernel's own A(40h) prints one line and stops the run through the fatal trap.
EXCEPTION_LINES = [
    "ri code 10 bd 0 epc ok badvaddr - event 1 ready 1 a40 1",
    "bc0f code 11 bd 0 epc ok badvaddr - event 1 ready 1 a40 1",
    "ri in slot code 10 bd 1 epc ok badvaddr - event 1 ready 1 a40 1",
    "fetch code 6 bd 0 epc ok badvaddr - event 1 ready 1 a40 1",
    "load code 4 bd 0 epc ok badvaddr ok event 1 ready 1 a40 1",
    "store code 5 bd 0 epc ok badvaddr ok event 1 ready 1 a40 1",
]
KERNEL_UNRESOLVED = "tty: EXCEPTION: unresolved, cause "
RESERVED_INSTRUCTION = 10


def case_exception(args):
    disc = program_disc(args)
    for extra, env in TIERS_AND_INTERPRETED:
        how = f"{extra} {env}"
        p = run(args, ["--disc", disc] + extra, frames=120, env=env)
        got = [l[len("tty: EXC: "):] for l in p.err.splitlines() if l.startswith("tty: EXC: ")]
        n = len(EXCEPTION_LINES)
        expect(got[:n] == EXCEPTION_LINES, f"the probes' lines {how}: {got}", p)
        expect(len(got) == n + 1 and got[n].startswith("unresolved at "), f"the last line {how}: {got}", p)
        at = int(got[n].split()[-1], 16)
        kernel = [l[len(KERNEL_UNRESOLVED):].split() for l in p.err.splitlines() if l.startswith(KERNEL_UNRESOLVED)]
        expect(len(kernel) == 1 and len(kernel[0]) == 3 and kernel[0][1] == "epc",
               f"one line from the kernel's A(40h) {how}: {kernel}", p)
        cause, epc = int(kernel[0][0], 16), int(kernel[0][2], 16)
        expect((cause >> 2) & 0x1F == RESERVED_INSTRUCTION and epc == at,
               f"the kernel reports Reserved Instruction at {at:08X} {how}: {kernel}", p)
        expect(p.code != 0 and p.crash is not None and p.crash.startswith("BREAK @ PC=0xBFC"),
               f"the run stops through the fatal trap {how}", p)


def written_sector():
    return bytes((i * 3 + 1) & 0xFF for i in range(128))


def card_lines(p, path):
    return [l for l in p.err.splitlines() if l.startswith("fenwarp: memory card: ") and path in l]


def case_card_unformatted(args):
    # A card file whose first frame does not begin "MC" (random bytes, all zeros, all 0xFF) is
    # named on load, and its bytes are kept in card1.mcd.bak before the program's first write;
    # the formatted card in the other slot gets no copy. A second run on the card, still not
    # formatted, keeps the first copy as it is.
    disc = program_disc(args)
    images = {"random": random.Random(99).randbytes(CARD_BYTES), "zeros": bytes(CARD_BYTES),
              "ones": b"\xff" * CARD_BYTES}
    card, bak = "cards/card1.mcd", "cards/card1.mcd.bak"
    for name, image in images.items():
        shutil.rmtree("cards", ignore_errors=True)
        os.makedirs("cards")
        with open(card, "wb") as f:
            f.write(image)
        p = run(args, ["--disc", disc, "--memcard-dir", "cards"], frames=CARD_FRAMES)
        expect(p.code == 0 and p.crash is None, f"clean run {name}", p)
        want = [f"fenwarp: memory card: {card} is not a formatted memory card; a copy is kept as "
                f"{bak} before the first write"]
        expect(card_lines(p, card) == want, f"{name}: card lines {card_lines(p, card)}", p)
        expect(open(bak, "rb").read() == image, f"{name}: the copy holds the card as it was", p)
        after = open(card, "rb").read()
        expect(after[SCRATCH_SECTOR * 128:(SCRATCH_SECTOR + 1) * 128] == written_sector(),
               f"{name}: the program's sector is written", p)
        expect(not os.path.exists("cards/card2.mcd.bak"), f"{name}: no copy of a formatted card", p)
        if name != "zeros":
            continue
        p = run(args, ["--disc", disc, "--memcard-dir", "cards"], frames=CARD_FRAMES)
        want = [f"fenwarp: memory card: {card} is not a formatted memory card; {bak} already "
                "exists and is not replaced"]
        expect(card_lines(p, card) == want, f"second run: card lines {card_lines(p, card)}", p)
        expect(open(bak, "rb").read() == image, "second run: the first copy is kept", p)


def case_card_folder(args):
    # A folder where the card file should be is named as a folder; the socket stays empty and
    # the folder is left alone.
    disc = program_disc(args)
    shutil.rmtree("cards", ignore_errors=True)
    os.makedirs("cards/card1.mcd")
    p = run(args, ["--disc", disc, "--memcard-dir", "cards"], frames=CARD_FRAMES)
    expect(p.code == 0 and p.crash is None, "clean run", p)
    want = ["fenwarp: memory card: a folder, not a card file, socket left empty: cards/card1.mcd"]
    expect(card_lines(p, "cards/card1.mcd") == want, f"card lines {card_lines(p, 'cards/card1.mcd')}",
           p)
    expect(os.path.isdir("cards/card1.mcd") and not os.listdir("cards/card1.mcd"),
           "the folder is left as it was", p)


def run_limited(args, disc):
    """A run in which no file may grow past FILE_SIZE_LIMIT (which holds for root as for any
    user): writes fail as on a full disk."""
    limited = [sys.executable, "-c",
               "import os, resource, signal, sys; signal.signal(signal.SIGXFSZ, signal.SIG_IGN); "
               f"resource.setrlimit(resource.RLIMIT_FSIZE, ({FILE_SIZE_LIMIT}, {FILE_SIZE_LIMIT})); "
               "os.execv(sys.argv[1], sys.argv[1:])"]
    p = Run(limited + [args.psxcore, "--bios", args.bios, "--frames", str(CARD_FRAMES), "--disc",
                       disc, "--memcard-dir", "cards"], os.getcwd(), timeout=RUN_LIMIT)
    expect(p.code == 0 and p.crash is None, "clean limited run", p)
    return p


def case_card_write_fails(args):
    # Card writes that the file system refuses are named once per card with the system's reason;
    # the card files stay as they were and no temporary file is left. A card that is not
    # formatted is not written at all while its copy cannot be kept.
    disc = program_disc(args)
    shutil.rmtree("cards", ignore_errors=True)
    p = run(args, ["--disc", disc, "--memcard-dir", "cards"], frames=CARD_FRAMES)
    expect(p.code == 0 and p.crash is None, "clean first run", p)
    before = {name: open(f"cards/{name}", "rb").read() for name in ("card1.mcd", "card2.mcd")}
    p = run_limited(args, disc)
    too_large = os.strerror(errno.EFBIG)
    for name, image in before.items():
        path = f"cards/{name}"
        want = [f"fenwarp: memory card: cannot write {path}: {too_large}"]
        expect(card_lines(p, path) == want, f"card lines {card_lines(p, path)}", p)
        expect(open(path, "rb").read() == image, f"{path} is unchanged", p)
    expect(sorted(os.listdir("cards")) == ["card1.mcd", "card2.mcd"], f"left: {os.listdir('cards')}",
           p)
    with open("cards/card1.mcd", "wb") as f:
        f.write(bytes(CARD_BYTES))
    p = run_limited(args, disc)
    card, bak = "cards/card1.mcd", "cards/card1.mcd.bak"
    want = [f"fenwarp: memory card: {card} is not a formatted memory card; a copy is kept as {bak} "
            "before the first write",
            f"fenwarp: memory card: cannot keep a copy of {card} as {bak}, so it is not written: "
            f"{too_large}"]
    expect(card_lines(p, card) == want, f"card lines {card_lines(p, card)}", p)
    expect(open(card, "rb").read() == bytes(CARD_BYTES), "the card that is not formatted is kept", p)
    expect(sorted(os.listdir("cards")) == ["card1.mcd", "card2.mcd"], f"left: {os.listdir('cards')}",
           p)


def main():
    ap = boot_parser()
    ap.add_argument("--exe", required=True)
    args = ap.parse_args()
    cases = {"vsync": case_vsync, "timer": case_timer, "printf": case_printf, "cd": case_cd, "card": case_card,
             "exception": case_exception, "cd_status": case_cd_status, "cd_getloc": case_cd_getloc,
             "card_unformatted": case_card_unformatted, "card_folder": case_card_folder,
             "card_write_fails": case_card_write_fails}
    expect(args.case in cases, f"unknown case {args.case}")
    cases[args.case](args)
    print("ok", args.case)


if __name__ == "__main__":
    main()
