"""A hash-named texture pack chosen for the hd-textures mod replaces the demo's texture in the
program's window under Xvfb with the OpenGL renderer: the session reports applied draws and GL
uploads, the window shows the replacement's magenta, and the same run with the feature off never
shows it."""
import argparse
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "startup"))
sys.path.insert(0, os.path.join(HERE, "..", "ui"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))

import dbg  # noqa: E402
import ingame_menu_xvfb as xvfb  # noqa: E402
import startup_cases  # noqa: E402

TITLE = "fw-hd"
PACKAGE = "psx.enhancement.hd-textures"
FEATURE = "hd-textures"
SIDE = 128
MAGENTA = (255, 0, 255, 255)
# A replacement pixel: no green, strong red and blue (the demo's own colours never give one).
MIN_RED_BLUE = 100
MIN_PIXELS = 1000
POLL = 1.0
WAIT = 60.0


def png(path, side, rgba):
    """An opaque one-colour PNG of side x side."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    row = b"\x00" + bytes(rgba) * side
    header = struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(row * side)) + chunk(b"IEND", b""))


def texture_key(probe, texture_bin):
    """The word CRC of the demo's texture upload, as the pack names it."""
    data = open(texture_bin, "rb").read()
    words = [format(struct.unpack_from("<H", data, i)[0], "X") for i in range(0, len(data), 2)]
    out = subprocess.run([probe, "crc"] + words, check=True, capture_output=True, text=True,
                         timeout=30).stdout.strip()
    xvfb.expect(len(out) == 8, "the probe's CRC: " + out)
    return out


def modctl(tool, *args):
    subprocess.run([tool] + list(args), check=True, capture_output=True, text=True, timeout=30)


def query(port, line):
    return json.loads(dbg.request(line, port, timeout=30))


def poll(ask):
    """Asks once a second until the answer is not None or 60 s passed."""
    end = time.time() + WAIT
    while True:
        answer = ask()
        if answer is not None or time.time() > end:
            return answer
        time.sleep(POLL)


def magenta_pixels(window, folder, name):
    shot = os.path.join(folder, name)
    subprocess.run(["import", "-window", window, shot], check=True, timeout=30)
    rgb = subprocess.run(["convert", shot, "-depth", "8", "rgb:-"], check=True,
                         capture_output=True, timeout=30).stdout
    return sum(1 for i in range(0, len(rgb) - 2, 3)
               if rgb[i + 1] == 0 and rgb[i] > MIN_RED_BLUE and rgb[i + 2] > MIN_RED_BLUE)


def window_id():
    return subprocess.run(["xdotool", "search", "--sync", "--name", TITLE], check=True,
                          capture_output=True, text=True, timeout=60).stdout.split()[0]


def run_with_pack(fw, cwd, folder, pack):
    run = xvfb.Program(fw, cwd, xvfb.free_port(), {}, TITLE)
    try:
        xvfb.expect(run.wait_for("LISTENING"), "the program starts:\n" + run.text()[-3000:])
        port = run.port

        def applied():
            reply = query(port, '{"cmd":"hd_textures","id":1}')
            return reply if reply.get("applied_draws", 0) > 0 else None
        xvfb.expect(poll(applied) is not None,
                    "replacements are applied:\n" + run.text()[-3000:])
        window = window_id()
        shots = iter(range(1_000_000))

        def shown():
            count = magenta_pixels(window, folder, f"on{next(shots)}.png")
            if count <= MIN_PIXELS:
                return None
            return query(port, '{"cmd":"frame","id":3}')["frame"]
        frame = poll(shown)
        xvfb.expect(frame is not None, "the window shows the replacement")
        reply = query(port, '{"cmd":"hd_textures","id":1}')
        want = {"root": pack, "active": True, "replacements": True, "format": 1,
                "backend": "opengl", "replacement_count": 1}
        xvfb.expect(all(reply.get(k) == v for k, v in want.items()), f"the report: {reply}")
        for key in ("matched_draws", "ready_draws", "applied_draws", "gl_uploads"):
            xvfb.expect(reply.get(key, 0) > 0, f"{key} above 0: {reply}")
        query(port, '{"cmd":"quit","id":2}')
        run.proc.wait(timeout=60)
        out = run.text()
        summary = f"fenwarp: texture pack '{pack}': 1 replacements, 0 ambiguous, 0 ignored"
        state = f"fenwarp: HD textures: {pack} (replacements on, dumping off)"
        xvfb.expect(summary in out and state in out and out.index(summary) < out.index(state),
                    "the pack's lines:\n" + out[-3000:])
        return frame
    finally:
        run.stop()


def run_without(fw, cwd, folder, frame):
    run = xvfb.Program(fw, cwd, xvfb.free_port(), {}, TITLE)
    try:
        xvfb.expect(run.wait_for("LISTENING"), "the program starts:\n" + run.text()[-3000:])

        def reached():
            now = query(run.port, '{"cmd":"frame","id":3}')["frame"]
            return now if now >= frame else None
        xvfb.expect(poll(reached) is not None, f"frame {frame} is reached")
        count = magenta_pixels(window_id(), folder, "off.png")
        xvfb.expect(count == 0, f"no replacement pixel with the feature off ({count})")
    finally:
        run.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--modctl", required=True)
    parser.add_argument("--hdtex-probe", required=True)
    args = parser.parse_args()
    if "DISPLAY" not in os.environ:
        return xvfb.rerun_under_xvfb(__file__, sys.argv[1:])
    with tempfile.TemporaryDirectory(prefix="hd-textures-") as folder:
        root, cwd = os.path.join(folder, "root"), os.path.join(folder, "cwd")
        pack = os.path.join(folder, "pack")
        os.makedirs(cwd)
        os.makedirs(pack)
        key = texture_key(args.hdtex_probe, os.path.join(args.build, "demo", "disc",
                                                         "TEXTURE.BIN"))
        png(os.path.join(pack, f"{key}-00000000.png"), SIDE, MAGENTA)
        fw = startup_cases.layout(argparse.Namespace(program=args.program, build=args.build),
                                  root)
        mods = os.path.join(root, "mods")
        shutil.copytree(os.path.join(args.build, "mods"), mods)
        modctl(args.modctl, "enable", mods, PACKAGE, FEATURE, "on")
        modctl(args.modctl, "option", mods, PACKAGE, FEATURE, "replacements", "true")
        modctl(args.modctl, "resource", mods, PACKAGE, FEATURE, "pack", pack)
        frame = run_with_pack(fw, cwd, folder, pack)
        modctl(args.modctl, "enable", mods, PACKAGE, FEATURE, "off")
        run_without(fw, cwd, folder, frame)
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
