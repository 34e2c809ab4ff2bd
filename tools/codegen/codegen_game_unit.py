"""The game unit: the boot executable's text translated into one body per function, the code
ranges, the sorted game dispatch table with its u16 index over the text, the reference text
bytes, the unit record and the static initialiser that binds it.

Game code keeps the segment of its load address; a function is named func_XXXXXXXX by its
address. Resume points are table rows of the containing function's body (no wrappers). A
function whose text runs on into the next function calls that function directly while its text
is unchanged. At the sites of the game's site list (codegen_sites.py) the instruction gives the
runtime's result: a cull comparison calls its widescreen result function, a backdrop halfword
store writes the remapped x, and an immediate site takes its immediate from the runtime's table
while a selection is live.
"""

import struct

from codegen_emit import FunctionEmitter, UnitNames, h32, reg, unit_head
from codegen_sites import IMMEDIATE_NAMES, SiteList

EXE_HEADER = 2048
PREFIX = "game"
TABLE_INCLUDES = '#include "psx/core/psx_game_tables.h"\n'
SITE_HEADERS = ("psx/core/psx_sites.h", "psx/geometry/ws_bdsite.h", "psx/geometry/ws_cone.h",
                "psx/geometry/ws_config.h", "psx/geometry/ws_cull.h", "psx/geometry/ws_sites.h")
SITE_INCLUDES = "".join(f'#include "{h}"\n' for h in SITE_HEADERS)

# The site rules of each instruction, in the order the interpreter tries them: (site kind, whether
# the instruction qualifies given the site's columns c, the result). Results are format texts of
# uint32_t C++ expressions of the operands a and b (the source register and the immediate, or the
# two registers) and of the fields {v} (a loaded or stored value, a branch register), {word} (the
# instruction word as executed), {addr} (its address), {vanilla} (the plain result) and {c[n]}
# (the site's columns).
S = "static_cast<int32_t>"
U = "static_cast<uint32_t>"


def always(i, c):
    return True


def zero_immediate(i, c):
    return i.simm == 0


def from_zero(i, c):
    return i.rs == 0


def keyed(i, c):
    """Keyed sites apply while the instruction is the one the table expects (generated code runs
    only on its own text)."""
    return c[0] == i.word


KEEP = ("cull_keep", keyed, f"{U}(psx_ws_cull_keep_result({S}({{vanilla}}), {{c[1]}}))")


def scaled(compare):
    """SLT or SLTU with one operand (column 1: 0 the first, 1 the second) scaled by the half
    extent (column 2)."""
    a = f"{compare}({{c[1]}} ? {S}(a) : psx_ws_cull_scale({S}(a), {{c[2]}}))"
    b = f"{compare}({{c[1]}} ? psx_ws_cull_scale({S}(b), {{c[2]}}) : {S}(b))"
    return ("cull_scale", keyed, f"{a} < {b} ? 1u : 0u")


def keyed_from_zero(i, c):
    return keyed(i, c) and i.rs == 0


# The aspect-cone test of a compare: the runtime's verdict from the object and vector registers
# (columns 1 to 4: object, x, z, y).
H = "static_cast<int16_t>"
ASPECT_CONE = (
    "cull_aspect_cone",
    keyed,
    f"{U}(psx_ws_aspect_cone_result({{addr}}, {S}({{vanilla}}), ctx->gpr[{{c[1]}}], {H}(ctx->gpr[{{c[2]}}]), "
    f"{H}(ctx->gpr[{{c[3]}}]), {H}(ctx->gpr[{{c[4]}}])))",
)

# A signed screen-edge constant loaded from $zero (ADDIU, ORI) or by LUI moves outwards by the margin.
SCREEN_BOUND = ("cull_signed_x_bound", keyed_from_zero, f"{U}(psx_ws_screen_x_bound({S}(b)))")

ANGLE = ("cull_angle", keyed, f"{U}(psx_ws_angle_widen({H}({{word}})))")
BIAS = [
    ("cull_bias_lower", always, f"a + b - {U}(psx_ws_activation_margin())"),
    ("cull_bias", always, f"a + b + {U}(psx_ws_activation_margin())"),
]
NEGSUB = ("cull_negsub", from_zero, f"0u - b - {U}(psx_ws_x_margin())")

