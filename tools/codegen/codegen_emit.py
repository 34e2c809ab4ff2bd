"""C++ for the functions of a BIOS unit: one body per function with its resume switch, blocks that
charge, run and end with the interrupt check, and a resume wrapper per resume point.

The helpers named <prefix>_block_end, <prefix>_leave_to and <prefix>_epilogue are file-local and
emitted by the unit writer; everything here only refers to them.
"""

from codegen_mips import (
    BRANCH,
    BRANCH_LINK,
    BREAK,
    CALL,
    CALL_REG,
    JUMP,
    JUMP_REG,
    RESERVED,
    SYSCALL,
)

SR = 12


def h32(v):
    return f"0x{v & 0xFFFFFFFF:08X}u"


def reg(n):
    return "0u" if n == 0 else f"ctx->gpr[{n}]"


class UnitNames:
    def __init__(self, prefix, image):
        self.prefix = prefix
        self.image = image

    def body(self, entry):
        return f"{self.prefix}_func_{self.image.key(entry):08X}"

    def wrapper(self, entry, resume):
        return f"{self.body(entry)}_cont_{self.image.resume_addr(resume):08X}"

    def label(self, a):
        return f"L_{a:08X}"


class FunctionEmitter:
    """Emits one function. Block cycle charge: one cycle per instruction in RAM and five in the
    uncached ROM, plus two for every load."""

    ROM_INSN_CYCLES = 5
    RAM_INSN_CYCLES = 1
    LOAD_CYCLES = 2

    def __init__(self, names, image, fn, restores_state):
        self.n = names
        self.p = names.prefix
        self.image = image
        self.fn = fn
        self.restores_state = restores_state
        self.leaders = set(fn.block_starts)
        self.used_labels = set()
        self.uses_gte = False

    # ---- small pieces ----
    def leave_to(self, next_expr, ind):
        out = [f"{ind}{self.p}_block_end(ctx, {next_expr});", f"{ind}ctx->pc = {next_expr};"]
        if self.restores_state:
            out.append(f"{ind}psx_restore_state_escape();")
        out += [f"{ind}{self.p}_epilogue();", f"{ind}return;"]
        return out

    def trap_exit(self, ind):
        return [f"{ind}{self.p}_epilogue();", f"{ind}return;"]

    def goto(self, a, ind, following):
        """Continue at intra-function block a (nothing when it is emitted next)."""
        if a == following:
            return []
        self.used_labels.add(a)
        return [f"{ind}goto {self.n.label(a)};"]

    def flow_to(self, a, ind, following):
        """After the interrupt check at a: continue in this function or leave for a."""
        if a in self.leaders:
            return self.goto(a, ind, following)
        return [f"{ind}ctx->pc = {h32(a)};"] + (
            [f"{ind}psx_restore_state_escape();"] if self.restores_state else []
        ) + self.trap_exit(ind)

    # ---- instructions ----
    def alu(self, i, dest, expr, a, b, ind):
        if dest == 0:
            return []
        return [
            f"{ind}{{",
            f"{ind}    const uint32_t r = {expr};",
            f"{ind}    ctx->gpr[{dest}] = r;",
            f"{ind}    psx_pgxp_alu(ctx, {h32(i.word)}, r, {a}, {b});",
            f"{ind}}}",
        ]

    def overflow_alu(self, i, dest, a_expr, b_expr, sub, ind):
        """ADD, ADDI, SUB: the BIOS unit traps on signed overflow and leaves rd unwritten."""
        ovf = "((a ^ b) & (a ^ r))" if sub else "((a ^ r) & (b ^ r))"
        op = "-" if sub else "+"
        out = [
            f"{ind}{{",
            f"{ind}    const uint32_t a = {a_expr};",
            f"{ind}    const uint32_t b = {b_expr};",
            f"{ind}    const uint32_t r = a {op} b;",
            f"{ind}    if ({ovf} & 0x80000000u) {{",
            f"{ind}        ctx->pc = {h32(i.addr)};",
            f"{ind}        psx_arith_overflow(ctx);",
            f"{ind}        ctx->pc = 0;",
        ]
        out += self.trap_exit(ind + "        ")
        out.append(f"{ind}    }}")
        if dest:
            out += [f"{ind}    ctx->gpr[{dest}] = r;", f"{ind}    psx_pgxp_alu(ctx, {h32(i.word)}, r, a, b);"]
        out.append(f"{ind}}}")
        return out

    def address(self, i, align, ind):
        out = [f"{ind}    const uint32_t addr = {reg(i.rs)} + {h32(i.simm)};"]
        if align:
            out.append(f"{ind}    if (addr & {align - 1}u) {{")
            out.append(f"{ind}        psx_unaligned_access(ctx, addr, {h32(i.addr)});")
            out += self.trap_exit(ind + "        ")
            out.append(f"{ind}    }}")
        return out

    def load(self, i, ind):
        name = i.name
        out = [f"{ind}{{"]
        align = {"lw": 4, "lh": 2, "lhu": 2}.get(name, 0)
        out += self.address(i, align, ind)
        if name in ("lwl", "lwr"):
            value = f"psx_{name}(ctx, addr, {reg(i.rt)}, {i.rt}u, {h32(1 << i.rs)})"
        else:
            span = {"lb": "byte", "lbu": "byte", "lh": "half", "lhu": "half", "lw": "word"}[name]
            value = f"psx_native_span_{span}(ctx, addr)"
            if name == "lb":
                value = f"static_cast<uint32_t>(static_cast<int8_t>({value}))"
            elif name == "lh":
                value = f"static_cast<uint32_t>(static_cast<int16_t>({value}))"
        out.append(f"{ind}    const uint32_t v = {value};")
        if i.rt:
            out.append(f"{ind}    ctx->gpr[{i.rt}] = v;")
        out.append(f"{ind}    psx_pgxp_load(ctx, {h32(i.word)}, addr, v);")
        out.append(f"{ind}}}")
        return out

    def store(self, i, ind):
        name = i.name
        out = [f"{ind}{{"]
        align = {"sw": 4, "sh": 2}.get(name, 0)
        out += self.address(i, align, ind)
        mask = {"sb": " & 0xFFu", "sh": " & 0xFFFFu"}.get(name, "")
        out.append(f"{ind}    const uint32_t v = {reg(i.rt)}{mask};")
        out.append(f"{ind}    g_debug_last_store_pc = {h32(i.addr)};")
        if name in ("swl", "swr"):
            out.append(f"{ind}    psx_{name}(ctx, addr, v);")
        else:
            fn = {"sb": "write8", "sh": "write16", "sw": "write32"}[name]
            out.append(f"{ind}    ctx->{fn}(addr, v);")
        out.append(f"{ind}    psx_pgxp_store(ctx, {h32(i.word)}, addr, v);")
        out.append(f"{ind}}}")
        return out

    def muldiv(self, i, ind):
        w = h32(i.word)
        out = [f"{ind}{{", f"{ind}    const uint32_t a = {reg(i.rs)};", f"{ind}    const uint32_t b = {reg(i.rt)};"]
        if i.name == "mult":
            out += [
                f"{ind}    const uint64_t m = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(a)) * static_cast<int32_t>(b));",
                f"{ind}    ctx->hi = static_cast<uint32_t>(m >> 32);",
                f"{ind}    ctx->lo = static_cast<uint32_t>(m);",
                f"{ind}    psx_muldiv_set(ctx, psx_mult_latency_s(static_cast<int32_t>(a)));",
            ]
        elif i.name == "multu":
            out += [
                f"{ind}    const uint64_t m = static_cast<uint64_t>(a) * b;",
                f"{ind}    ctx->hi = static_cast<uint32_t>(m >> 32);",
                f"{ind}    ctx->lo = static_cast<uint32_t>(m);",
                f"{ind}    psx_muldiv_set(ctx, psx_mult_latency_u(a));",
            ]
        elif i.rt == 0:
            # Division by register 0: only the divide-by-zero results (a constant zero divisor in
            # the general form would also trip the compiler's division-by-zero warning).
            quotient = "static_cast<int32_t>(a) >= 0 ? 0xFFFFFFFFu : 1u" if i.name == "div" else "0xFFFFFFFFu"
            out += [
                f"{ind}    ctx->lo = {quotient};",
                f"{ind}    ctx->hi = a;",
                f"{ind}    psx_muldiv_set(ctx, 37);",
            ]
        elif i.name == "div":
            out += [
                f"{ind}    const int32_t n = static_cast<int32_t>(a);",
                f"{ind}    const int32_t d = static_cast<int32_t>(b);",
                f"{ind}    if (d == 0) {{",
                f"{ind}        ctx->lo = n >= 0 ? 0xFFFFFFFFu : 1u;",
                f"{ind}        ctx->hi = a;",
                f"{ind}    }} else if (a == 0x80000000u && d == -1) {{",
                f"{ind}        ctx->lo = 0x80000000u;",
                f"{ind}        ctx->hi = 0;",
                f"{ind}    }} else {{",
                f"{ind}        ctx->lo = static_cast<uint32_t>(n / d);",
                f"{ind}        ctx->hi = static_cast<uint32_t>(n % d);",
                f"{ind}    }}",
                f"{ind}    psx_muldiv_set(ctx, 37);",
            ]
        else:  # divu
            out += [
                f"{ind}    ctx->lo = b == 0 ? 0xFFFFFFFFu : a / b;",
                f"{ind}    ctx->hi = b == 0 ? a : a % b;",
                f"{ind}    psx_muldiv_set(ctx, 37);",
            ]
        out += [f"{ind}    psx_pgxp_muldiv(ctx, {w}, ctx->hi, ctx->lo, a, b);", f"{ind}}}"]
        return out

    def cop2(self, i, ind):
        self.uses_gte = True
        w = h32(i.word)
        n = i.name
        if n == "cop2":
            return [f"{ind}gte_execute(ctx, {h32(i.word & 0x1FFFFFF)});"]
        if n in ("mfc2", "cfc2"):
            read = "gte_read_data" if n == "mfc2" else "gte_read_ctrl"
            out = [f"{ind}{{", f"{ind}    psx_gte_read(ctx, {i.rt}u);", f"{ind}    const uint32_t v = {read}(ctx, {i.rd}u);"]
            if i.rt:
                out.append(f"{ind}    ctx->gpr[{i.rt}] = v;")
            return out + [f"{ind}    psx_pgxp_cop2(ctx, {w}, v, 0u);", f"{ind}}}"]
        if n in ("mtc2", "ctc2"):
            write = "gte_write_data" if n == "mtc2" else "gte_write_ctrl"
            return [
                f"{ind}{{",
                f"{ind}    const uint32_t v = {reg(i.rt)};",
                f"{ind}    psx_gte_stall(ctx);",
                f"{ind}    {write}(ctx, {i.rd}u, v);",
                f"{ind}    psx_pgxp_cop2(ctx, {w}, v, 0u);",
                f"{ind}}}",
            ]
        out = [f"{ind}{{"] + self.address(i, 4, ind) + [f"{ind}    psx_gte_stall(ctx);"]
        if n == "lwc2":
            out += [
                f"{ind}    const uint32_t v = psx_native_span_lwc2(ctx, addr);",
                f"{ind}    gte_write_data(ctx, {i.rt}u, v);",
            ]
        else:
            out += [
                f"{ind}    const uint32_t v = gte_read_data(ctx, {i.rt}u);",
                f"{ind}    g_debug_last_store_pc = {h32(i.addr)};",
                f"{ind}    ctx->write32(addr, v);",
                f"{ind}    gte_precision_store_word(addr, {i.rt}u);",
            ]
        return out + [f"{ind}    psx_pgxp_cop2(ctx, {w}, v, addr);", f"{ind}}}"]

    def syscall(self, i, ind):
        out = [
            f"{ind}ctx->pc = {h32(i.addr)};",
            f"{ind}psx_syscall(ctx, {h32(i.code20)});",
            f"{ind}if (const uint32_t next = ctx->pc) {{",
            f"{ind}    ctx->pc = 0;",
        ]
        return out + self.leave_to("next", ind + "    ") + [f"{ind}}}"]

    def simple(self, i, ind):
        """Every instruction that does not end a block."""
        n = i.name
        w = h32(i.word)
        rs, rt, rd = reg(i.rs), reg(i.rt), reg(i.rd)
        if i.word == 0 or n == "special_nop":
            return []
        if n in ("sll", "srl", "sra"):
            expr = {
                "sll": "a << b",
                "srl": "a >> b",
                "sra": "static_cast<uint32_t>(static_cast<int32_t>(a) >> b)",
            }[n]
            return self._binary(i, i.rd, rt, f"{i.sa}u", expr, ind)
        if n in ("sllv", "srlv", "srav"):
            expr = {
                "sllv": "a << (b & 31u)",
                "srlv": "a >> (b & 31u)",
                "srav": "static_cast<uint32_t>(static_cast<int32_t>(a) >> (b & 31u))",
            }[n]
            return self._binary(i, i.rd, rt, rs, expr, ind)
        if n in ("mfhi", "mflo"):
            src = "ctx->hi" if n == "mfhi" else "ctx->lo"
            out = [f"{ind}{{", f"{ind}    const uint32_t v = {src};", f"{ind}    psx_muldiv_stall(ctx);"]
            if i.rd:
                out += [f"{ind}    ctx->gpr[{i.rd}] = v;", f"{ind}    psx_pgxp_alu(ctx, {w}, v, v, 0u);"]
            return out + [f"{ind}}}"]
        if n in ("mthi", "mtlo"):
            dst = "ctx->hi" if n == "mthi" else "ctx->lo"
            return [
                f"{ind}{{",
                f"{ind}    const uint32_t v = {rs};",
                f"{ind}    {dst} = v;",
                f"{ind}    psx_pgxp_alu(ctx, {w}, v, v, 0u);",
                f"{ind}}}",
            ]
        if n in ("mult", "multu", "div", "divu"):
            return self.muldiv(i, ind)
        if n == "add":
            return self.overflow_alu(i, i.rd, rs, rt, False, ind)
        if n == "sub":
            return self.overflow_alu(i, i.rd, rs, rt, True, ind)
        if n == "addi":
            return self.overflow_alu(i, i.rt, rs, h32(i.simm), False, ind)
        binary = {
            "addu": "a + b",
            "subu": "a - b",
            "and": "a & b",
            "or": "a | b",
            "xor": "a ^ b",
            "nor": "~(a | b)",
            "slt": "static_cast<int32_t>(a) < static_cast<int32_t>(b) ? 1u : 0u",
            "sltu": "a < b ? 1u : 0u",
        }
        if n in binary:
            return self._binary(i, i.rd, rs, rt, binary[n], ind)
        immediate = {
            "addiu": ("a + b", h32(i.simm)),
            "slti": ("static_cast<int32_t>(a) < static_cast<int32_t>(b) ? 1u : 0u", h32(i.simm)),
            "sltiu": ("a < b ? 1u : 0u", h32(i.simm)),
            "andi": ("a & b", h32(i.imm)),
            "ori": ("a | b", h32(i.imm)),
            "xori": ("a ^ b", h32(i.imm)),
        }
        if n in immediate:
            expr, b = immediate[n]
            return self._binary(i, i.rt, rs, b, expr, ind)
        if n == "lui":
            return self.alu(i, i.rt, h32(i.imm << 16), "0u", h32(i.imm), ind)
        if i.is_load:
            return self.load(i, ind)
        if n in ("sb", "sh", "sw", "swl", "swr"):
            return self.store(i, ind)
        if n == "mfc0":
            out = [f"{ind}{{", f"{ind}    const uint32_t v = ctx->cop0[{i.rd}];"]
            if i.rt:
                out.append(f"{ind}    ctx->gpr[{i.rt}] = v;")
            return out + [
                f"{ind}    ctx->ld_pending_cycles = 0;",
                f"{ind}    ctx->ld_pending_reg = {i.rt};",
                f"{ind}    psx_pgxp_alu(ctx, {w}, v, v, 0u);",
                f"{ind}}}",
            ]
        if n == "mtc0":
            return [f"{ind}ctx->cop0[{i.rd}] = {rt};"]
        if n == "rfe":
            return [
                f"{ind}ctx->cop0[{SR}] = (ctx->cop0[{SR}] & ~0x0Fu) | ((ctx->cop0[{SR}] >> 2) & 0x0Fu);",
                f"{ind}psx_rfe_mark_escape();",
            ]
        if n in ("cop2", "mfc2", "cfc2", "mtc2", "ctc2", "lwc2", "swc2"):
            return self.cop2(i, ind)
        if i.kind == SYSCALL:
            return self.syscall(i, ind)
        if i.kind == BREAK:
            return [f"{ind}psx_break(ctx, {h32(i.code20)}, {h32(i.addr)});"] + self.trap_exit(ind)
        if i.kind == RESERVED:
            return [
                f"{ind}psx_unknown_dispatch(ctx, {h32(i.addr)}, {h32(i.addr & 0x1FFFFFFF)});"
            ] + self.trap_exit(ind)
        raise AssertionError(f"no translation for {n} at 0x{i.addr:08X}")

    def _binary(self, i, dest, a, b, expr, ind):
        if dest == 0:
            return []
        return [
            f"{ind}{{",
            f"{ind}    const uint32_t a = {a};",
            f"{ind}    const uint32_t b = {b};",
            f"{ind}    const uint32_t r = {expr};",
            f"{ind}    ctx->gpr[{dest}] = r;",
            f"{ind}    psx_pgxp_alu(ctx, {h32(i.word)}, r, a, b);",
            f"{ind}}}",
        ]

    def branch_condition(self, i):
        rs, rt = reg(i.rs), reg(i.rt)
        return {
            "beq": f"{rs} == {rt}",
            "bne": f"{rs} != {rt}",
            "blez": f"static_cast<int32_t>({rs}) <= 0",
            "bgtz": f"static_cast<int32_t>({rs}) > 0",
            "bltz": f"static_cast<int32_t>({rs}) < 0",
            "bgez": f"static_cast<int32_t>({rs}) >= 0",
            "bltzal": f"static_cast<int32_t>({rs}) < 0",
            "bgezal": f"static_cast<int32_t>({rs}) >= 0",
        }[i.name]

    # ---- blocks ----
    def block(self, b, following):
        ind = "    "
        insns = b.insns
        loads = sum(1 for i in insns if i.is_load or i.name == "lwc2")
        per = self.ROM_INSN_CYCLES if self.image.in_rom(b.start) else self.RAM_INSN_CYCLES
        out = [f"    psx_native_span_charge({per * len(insns) + self.LOAD_CYCLES * loads}u);"]
        last = insns[-1]
        term = insns[-2] if len(insns) > 1 and insns[-2].has_delay_slot else None
        body = insns[:-2] if term else insns
        for i in body:
            out += self.simple(i, ind)
        if term is None:
            if last.kind in (BREAK, RESERVED):
                return out  # the trap already left
            nxt = last.addr + 4
            out.append(f"{ind}{self.p}_block_end(ctx, {h32(nxt)});")
            return out + self.flow_to(nxt, ind, following)
        ds = self.simple(last, ind + "    ")
        k = term.kind
        if k in (JUMP, CALL) or term.always_taken:
            t = term.branch_target() if term.always_taken else term.jump_target()
            out.append(f"{ind}{{")
            if k == CALL:
                out.append(f"{ind}    ctx->gpr[31] = {h32(term.addr + 8)};")
            out += ds
            out.append(f"{ind}    {self.p}_block_end(ctx, {h32(t)});")
            if k != CALL:
                out += self.flow_to(t, ind + "    ", None)
            else:
                out += [f"{ind}    ctx->pc = {h32(t)};"] + self.trap_exit(ind + "    ")
            return out + [f"{ind}}}"]
        if k in (JUMP_REG, CALL_REG):
            out += [f"{ind}{{", f"{ind}    const uint32_t next = {reg(term.rs)};"]
            if k == CALL_REG and term.rd:
                out.append(f"{ind}    ctx->gpr[{term.rd}] = {h32(term.addr + 8)};")
            out += ds
            out += self.leave_to("next", ind + "    ")
            return out + [f"{ind}}}"]
        # Conditional branches: the decision is taken before the delay slot runs.
        t = term.branch_target()
        f = term.addr + 8
        out += [f"{ind}{{", f"{ind}    const bool taken = {self.branch_condition(term)};"]
        if k == BRANCH_LINK:
            out.append(f"{ind}    ctx->gpr[31] = {h32(f)};")
        out += ds
        out.append(f"{ind}    const uint32_t next = taken ? {h32(t)} : {h32(f)};")
        out.append(f"{ind}    {self.p}_block_end(ctx, next);")
        out.append(f"{ind}    if (taken) {{")
        if k == BRANCH and t in self.leaders:
            out += self.goto(t, ind + "        ", None)
        else:
            out += [f"{ind}        ctx->pc = {h32(t)};"] + self.trap_exit(ind + "        ")
        out.append(f"{ind}    }}")
        out += self.flow_to(f, ind + "    ", following)
        return out + [f"{ind}}}"]

    def emit(self):
        fn = self.fn
        blocks = fn.blocks
        first = blocks[0].insns[0]
        if first.kind == RESERVED:
            # No code at this entry: the stub body hands the address to the unknown-dispatch
            # handling, which resolves it or reports it.
            return [
                f"void {self.n.body(fn.entry)}(CPUState* ctx) {{",
                f"    psx_unknown_dispatch(ctx, {h32(fn.entry)}, {h32(fn.entry & 0x1FFFFFFF)});",
                "}",
            ]
        code = []
        for n, b in enumerate(blocks):
            following = blocks[n + 1].start if n + 1 < len(blocks) else None
            code.append((b.start, self.block(b, following)))
        resumes = [b.start for b in blocks[1:]]
        out = [f"void {self.n.body(fn.entry)}(CPUState* ctx) {{", f"    g_psx_cyc_bb_defer += 1;"]
        out.append(f"    g_psx_last_fn_entry = {h32(fn.entry)};")
        if resumes:
            out += ["    if (const uint32_t p = ctx->pc) {", "        ctx->pc = 0;", "        switch (p & 0x1FFFFFFFu) {"]
            for a in resumes:
                self.used_labels.add(a)
                out += [f"        case {h32(self.image.resume_addr(a) & 0x1FFFFFFF)}:", f"            goto {self.n.label(a)};"]
            out += ["        default:", "            break;", "        }", "    }"]
        else:
            out.append("    ctx->pc = 0;")
        for start, lines in code:
            if start in self.used_labels:
                out.append(f"{self.n.label(start)}:")
            out += lines
        out.append("}")
        return out

    def wrappers(self, resumes):
        out = []
        for a in resumes:
            out += [
                f"void {self.n.wrapper(self.fn.entry, a)}(CPUState* ctx) {{",
                f"    ctx->pc = {h32(self.image.resume_addr(a))};",
                f"    {self.n.body(self.fn.entry)}(ctx);",
                "}",
            ]
        return out
