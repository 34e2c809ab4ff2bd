#!/usr/bin/env python3
"""End-to-end cases of psxcore's GPU dumps on the ordering-table fixture ROM.

Usage: psxcore_gpu_cases.py --psxcore PATH --case NAME fixture_gpu_ot=PATH
"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from png_read import read_png  # noqa: E402
from psxcore_run import Run, expect, image_case_main  # noqa: E402


BLUE, RED, GREEN = (0, 0, 255), (255, 0, 0), (0, 255, 0)


def case_ordering_table_frame(args, folder):
    run = Run([args.psxcore, "--bios", args.images["fixture_gpu_ot"], "--dump-display", "display.png",
               "--dump-vram", "vram.png", "--dump-ram", "ram.bin"], folder)
    expect(run.code == 0, "the ordering-table ROM ends normally", run)
    madr = run.word(0x100)
    expect(madr == 0xFFFFFF, f"channel 2 MADR ends at the list end (got 0x{madr:08X})", run)

    width, height, rows = read_png(os.path.join(folder, "display.png"))
    expect((width, height) == (320, 240), f"the display is 320 x 240 (got {width} x {height})")
    for (x, y), colour in {(5, 5): BLUE, (20, 20): RED, (10, 10): RED, (100, 10): BLUE,
                           (210, 60): GREEN, (259, 89): GREEN, (260, 90): BLUE,
                           (319, 239): BLUE}.items():
        expect(rows[y][x] == colour, f"display pixel ({x}, {y}) is {colour} (got {rows[y][x]})")

    width, height, rows = read_png(os.path.join(folder, "vram.png"))
    expect((width, height) == (1024, 512), f"the VRAM dump is 1024 x 512 (got {width} x {height})")
    expect(rows[20][20] == RED and rows[0][320] == (0, 0, 0), "VRAM holds the frame and only it")


def case_dump_failure(args, folder):
    # The dump of an unwritable path fails with exit 1 and a message.
    run = Run([args.psxcore, "--bios", args.images["fixture_gpu_ot"],
               "--dump-display", os.path.join(folder, "no-such-folder", "d.png")], folder)
    expect(run.code == 1 and "cannot write display dump" in run.err,
           "an unwritable display dump is reported", run)


GL_ENV = {"SDL_VIDEODRIVER": "offscreen", "LIBGL_ALWAYS_SOFTWARE": "1", "LP_NUM_THREADS": "2"}


def case_opengl_same_frame(args, folder):
    # The frame drawn by OpenGL at 1x matches the software rasteriser: beside it in dual raster
    # (no word differs), and read back from GL alone (the same 1 MiB of words).
    rom = args.images["fixture_gpu_ot"]
    run = Run([args.psxcore, "--bios", rom, "--renderer", "opengl", "--gl-dual", "--no-dither",
               "--gl-vram-diff"], folder, env=GL_ENV)
    expect(run.code == 0, "the dual-raster run ends normally", run)
    expect("vram_diff mismatches=0 box=1024,512,-1,-1" in run.out.splitlines(),
           "GL and the software copy agree on every word", run)
    words = {}
    for name, extra in (("gl", ["--renderer", "opengl", "--no-dither"]), ("sw", [])):
        path = os.path.join(folder, f"{name}.bin")
        run = Run([args.psxcore, "--bios", rom, "--dump-vram-words", path] + extra, folder, env=GL_ENV)
        expect(run.code == 0, f"the {name} run ends normally", run)
        with open(path, "rb") as f:
            words[name] = f.read()
    expect(len(words["gl"]) == 1024 * 512 * 2, "the word dump holds all of VRAM")
    expect(words["gl"] == words["sw"], "GL's VRAM read back equals the software run's")
    red = struct.unpack_from("<H", words["gl"], (20 * 1024 + 20) * 2)[0]
    expect(red == 0x001F, f"the frame is in the dump (0x{red:04X} at 20, 20)")


def case_opengl_unavailable(args, folder):
    # Without an OpenGL 3.3 context the run stops before the GPU starts, with exit code 1.
    env = dict(GL_ENV, MESA_GL_VERSION_OVERRIDE="3.1")
    run = Run([args.psxcore, "--bios", args.images["fixture_gpu_ot"], "--renderer", "opengl"],
              folder, env=env)
    expect(run.code == 1, "exit code 1", run)
    expect(any(l.startswith("fenwarp: GL context creation failed (") for l in run.out.splitlines()),
           "the context failure is reported", run)


CASES = {"ordering_table_frame": case_ordering_table_frame, "dump_failure": case_dump_failure,
         "opengl_same_frame": case_opengl_same_frame, "opengl_unavailable": case_opengl_unavailable}


if __name__ == "__main__":
    sys.exit(image_case_main(CASES))
