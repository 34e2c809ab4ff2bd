"""MIPS R3000A (MIPS I) instruction decoding for the code generator.

Only what the generator needs: the fields, a mnemonic, how the instruction moves control, and which
general registers it reads and writes (for the load-delay hazard check).
"""

from dataclasses import dataclass

# Control kinds.
SEQ = "seq"  # falls through to the next instruction
BRANCH = "branch"  # conditional branch with a delay slot (BEQ, BNE, BLEZ, BGTZ, BLTZ, BGEZ)
BRANCH_LINK = "branch_link"  # BLTZAL, BGEZAL: r31 written always, a call when taken
JUMP = "jump"  # J
CALL = "call"  # JAL
JUMP_REG = "jump_reg"  # JR
CALL_REG = "call_reg"  # JALR
SYSCALL = "syscall"
BREAK = "break"
RESERVED = "reserved"  # unknown or reserved encoding: the unknown-dispatch stub
# A coprocessor word the CPU may refuse, as the status register decides when it runs (the TLB
# commands, reads of coprocessor 0's registers 0-2, 4, 10 and 32-63 and the fields no move uses:
# Reserved Instruction; BC0F and BC0T: Coprocessor Unusable; coprocessor 0's other commands but
# RFE, its loads and stores and every word of coprocessors 1 and 3: Coprocessor Unusable or
# nothing): the runtime raises its exception or passes over it, and the handler may return to the
# next word, which is therefore a resume point.
REFUSED = "refused"
TLB_COMMANDS = {0x01: "tlbr", 0x02: "tlbwi", 0x06: "tlbwr", 0x08: "tlbp"}
COP0_BRANCHES = {0: "bc0f", 1: "bc0t"}
COP_TRANSFERS = {0x30: "lwc0", 0x38: "swc0", 0x31: "lwc1", 0x39: "swc1", 0x33: "lwc3", 0x3B: "swc3"}
# Coprocessors 1 and 3, which this console does not have.
MISSING_COPROCESSORS = {0x11: "cop1", 0x13: "cop3"}
COP0_MISSING_REGISTERS = (0, 1, 2, 4, 10)

LOAD_OPS = {0x20: "lb", 0x21: "lh", 0x22: "lwl", 0x23: "lw", 0x24: "lbu", 0x25: "lhu", 0x26: "lwr"}
STORE_OPS = {0x28: "sb", 0x29: "sh", 0x2A: "swl", 0x2B: "sw", 0x2E: "swr"}
IMM_ALU_OPS = {
    0x08: "addi",
    0x09: "addiu",
    0x0A: "slti",
    0x0B: "sltiu",
    0x0C: "andi",
    0x0D: "ori",
    0x0E: "xori",
    0x0F: "lui",
}
BRANCH_OPS = {0x04: "beq", 0x05: "bne", 0x06: "blez", 0x07: "bgtz"}
SPECIAL_FUNCS = {
    0x00: "sll",
    0x02: "srl",
    0x03: "sra",
    0x04: "sllv",
    0x06: "srlv",
    0x07: "srav",
    0x08: "jr",
    0x09: "jalr",
    0x0C: "syscall",
    0x0D: "break",
    0x10: "mfhi",
    0x11: "mthi",
    0x12: "mflo",
    0x13: "mtlo",
    0x18: "mult",
    0x19: "multu",
    0x1A: "div",
    0x1B: "divu",
    0x20: "add",
    0x21: "addu",
    0x22: "sub",
    0x23: "subu",
    0x24: "and",
    0x25: "or",
    0x26: "xor",
    0x27: "nor",
    0x2A: "slt",
    0x2B: "sltu",
}
REGIMM_RTS = {0x00: "bltz", 0x01: "bgez", 0x10: "bltzal", 0x11: "bgezal"}


@dataclass(frozen=True)
class Insn:
    """One decoded instruction word at a guest address."""

    addr: int
    word: int
    name: str
    kind: str
    reads: frozenset
    writes: frozenset

    @property
    def op(self):
        return self.word >> 26

    @property
    def rs(self):
        return (self.word >> 21) & 31

    @property
    def rt(self):
        return (self.word >> 16) & 31

    @property
    def rd(self):
        return (self.word >> 11) & 31

    @property
    def sa(self):
        return (self.word >> 6) & 31

    @property
    def funct(self):
        return self.word & 63

    @property
    def imm(self):
        return self.word & 0xFFFF

    @property
    def simm(self):
        v = self.word & 0xFFFF
        return v - 0x10000 if v & 0x8000 else v

    @property
    def code20(self):
        """The 20-bit code field of SYSCALL and BREAK (bits 6 to 25)."""
        return (self.word >> 6) & 0xFFFFF

    @property
    def has_delay_slot(self):
        return self.kind in (BRANCH, BRANCH_LINK, JUMP, CALL, JUMP_REG, CALL_REG)

    @property
    def is_load(self):
        return self.op in LOAD_OPS

    @property
    def always_taken(self):
        """A conditional branch whose condition cannot fail (B, BEQ r,r, BGEZ/BLEZ on r0)."""
        if self.kind != BRANCH:
            return False
        if self.name == "beq":
            return self.rs == self.rt
        return self.name in ("bgez", "blez") and self.rs == 0

    def branch_target(self):
        return (self.addr + 4 + (self.simm << 2)) & 0xFFFFFFFF

    def jump_target(self):
        return ((self.addr + 4) & 0xF0000000) | ((self.word & 0x03FFFFFF) << 2)


