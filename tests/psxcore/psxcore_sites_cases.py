#!/usr/bin/env python3
"""End-to-end cases of compiled guest-code sites: a game unit generated with widescreen cull sites
of several kinds, one immediate site and one backdrop store in its site list gives the
interpreter's results.

Usage:
  psxcore_sites_cases.py --psxcore PATH --bios ROM --game-config GAME.toml --case NAME
"""

import argparse
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from psxcore_run import Run, expect  # noqa: E402

RESULT = 0x100000  # physical address of the fixture's results
BRANCH, IMMEDIATE = RESULT, RESULT + 4
# The cull results after the backdrop halfword: SLTI, SLTIU, LUI, bias, negated subtract, keep,
# x-clip load, the SXY fold's branch and its folded value, each different in the vanilla run.
CULL_WORDS = range(RESULT + 12, RESULT + 48, 4)
SXY_BRANCH, SXY_FOLD = RESULT + 40, RESULT + 44
IMMEDIATE_GROUP = 3
FIXTURE_INSNS = 11  # instructions the fixture's entry runs on its shorter path


def run(args, config, selector, interpreted):
    cmd = [args.psxcore, "--bios", args.bios, "--game-config", config, "--dump-code-stats",
           "--dump-ram", "ram.bin", "--immediate-selector", f"{IMMEDIATE_GROUP}={selector}"]
    result = Run(cmd, env={"PSX_FORCE_INTERP": "1"} if interpreted else None, drop_psx_env=True)
    expect(result.code == 0, "the boot ROM ends normally", result)
    return result


def interpreted_insns(run):
    return int(run.values()["g_dirty_ram_insns_run"], 0)


def four_by_three(config, folder):
    """The same configuration with widescreen off (a 4:3 title)."""
    with open(config, encoding="utf-8") as f:
        text = f.read()
    path = os.path.join(folder, "game.toml")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text.replace('aspect_ratio = "16:9"', 'aspect_ratio = "4:3"'))
    return path


def case_compiled_matches_interpreted(args):
    with tempfile.TemporaryDirectory() as folder:
        vanilla = run(args, four_by_three(args.game_config, folder), 0, False)
    expect(vanilla.word(BRANCH) == 2 and vanilla.word(IMMEDIATE) == 5, "4:3: the vanilla results", vanilla)
    expect(vanilla.word(SXY_FOLD) == 0x8000 and vanilla.word(SXY_BRANCH) == 2,
           "4:3: the SXY fold drops the triangle left of the screen", vanilla)
    for selector, immediate in ((0, 5), (1, 9)):
        compiled = run(args, args.game_config, selector, False)
        interpreted = run(args, args.game_config, selector, True)
        # The boot ROM's changed kernel routine runs interpreted in both; the game code only in one.
        expect(interpreted_insns(interpreted) - interpreted_insns(compiled) >= FIXTURE_INSNS,
               f"selector {selector}: game code ran compiled, and interpreted when forced", compiled)
        expect(compiled.ram == interpreted.ram, f"selector {selector}: the same RAM compiled and interpreted",
               interpreted)
        expect(compiled.word(BRANCH) == 1, f"selector {selector}: the widened cull branch is taken", compiled)
        expect(compiled.word(SXY_FOLD) == 0 and compiled.word(SXY_BRANCH) == 1,
               f"selector {selector}: the SXY fold keeps a triangle that reaches into the margin", compiled)
        expect(compiled.word(IMMEDIATE) == immediate, f"selector {selector}: immediate {immediate}", compiled)
        expect(compiled.ram != vanilla.ram, f"selector {selector}: the sites took effect", compiled)
        for address in CULL_WORDS:
            expect(compiled.word(address) != vanilla.word(address),
                   f"selector {selector}: the cull site storing to 0x{address:X} took effect", compiled)


def case_options_refused(args):
    cases = [
        (["--immediate-selector", "64=1"], "missing or bad value for --immediate-selector"),
        (["--immediate-selector", "3=16"], "missing or bad value for --immediate-selector"),
        (["--immediate-selector", "3"], "missing or bad value for --immediate-selector"),
        (["--game-config"], "missing or bad value for --game-config"),
        (["--game-config", "missing.toml"], "missing.toml"),
        (["--immediate-selector", "5=1"], "immediate selector 5=1 was not taken"),
    ]
    for extra, message in cases:
        result = Run([args.psxcore, "--bios", args.bios] + extra, drop_psx_env=True)
        expect(result.code != 0, f"{extra} refused", result)
        expect(message in result.err, f"{extra}: says {message!r}", result)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--psxcore", required=True)
    ap.add_argument("--bios", required=True)
    ap.add_argument("--game-config", required=True)
    ap.add_argument("--case", required=True)
    args = ap.parse_args()
    globals()["case_" + args.case](args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
