"""The per-game site list: guest instructions whose results the runtime decides, compiled into
the game unit so that generated code gives the interpreter's result there.

The build writes the list from game.toml with `config-probe sites`, through the same reader that
fills the runtime's site tables, so the generator sees exactly the sites (and refusals) the
runtime gets. One "KIND 0xADDRESS" line per site; blank lines and lines starting with # are
skipped. Addresses are compared by their physical part, as the runtime's tables key them.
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
LINE_RE = re.compile(r"([a-z_]+)\s+0[xX]([0-9A-Fa-f]{1,8})")
# The instructions an immediate site can patch: the I-type ALU instructions, the loads and the
# stores up to SW (the runtime's own rule for these sites).
IMMEDIATE_NAMES = set(IMM_ALU_OPS.values()) | set(LOAD_OPS.values()) | {"sb", "sh", "swl", "sw"}


class SiteError(Exception):
    pass


class SiteList:
    """Sets of physical addresses by kind."""

    def __init__(self, sites=None):
        self.sites = {k: set() for k in KINDS}
        for kind, address in sites or ():
            self.sites[kind].add(address & PHYS)

    def has(self, kind, address):
        return (address & PHYS) in self.sites[kind]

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
        if m is None or m.group(1) not in KINDS:
            raise SiteError(f"{path}:{n}: not a site line (KIND 0xADDRESS, KIND one of {', '.join(KINDS)})")
        address = int(m.group(2), 16)
        if address & 3:
            raise SiteError(f"{path}:{n}: site 0x{address:08X} is not instruction-aligned")
        sites.append((m.group(1), address))
    return SiteList(sites)
