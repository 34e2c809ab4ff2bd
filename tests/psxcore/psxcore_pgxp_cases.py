#!/usr/bin/env python3
"""End-to-end cases of precision tracking on the GTE-triangle fixture ROM: the GTE projects three
vertices, SWC2 stores them into a packet, DMA2 sends it, and the GPU finds the precise positions.

Usage: psxcore_pgxp_cases.py --psxcore PATH --case NAME fixture_pgxp=PATH
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from psxcore_run import Run, expect, image_case_main  # noqa: E402

# The counters --dump-pgxp prints, in its order.
NAMES = ("lookups", "dataflow_hit", "fallback_hit", "native", "value_mismatch", "trunc_reject",
         "tolerance_reject", "depth_only", "w_valid", "produced", "swc2_stores", "ppp_produced",
         "ppp_window_fallback", "tri_precise", "tri_mixed", "tri_native", "rect_bypass",
         "rect_partial", "nclip_precise", "nclip_disagree", "nclip_corrected", "word.lookups",
         "word.hit", "word.untracked", "word.mismatch", "word.partial", "word.no_z")


def counters(args, folder, *extra):
    run = Run([args.psxcore, "--bios", args.images["fixture_pgxp"], "--frames", "2", "--dump-pgxp",
               "--dump-ram", "ram.bin", *extra], folder, drop_psx_env=True)
    expect(run.code == 0, "the GTE-triangle ROM ends normally", run)
    names = [line.partition("=")[0] for line in run.out.splitlines() if "=" in line]
    expect(tuple(names) == NAMES, f"--dump-pgxp prints the 27 counters in order (got {names})", run)
    return run, {k: int(v) for k, v in run.values().items()}


def case_tracked_triangle(args, folder):
    run, c = counters(args, folder, "--pgxp")
    for name, value in {"produced": 3, "swc2_stores": 3, "lookups": 3, "dataflow_hit": 3,
                        "native": 0, "tri_precise": 1, "tri_native": 0}.items():
        expect(c[name] == value, f"with --pgxp, {name}={value} (got {c[name]})", run)
    expect(run.word(0x100) == run.word(0x80020008), "the packet holds SXY0", run)


def case_untracked_triangle(args, folder):
    run, c = counters(args, folder)
    for name in ("lookups", "tri_precise", "produced"):
        expect(c[name] == 0, f"without --pgxp, {name}=0 (got {c[name]})", run)


CASES = {"tracked_triangle": case_tracked_triangle, "untracked_triangle": case_untracked_triangle}


if __name__ == "__main__":
    sys.exit(image_case_main(CASES))