# ADDI and SUB keep their overflow trap on the plain sum; a site's result replaces what they write.
ALU_RULES = {
    "addi": [ANGLE] + BIAS,
    "addiu": [ANGLE, SCREEN_BOUND] + BIAS,
    "slti": [
        ASPECT_CONE,
        KEEP,
        ("cull_depth", always, f"{S}(a) < psx_ws_depth_bound({S}(b)) ? 1u : 0u"),
        ("cull_screen_x", zero_immediate, f"{U}(psx_ws_cull_bltz_hi({S}(a)))"),
        ("cull_slti_lower", always, f"{U}(psx_ws_cull_slti_lower({S}(a), {S}({{word}})))"),
        ("cull_slti", always, f"{U}(psx_ws_cull_slti({S}(a), {S}(b)))"),
    ],
    "sltiu": [
        KEEP,
        ("cull_depth", always, f"a < {U}(psx_ws_depth_bound({S}(b))) ? 1u : 0u"),
        ("cull_vxrange", always, f"{U}(psx_ws_cull_vxrange({S}(a), {S}({{word}})))"),
        ("cull_range", always, f"a < b + 2u * {U}(psx_ws_activation_margin()) ? 1u : 0u"),
        ("cull_screen_x", always, f"{U}(psx_ws_cull_sltiu({S}(a), {S}(b)))"),
    ],
    "slt": [scaled(S), ASPECT_CONE, KEEP],
    "sltu": [
        ("cull_packed_x", keyed, f"{U}(psx_ws_cull_packed_x({S}(a), {S}(b)))"),
        scaled(U),
        KEEP,
        ("cull_screen_x", always, f"{U}(psx_ws_cull_sltu_band({S}(a), {S}(b)))"),
    ],
    # An AND of an SXY fold: the runtime checks the rest of the site's group in RAM, as the
    # interpreter does, and folds the vertex word against the widened edges.
    "and": [("cull_sxy", keyed, "ws_sxy_fold_and(ctx->gpr, {addr}, {word}, a, b)")],
    "sub": [NEGSUB],
    "subu": [NEGSUB],
    "ori": [SCREEN_BOUND],
    "lui": [
        ("cull_signed_x_bound", keyed, f"{U}(psx_ws_player_x_bound({S}({{vanilla}})))"),
        ("cull_screen_x", always, f"{U}(psx_ws_cull_lui_hi({S}({{word}})))"),
    ],
}
CLIP_EDGE = ("cull_clip_edge_x_load", always, f"{U}(psx_ws_clip_edge_x({S}({{v}}), psx_ws_clip_edge_width()))")
VALUE_RULES = {
    "lh": [CLIP_EDGE],
    "lhu": [CLIP_EDGE],
    "lw": [
        ("cull_plane_nx", always, f"{U}(psx_ws_plane_nx({S}({{v}})))"),
        ("cull_xclip_load", always, f"{U}(psx_ws_xclip_bound({S}({{v}})))"),
        CLIP_EDGE,
    ],
    "sh": [("backdrop_x", always, f"{U}(psx_ws_backdrop_x({S}({{v}})))")],
}
BRANCH_RULES = {
    "bltz": [("cull_bltz", always, "psx_ws_cull_bltz({v})"), ("cull_screen_x", always, "psx_ws_cull_bltz_hi({v})")],
    "bgez": [("cull_bgez", always, "psx_ws_cull_bgez({v})")],
}
# A masked-reject site (BNE reg,$zero or BLTZ reg) tests the register against its mask while the
# picture is widened; it applies after the branch keep rule.
MASKED_REJECT = f"psx_ws_x_margin() > 0 ? psx_ws_masked_reject({{v}}, {S}({{c[1]}}u)) != 0 : ({{vanilla}})"
# Branches whose taken outcome a branch keep site drops while the picture is widened.
KEPT_BRANCHES = {"beq", "bne", "blez", "bgtz", "bltz", "bgez", "bltzal", "bgezal"}


class GameError(Exception):
    pass


class PsxExe:
    """The fields of a PS-X EXE the generator needs."""

    def __init__(self, data):
        if len(data) < EXE_HEADER + 4 or data[:8] != b"PS-X EXE":
            raise GameError("not a PS-X EXE image")
        self.entry, = struct.unpack_from("<I", data, 0x10)
        self.load, self.size = struct.unpack_from("<II", data, 0x18)
        if self.size == 0 or self.size % 4 or len(data) != EXE_HEADER + self.size:
            raise GameError(f"PS-X EXE text size 0x{self.size:X} does not match the file")
        if (self.load & 3) or not ((self.load >> 29) in (0, 4, 5) and (self.load & 0x1F800000) == 0):
            raise GameError(f"PS-X EXE load address 0x{self.load:08X} is not in main RAM")
        self.text = bytes(data[EXE_HEADER:])


def make_exe(text, load, entry):
    """A PS-X EXE around the text (padded to whole words)."""
    text = bytes(text) + b"\0" * (-len(text) % 4)
    header = bytearray(EXE_HEADER)
    header[:8] = b"PS-X EXE"
    struct.pack_into("<I", header, 0x10, entry)
    struct.pack_into("<II", header, 0x18, load, len(text))
    return bytes(header) + text


