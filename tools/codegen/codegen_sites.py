"""The per-game site list: guest instructions whose results the runtime decides, compiled into
the game unit so that generated code gives the interpreter's result there.

The build writes the list from game.toml with `config-probe sites`, through the same reader that
fills the runtime's site tables, so the generator sees exactly the sites (and refusals) the
runtime gets. One "KIND 0xADDRESS" line per site; blank lines and lines starting with # are
skipped. Addresses are compared by their physical part, as the runtime's tables key them. The
keyed kinds carry their table's columns after the address: the expected instruction word and
the site's values (any base, 0x for hexadecimal).
"""

import re

from codegen_mips import IMM_ALU_OPS, LOAD_OPS

PHYS = 0x1FFFFFFF
KINDS = (
    "cull_bias",
    "cull_bias_lower",
    "cull_range",
    "cull_screen_x",
    "cull_slti",
    "cull_slti_lower",
    "cull_bltz",
    "cull_negsub",
    "cull_vxrange",
    "cull_depth",
    "cull_plane_nx",
    "cull_xclip_load",
    "cull_branch_keep",
    "cull_bgez",
    "cull_clip_edge_x_load",
    "backdrop_x",
    "mod_immediate",
)
# Keyed kinds and their columns after the address.
KEYED = {
    "cull_keep": ("expected", "result"),
    "cull_scale": ("expected", "operand", "half_extent"),
    "cull_masked_reject": ("expected", "reject_mask"),
    "cull_signed_x_bound": ("expected",),
    "cull_angle": ("expected",),
    "cull_packed_x": ("expected",),
    "cull_sxy": ("expected",),
    "cull_aspect_cone": ("expected", "object_reg", "x_reg", "z_reg", "y_reg"),
}
LINE_RE = re.compile(r"([a-z_]+)\s+0[xX]([0-9A-Fa-f]{1,8})((?:\s+-?(?:0[xX][0-9A-Fa-f]+|[0-9]+))*)")
# The instructions an immediate site can patch: the I-type ALU instructions, the loads and the
# stores up to SW (the runtime's own rule for these sites).
IMMEDIATE_NAMES = set(IMM_ALU_OPS.values()) | set(LOAD_OPS.values()) | {"sb", "sh", "swl", "sw"}


class SiteError(Exception):
    pass


class SiteList:
    """By kind, the physical addresses with their columns (an empty tuple for the plain kinds)."""

    def __init__(self, sites=None):
        self.sites = {k: {} for k in KINDS + tuple(KEYED)}
        for kind, address, *columns in sites or ():
            self.sites[kind][address & PHYS] = tuple(columns)

    def has(self, kind, address):
        return (address & PHYS) in self.sites[kind]

    def any_at(self, address):
        """Whether the address is listed for any kind."""
        return any((address & PHYS) in listed for listed in self.sites.values())

    def columns(self, kind, address):
        """The site's columns, or None when the address is not listed for the kind."""
        return self.sites[kind].get(address & PHYS)

    def __bool__(self):
        return any(self.sites.values())


def read_site_list(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    sites = []
    for n, line in enumerate(lines, 1):
        text = line.strip()
        if not text or text.startswith("#"):
            continue
        m = LINE_RE.fullmatch(text)
        kinds = KINDS + tuple(KEYED)
        if m is None or m.group(1) not in kinds:
            raise SiteError(f"{path}:{n}: not a site line (KIND 0xADDRESS [COLUMNS], KIND one of {', '.join(kinds)})")
        kind, address = m.group(1), int(m.group(2), 16)
        columns = [int(c, 0) for c in m.group(3).split()]
        if len(columns) != len(KEYED.get(kind, ())):
            raise SiteError(f"{path}:{n}: {kind} takes the address{''.join(', ' + c for c in KEYED.get(kind, ()))}")
        if address & 3:
            raise SiteError(f"{path}:{n}: site 0x{address:08X} is not instruction-aligned")
        sites.append((kind, address, *columns))
    return SiteList(sites)