def _regs(*regs):
    return frozenset(r for r in regs if r != 0)


def decode(addr, word):
    """Decodes one word; unknown encodings come back with kind RESERVED."""
    op = word >> 26
    rs = (word >> 21) & 31
    rt = (word >> 16) & 31
    rd = (word >> 11) & 31

    def make(name, kind=SEQ, reads=(), writes=()):
        return Insn(addr, word, name, kind, _regs(*reads), _regs(*writes))

    if op == 0x00:
        funct = word & 63
        name = SPECIAL_FUNCS.get(funct)
        if name is None:
            # The remaining SPECIAL functions execute as no operations on this CPU.
            return make("special_nop")
        if name in ("sll", "srl", "sra"):
            return make(name, reads=(rt,), writes=(rd,))
        if name in ("sllv", "srlv", "srav"):
            return make(name, reads=(rt, rs), writes=(rd,))
        if name == "jr":
            return make(name, JUMP_REG, reads=(rs,))
        if name == "jalr":
            return make(name, CALL_REG, reads=(rs,), writes=(rd,))
        if name == "syscall":
            return make(name, SYSCALL)
        if name == "break":
            return make(name, BREAK)
        if name in ("mfhi", "mflo"):
            return make(name, writes=(rd,))
        if name in ("mthi", "mtlo"):
            return make(name, reads=(rs,))
        if name in ("mult", "multu", "div", "divu"):
            return make(name, reads=(rs, rt))
        return make(name, reads=(rs, rt), writes=(rd,))
    if op == 0x01:
        name = REGIMM_RTS.get(rt)
        if name is None:
            return make("reserved", RESERVED)
        if rt & 0x10:
            return make(name, BRANCH_LINK, reads=(rs,), writes=(31,))
        return make(name, BRANCH, reads=(rs,))
    if op == 0x02:
        return make("j", JUMP)
    if op == 0x03:
        return make("jal", CALL, writes=(31,))
    if op in BRANCH_OPS:
        name = BRANCH_OPS[op]
        reads = (rs, rt) if op in (0x04, 0x05) else (rs,)
        return make(name, BRANCH, reads=reads)
    if op in IMM_ALU_OPS:
        name = IMM_ALU_OPS[op]
        return make(name, reads=() if name == "lui" else (rs,), writes=(rt,))
    if op == 0x10:
        if rs == 2 or (rs == 0 and rd in COP0_MISSING_REGISTERS):
            return make("cfc0" if rs == 2 else "mfc0", REFUSED)
        if rs == 0:
            return make("mfc0", writes=(rt,))
        if rs in (4, 6):
            return make("mtc0", reads=(rt,))
        if rs == 16 and (word & 63) == 0x10:
            return make("rfe")
        if rs >= 16 and (word & 63) in TLB_COMMANDS:
            return make(TLB_COMMANDS[word & 63], REFUSED)
        if rs == 8:
            return make(COP0_BRANCHES.get(rt, "bc0"), REFUSED)
        return make("cop0", REFUSED)
    if op == 0x12:
        if rs in (0, 2):
            return make("mfc2" if rs == 0 else "cfc2", writes=(rt,))
        if rs in (4, 6):
            return make("mtc2" if rs == 4 else "ctc2", reads=(rt,))
        if rs >= 16:
            return make("cop2")
        return make("reserved", RESERVED)
    if op in LOAD_OPS:
        name = LOAD_OPS[op]
        # LWL and LWR merge with the old register value.
        reads = (rs, rt) if name in ("lwl", "lwr") else (rs,)
        return make(name, reads=reads, writes=(rt,))
    if op in STORE_OPS:
        return make(STORE_OPS[op], reads=(rs, rt))
    if op in COP_TRANSFERS:
        return make(COP_TRANSFERS[op], REFUSED)
    if op in MISSING_COPROCESSORS:
        return make(MISSING_COPROCESSORS[op], REFUSED)
    if op == 0x32:
        return make("lwc2", reads=(rs,))
    if op == 0x3A:
        return make("swc2", reads=(rs,))
    return make("reserved", RESERVED)