class GameImage:
    """The address model of game text: code runs where it is loaded, in its load segment."""

    def __init__(self, exe):
        self.load = exe.load
        self.data = exe.text
        self.base = exe.load & 0xE0000000
        self.lo = exe.load & 0x1FFFFFFF
        self.hi = self.lo + len(exe.text)

    def exec_addr(self, a):
        p = a & 0x1FFFFFFF
        return self.base | p if self.lo <= p < self.hi else None

    def key(self, e):
        return e

    def resume_addr(self, e):
        return e

    def in_rom(self, e):
        return False

    def word_at(self, e):
        off = (e & 0x1FFFFFFF) - self.lo
        if not 0 <= off <= len(self.data) - 4:
            return None
        return struct.unpack_from("<I", self.data, off)[0]


class GameNames(UnitNames):
    def body(self, entry):
        return f"func_{entry:08X}"


class GameFunctionEmitter(FunctionEmitter):
    """Falls into the next function with a direct call while that function's text is unchanged."""

    def __init__(self, names, image, fn, entries, sites):
        super().__init__(names, image, fn, False)
        self.entries = entries
        self.sites = sites

    def site_result(self, table, i, **fields):
        """The result of the first rule that applies at i, or None."""
        for kind, qualifies, result in table.get(i.name, ()):
            c = self.sites.columns(kind, i.addr)
            if c is not None and qualifies(i, c):
                return result.format(c=c, word=self.word_of(i), addr=h32(i.addr), **fields)
        return None

    def simple(self, i, ind):
        if i.name not in IMMEDIATE_NAMES or not self.sites.has("mod_immediate", i.addr):
            return super().simple(i, ind)
        # The instruction word with the selected immediate, as the interpreter executes it.
        self.site_word = "site_word"
        try:
            inner = super().simple(i, ind + "    ")
        finally:
            self.site_word = None
        if not inner:
            return []
        w = h32(i.word)
        patched = f"g_psx_mod_immediate_live ? psx_mod_immediate_patch({h32(i.addr)}, {w}) : {w}"
        return [f"{ind}{{", f"{ind}    const uint32_t site_word = {patched};"] + inner + [f"{ind}}}"]

    def leaves_flush_alone(self, i):
        """A site's result comes from the runtime, so an instruction at any site may call out."""
        return super().leaves_flush_alone(i) and not self.sites.any_at(i.addr)

    def load_in_run(self, i):
        return super().load_in_run(i) and not self.sites.any_at(i.addr)

    def alu_result(self, i, expr):
        result = self.site_result(ALU_RULES, i, vanilla=expr)
        return expr if result is None else result

    def loaded_value(self, i, value):
        result = self.site_result(VALUE_RULES, i, v=value)
        return value if result is None else result

    store_value = loaded_value

    def branch_condition(self, i):
        v = f"{S}({reg(i.rs)})"
        result = self.site_result(BRANCH_RULES, i, v=v)
        cond = super().branch_condition(i) if result is None else result + " != 0"
        if i.name in KEPT_BRANCHES and self.sites.has("cull_branch_keep", i.addr):
            cond = f"({cond}) && psx_ws_x_margin() <= 0"
        reject = self.sites.columns("cull_masked_reject", i.addr)
        if i.name in ("bne", "bltz") and reject is not None and keyed(i, reject):
            cond = MASKED_REJECT.format(v=v, c=reject, vanilla=cond)
        return cond

    def block_gate(self, b):
        """Every block first asks whether an interrupt or device event may land inside it; if so
        a precise slice interprets it and the function leaves for where the slice stopped. A
        block holding coprocessor 2 words asks through the coprocessor 2 gate, which is set
        whenever precise slices are on, with the flag that has it interpreted while SR.CU2 is
        clear: one test serves both."""
        cycles = self.block_cycles(b)
        gate, flags = ("g_psx_cop2_gate", "PSX_SLICE_COP2") if self.holds_cop2(b) else ("g_psx_precise_slice", "0")
        check = [f"    if ({gate} && psx_slice_block_impl(ctx, {h32(b.start)}, {cycles}u, {flags})) {{"]
        return check + self.trap_exit("        ") + ["    }"]

    def flow_to(self, a, ind, following):
        if a in self.leaders or a not in self.entries:
            return super().flow_to(a, ind, following)
        return [
            f"{ind}if (psx_game_text_native_ok({h32(a)})) {{",
            f"{ind}    ctx->pc = 0;",
            f"{ind}    {self.n.body(a)}(ctx);",
        ] + self.trap_exit(ind + "    ") + [f"{ind}}}", f"{ind}ctx->pc = {h32(a)};"] + self.trap_exit(ind)


