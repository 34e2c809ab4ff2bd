"""Recursive descent over a BIOS image: functions, their blocks, and the load-delay hazard check.

Addresses here are exec addresses (see BiosImage.exec_addr): the canonical address at which a piece
of code runs. Function entries are the reset and exception vectors, the seeds, the call-table entries,
every JAL/BLTZAL/BGEZAL target found on the way, and every J or branch target that lies in another
copy of the code (ROM bytes of the kernel, for example). Other J and branch targets stay inside the
function unless they are another function's entry, in which case the transfer leaves the function.
"""

from dataclasses import dataclass, field

from codegen_mips import BRANCH, BRANCH_LINK, CALL, CALL_REG, JUMP, REFUSED, SEQ, SYSCALL, decode


class AnalysisError(Exception):
    pass


@dataclass
class Block:
    start: int
    insns: list  # in program order; a trailing transfer is followed by its delay slot


@dataclass
class Function:
    entry: int
    blocks: list = field(default_factory=list)  # blocks[0] starts at entry, the rest sorted by start

    @property
    def block_starts(self):
        return [b.start for b in self.blocks]

    def span(self):
        """[lowest, highest + 4) of the instruction addresses of the body."""
        addrs = [i.addr for b in self.blocks for i in b.insns]
        return min(addrs), max(addrs) + 4


class Program:
    """All functions of one image, keyed by entry."""

    def __init__(self, image):
        self.image = image
        self._insn_cache = {}
        self.functions = {}

    def insn(self, a):
        i = self._insn_cache.get(a)
        if i is None:
            word = self.image.word_at(a)
            # Past the end of the image there is no code: a reserved opcode (the unknown-dispatch
            # stub) stands there.
            i = decode(a, 0xFC000000 if word is None else word)
            self._insn_cache[a] = i
        return i

    def canonical(self, a):
        return self.image.exec_addr(a & 0xFFFFFFFF)

    def call_targets(self, i):
        if i.kind == CALL:
            return [i.jump_target()]
        if i.kind == BRANCH_LINK:
            return [i.branch_target()]
        return []

    def _successors(self, i):
        """(intra-flow addresses, falls-through address or None) of the instruction at i."""
        if i.kind == SEQ:
            return [], i.addr + 4
        if i.kind == BRANCH:
            return [i.branch_target()], None if i.always_taken else i.addr + 8
        if i.kind in (BRANCH_LINK, CALL, CALL_REG):
            return [], i.addr + 8
        if i.kind == JUMP:
            return [i.jump_target()], None
        if i.kind in (SYSCALL, REFUSED):
            return [], i.addr + 4
        return [], None  # JUMP_REG, BREAK, RESERVED

    def discover(self, entries):
        """Finds every function entry reachable from the given ones through calls."""
        found = set()
        work = []
        for e in entries:
            c = self.canonical(e)
            if c is None:
                raise AnalysisError(f"entry 0x{e:08X} is not code of this image")
            work.append(c)
        walked = set()
        while work:
            e = work.pop()
            if e in found:
                continue
            found.add(e)
            todo = [e]
            while todo:
                a = todo.pop()
                while a not in walked:
                    walked.add(a)
                    i = self.insn(a)
                    if i.has_delay_slot:
                        self._check_delay_slot(i)
                    for t in self.call_targets(i):
                        c = self.canonical(t)
                        if c is not None and c not in found:
                            work.append(c)
                    targets, fall = self._successors(i)
                    for t in targets:
                        c = self.canonical(t)
                        if c == t:
                            todo.append(t)
                        elif c is not None and c not in found:
                            # A jump into another copy of the image leaves through the
                            # dispatcher, which needs code at the canonical address.
                            work.append(c)
                    if fall is None or self.canonical(fall) != fall:
                        break
                    a = fall
        return found

    def _check_delay_slot(self, i):
        ds = self.insn(i.addr + 4)
        if ds.has_delay_slot:
            raise AnalysisError(
                f"control transfer in the delay slot of 0x{i.addr:08X} ({ds.name} at 0x{ds.addr:08X})"
            )

    def build(self, entries):
        for e in sorted(entries):
            self.functions[e] = self._build_function(e, entries)
        return self.functions

    def _build_function(self, entry, entries):
        leaders = {entry}
        body = {}
        work = [entry]
        while work:
            a = work.pop()
            while a not in body:
                i = self.insn(a)
                body[a] = i
                targets, fall = self._successors(i)
                for t in targets:
                    if self.canonical(t) == t and t not in entries:
                        if t not in leaders:
                            leaders.add(t)
                            work.append(t)
                if i.kind != SEQ and fall is not None:
                    # The address after a branch, call, SYSCALL or refused word is a block start (a
                    # resume point after a call, SYSCALL or exception); it is only part of this
                    # function if it is no entry.
                    if self.canonical(fall) == fall and fall not in entries and fall not in leaders:
                        leaders.add(fall)
                        work.append(fall)
                    break
                if fall is None or self.canonical(fall) != fall or fall in entries:
                    break
                a = fall
        fn = Function(entry)
        # The entry block comes first whatever its address: a call that is no resume starts the
        # body at its top (blocks below the entry, reached by jumps, are resume points).
        for start in sorted(leaders, key=lambda s: (s != entry, s)):
            insns = []
            a = start
            while True:
                i = body[a]
                insns.append(i)
                if i.has_delay_slot:
                    insns.append(self.insn(a + 4))
                    break
                if i.kind != SEQ:
                    break
                a += 4
                if a in leaders or a not in body:
                    break
            fn.blocks.append(Block(start, insns))
        return fn

    def check_load_delays(self):
        """Generated BIOS code writes a load's destination at once, while the CPU (and the
        interpreter in ROM and low RAM) delays it by one instruction. Code in which the
        instruction after a load touches the loaded register would behave differently, so it is
        refused here; our own BIOS code is built so that this never happens."""
        problems = []
        seen = set()
        for fn in self.functions.values():
            for b in fn.blocks:
                for n, i in enumerate(b.insns):
                    in_delay_slot = n > 0 and b.insns[n - 1].has_delay_slot
                    if not i.is_load or i.rt == 0 or (i.addr, in_delay_slot) in seen:
                        continue
                    seen.add((i.addr, in_delay_slot))
                    if in_delay_slot:
                        problems.append(f"0x{i.addr:08X}: {i.name} into r{i.rt} in a delay slot")
                        continue
                    nxt = self.insn(i.addr + 4)
                    merges = nxt.name in ("lwl", "lwr") and nxt.rt == i.rt
                    if (i.rt in nxt.reads or i.rt in nxt.writes) and not merges:
                        problems.append(
                            f"0x{i.addr:08X}: {i.name} into r{i.rt} is used by {nxt.name} at 0x{nxt.addr:08X}"
                        )
        if problems:
            raise AnalysisError("load-delay hazards in BIOS code:\n  " + "\n  ".join(sorted(problems)))


def analyse(image, entries, check_load_delays=True):
    """check_load_delays: BIOS and kernel code only; game text has no modelled load delay."""
    prog = Program(image)
    found = prog.discover(entries)
    prog.build(found)
    if check_load_delays:
        prog.check_load_delays()
    return prog