def dispatch_rows(prog, names):
    """address -> (resume pc, owning entry): every function start, and every other block start
    owned by the function with the closest entry at or below it."""
    rows = {e: (0, e) for e in prog.functions}

    def rank(e, a):
        return (e <= a, e if e <= a else -e)

    for e, fn in prog.functions.items():
        for b in fn.blocks[1:]:
            if b.start in prog.functions:
                continue
            cur = rows.get(b.start)
            if cur is None or rank(e, b.start) > rank(cur[1], b.start):
                rows[b.start] = (b.start, e)
    return rows


def emit_game_unit(prog, exe, image_name, sites=None):
    image = prog.image
    sites = sites or SiteList()
    names = GameNames(PREFIX, image)
    entries = set(prog.functions)
    bodies = []
    uses_gte = False
    for e in sorted(prog.functions):
        fn = prog.functions[e]
        # Declarations first: a function may call the next one directly.
        em = GameFunctionEmitter(names, image, fn, entries, sites)
        bodies += em.emit() + [""]
        uses_gte = uses_gte or em.uses_gte
    out = [unit_head(image_name, PREFIX, uses_gte, TABLE_INCLUDES + (SITE_INCLUDES if sites else ""))]
    out += [f"void {names.body(e)}(CPUState* ctx);" for e in sorted(entries)] + [""]
    out += bodies

    order = sorted(prog.functions)
    range_of = {}
    out.append("extern const PsxCodeRange k_psx_game_code_ranges[];")
    out.append("const PsxCodeRange k_psx_game_code_ranges[] = {")
    for n, e in enumerate(order):
        lo, hi = prog.functions[e].span()
        range_of[e] = n
        out.append(f"    {{{h32(lo)}, {h32(hi - lo)}}},")
    out.append("};\n")

    rows = dispatch_rows(prog, names)
    keys = sorted(rows)
    if len(keys) > 0xFFFF:
        raise GameError(f"{len(keys)} dispatch rows do not fit the u16 index")
    out.append("extern const PsxGameDispatchEntry k_psx_game_dispatch[];")
    out.append("const PsxGameDispatchEntry k_psx_game_dispatch[] = {")
    for a in keys:
        resume, owner = rows[a]
        out.append(f"    {{{h32(a)}, {h32(resume)}, {range_of[owner]}u, 1u, {names.body(owner)}}},")
    out.append("};\n")

    words = len(image.data) // 4
    index = [0] * words
    for n, a in enumerate(keys):
        off = (a & 0x1FFFFFFF) - image.lo
        if 0 <= off < len(image.data):
            index[off // 4] = n + 1
    out.append("extern const uint16_t k_psx_game_dispatch_index[];")
    out.append("const uint16_t k_psx_game_dispatch_index[] = {")
    for n in range(0, words, 16):
        out.append("    " + ", ".join(f"{v}u" for v in index[n : n + 16]) + ",")
    out.append("};\n")

    out.append("extern const uint8_t k_psx_game_text[];")
    out.append("const uint8_t k_psx_game_text[] = {")
    for n in range(0, len(image.data), 16):
        out.append("    " + ", ".join(f"0x{b:02X}" for b in image.data[n : n + 16]) + ",")
    out.append("};\n")

    lo_phys = exe.load & 0x1FFFFFFF
    out.append("extern const PsxGameUnit psx_game_unit;")
    out.append("const PsxGameUnit psx_game_unit = {")
    out.append(f"    {h32(exe.load)}, // load_address")
    out.append(f"    {h32(exe.entry)}, // entry_pc")
    out.append(f"    {h32(exe.size)}, // text_size")
    out.append(f"    {h32(lo_phys & 0x1FFFC000)}, // window_lo")
    out.append(f"    {h32((lo_phys + exe.size - 1) & 0x1FFFC000)}, // window_hi")
    out.append(f"    k_psx_game_code_ranges, {len(order)}u,")
    out.append(f"    k_psx_game_dispatch, {len(keys)}u,")
    out.append(f"    k_psx_game_dispatch_index, {words}u,")
    out.append("    k_psx_game_text,")
    out.append("};\n")

    out.append("namespace {")
    out.append("// Before main: marks the code convention and binds this unit's tables.")
    out.append("struct game_unit_bind {")
    out.append("    game_unit_bind() {")
    out.append("        psx_cps_mark_game_ctor();")
    out.append("        psx_game_unit_bind(&psx_game_unit);")
    out.append("    }")
    out.append("} game_unit_bind_instance;")
    out.append("} // namespace")
    return "\n".join(out) + "\n"
