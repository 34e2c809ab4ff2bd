"""The bundled demo shows what the enhancements do, in the program's OpenGL window under Xvfb:

- widescreen: with the Widescreen feature at 16:9 and a game.toml without its widescreen table
  the picture keeps black bars and the log says so; with the bundled table the scene is drawn
  wider (the margins beside the 4:3 picture hold the demo's clear colour and the circling sprite
  crosses into them) and the HUD text moves to the left edge;
- language: PSX_LANG, or the language chosen in settings.toml, puts the demo's translated title
  on screen, and the translation reports its loaded table;
- texture_dump: "Dump textures" writes the demo's textures into the pack's dumps folder (the
  pack's config.yaml asks for the 15-bit ones too); the cube's, painted one colour and put into
  replacements under the same name, shows on the cube with replacements on.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "startup"))
sys.path.insert(0, os.path.join(HERE, "..", "ui"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))

import hd_textures_xvfb as hd  # noqa: E402
import ingame_menu_xvfb as xvfb  # noqa: E402

TITLE = "fw-showcase"
# The demo's clear colour (GP0 0x02302018 as 15-bit, widened to 8 bits per channel).
CLEAR = (24, 32, 48)
CLEAR_SLACK = 8
# Window columns the circling sprite reaches beyond the 4:3 picture's right edge (8 of 320).
SPRITE_BEYOND = 15
# The sprite turns once in 128 of the demo's frames and lies beyond the edge from about frame 19
# to 45 of a turn; a shot is taken early in that span, a few times.
SPRITE_TURN = 128
SPRITE_BEYOND_FRAMES = range(20, 27)
SPRITE_SHOTS = 4
SPRITE_WAIT = 10.0
# The demo's frame counter, the second word of its state block.
DEMO_FRAME = 0x800F0004
EXPECT = {"widescreen": "fenwarp: widescreen 16:9 (native-wide, present 1:1; engages at game "
                        "entry)"}






def window_id():
    return subprocess.run(["xdotool", "search", "--sync", "--name", TITLE], check=True,
                          capture_output=True, text=True, timeout=60).stdout.split()[0]




class Picture:
    """A screenshot of the game window as RGB rows."""

    def __init__(self, window, path):
        subprocess.run(["import", "-window", window, path], check=True, timeout=30)
        size = subprocess.run(["identify", "-format", "%w %h", path], check=True,
                              capture_output=True, text=True, timeout=30).stdout.split()
        self.w, self.h = int(size[0]), int(size[1])
        self.rgb = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True,
                                  capture_output=True, timeout=30).stdout
        self.path = path

    def at(self, x, y):
        i = 3 * (y * self.w + x)
        return tuple(self.rgb[i:i + 3])

    def count(self, box, test):
        x0, y0, x1, y1 = box
        return sum(1 for y in range(y0, y1) for x in range(x0, x1) if test(self.at(x, y)))


def is_clear(p):
    return all(abs(a - b) <= CLEAR_SLACK for a, b in zip(p, CLEAR))


def is_text(p):
    return min(p) > 200


def is_magenta(p):
    return p[1] < 40 and p[0] > 150 and p[2] > 150


def start(fw, cwd, env=None):
    run = xvfb.Program(fw, cwd, xvfb.free_port(), env or {}, TITLE)
    xvfb.expect(run.wait_for("LISTENING"), "the program starts:\n" + run.text()[-3000:])
    return run


def wait_frame(run, frame):
    def reached():
        now = hd.query(run.port, '{"cmd":"frame","id":3}')["frame"]
        return now if now >= frame else None
    xvfb.expect(hd.poll(reached) is not None,
                f"frame {frame} is reached:\n" + run.text()[-3000:])


def demo_frame(run):
    reply = hd.query(run.port, '{"cmd":"read_ram","id":5,"addr":"%08X","len":4}' % DEMO_FRAME)
    return int.from_bytes(bytes.fromhex(reply["hex"]), "little")


def shot(run, folder, name, frame=240):
    wait_frame(run, frame)
    return Picture(window_id(), os.path.join(folder, name))


def quit_program(run):
    hd.query(run.port, '{"cmd":"quit","id":2}')
    run.proc.wait(timeout=60)
    return run.text()


# Where the demo draws its title (guest/demo/demo_gpu.c), in its 240 display lines.
DISPLAY_LINES = 240
TITLE_ROW = 200
TITLE_LINES = 10


def ink_right(pic, box):
    """The rightmost column in `box` holding text pixels, or -1."""
    x0, y0, x1, y1 = box
    for x in range(x1 - 1, x0 - 1, -1):
        if any(is_text(pic.at(x, y)) for y in range(y0, y1)):
            return x
    return -1


def is_scene(p):
    """Neither the clear colour nor a bar's black: something the scene draws."""
    return not is_clear(p) and max(p) > 40


def margins(pic):
    """The columns beside where the 4:3 picture would lie in a wide window (a little inside)."""
    m = (pic.w - pic.h * 4 // 3) // 2 * 9 // 10
    return (0, 0, m, pic.h), (pic.w - m, 0, pic.w, pic.h)


def wide_run(fw, cwd, folder, name):
    run = start(fw, cwd)
    try:
        pic = shot(run, folder, name + ".png")
        window = window_id()

        def sprite_beyond(shot_number):
            # The sprite circling the picture passes the 4:3 edge once a turn: the shot is taken
            # as the demo's frame counter enters that part of the turn.
            end = time.time() + SPRITE_WAIT
            while demo_frame(run) % SPRITE_TURN not in SPRITE_BEYOND_FRAMES:
                if time.time() > end:
                    return None
                time.sleep(0.005)
            p = Picture(window, os.path.join(folder, f"{name}-sprite{shot_number}.png"))
            edge = p.w - (p.w - p.h * 4 // 3) // 2
            n = p.count((edge + 3, 0, edge + 3 + SPRITE_BEYOND, p.h), is_scene)
            return n if n > SPRITE_BEYOND * 4 else None
        sprite = next((n for n in (sprite_beyond(i) for i in range(SPRITE_SHOTS)) if n), None)
    finally:
        out = quit_program(run)
        run.stop()
    return pic, sprite, out


def case_widescreen(args, folder, fw, cwd, mods):
    run = start(fw, cwd)
    try:
        narrow = shot(run, folder, "narrow.png")
    finally:
        out = quit_program(run)
        run.stop()
    xvfb.expect("widescreen" not in out, "no widescreen line at 4:3:\n" + out[-3000:])
    package = "marrowline.enhancement.widescreen"
    hd.modctl(args.modctl, "enable", mods, package, "widescreen", "on")
    hd.modctl(args.modctl, "option", mods, package, "widescreen", "aspect", "16:9")
    # A game.toml without the widescreen table: the program says that it stays 4:3, and it does.
    config = os.path.join(os.path.dirname(fw), "game.toml")
    with open(config) as f:
        full = f.read()
    xvfb.expect("\n[widescreen]" in full, "the bundled game.toml has a widescreen table")
    with open(config, "w") as f:
        f.write(full[:full.index("\n[widescreen]")] + "\n")
    barred, sprite, out = wide_run(fw, cwd, folder, "barred")
    line = "fenwarp: widescreen 16:9 not engaged: the game's configuration gives the widescreen"
    xvfb.expect(line in out and EXPECT["widescreen"] not in out,
                "the line for a game without sites:\n" + out[-3000:])
    for box in margins(barred):
        xvfb.expect(barred.count(box, lambda p: max(p) > 8) == 0, f"a black bar in {box}")
    xvfb.expect(sprite is None, "nothing drawn beside the 4:3 picture without sites")
    with open(config, "w") as f:
        f.write(full)
    wide, sprite, out = wide_run(fw, cwd, folder, "wide")
    xvfb.expect(EXPECT["widescreen"] in out, "the widescreen line:\n" + out[-3000:])
    xvfb.expect(wide.w * 9 == wide.h * 16, f"a 16:9 window: {wide.w}x{wide.h}")
    # The columns beside the 4:3 picture hold the scene's clear colour, not black bars, and the
    # circling sprite crosses the picture's old right edge into them.
    for box in margins(wide):
        area = (box[2] - box[0]) * (box[3] - box[1])
        clear = wide.count(box, is_clear)
        xvfb.expect(clear > area // 2, f"the scene fills the margin {box}: {clear} of {area}")
    xvfb.expect(sprite is not None, "the circling sprite shows beyond the 4:3 edge")
    margin = margins(wide)[0][2]
    # The HUD text moved to the left edge: its title starts inside the left margin, where the
    # 4:3 picture had none (it started 8 of 320 columns in).
    rows = (0, wide.h // 10)
    text_left = wide.count((0, rows[0], margin, rows[1]), is_text)
    xvfb.expect(text_left > 0, "the HUD title lies in the left margin")
    narrow_edge = (narrow.w - narrow.h * 4 // 3) // 2
    first = next((x for x in range(narrow.w)
                  if any(is_text(narrow.at(x, y)) for y in range(0, narrow.h // 10))), -1)
    xvfb.expect(first - narrow_edge > 0, "the 4:3 title starts inside the picture")


def case_language(args, folder, fw, cwd, mods):
    title_box = None
    widths = {}
    for lang, env, settings in (("en", {}, None), ("fr", {"PSX_LANG": "fr"}, None),
                                ("de", {}, '[localization]\nlanguage = "de"\n')):
        if settings:
            with open(os.path.join(os.path.dirname(fw), "settings.toml"), "a") as f:
                f.write(settings)
        run = start(fw, cwd, env)
        try:
            pic = shot(run, folder, f"{lang}.png")
            stats = hd.query(run.port, '{"cmd":"xlate","id":4,"sub":"stats"}')["xlate"]
        finally:
            out = quit_program(run)
            run.stop()
        # The title's 8-line row, low on the left (the frame-rate readout has the top-left).
        title_box = (0, pic.h * TITLE_ROW // DISPLAY_LINES,
                     pic.w // 2, pic.h * (TITLE_ROW + TITLE_LINES) // DISPLAY_LINES)
        widths[lang] = ink_right(pic, title_box)
        xvfb.expect(stats["lang"] == lang, f"{lang}: the language in use: {stats}")
        loaded = f"entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace from 1 file(s)"
        xvfb.expect(loaded in out and f"(lang={lang} apply={'off' if lang == 'en' else 'on'})"
                    in out, f"{lang}: the table's line:\n" + out[-3000:])
        if lang != "en":
            xvfb.expect(stats["hits"] > 0, f"{lang}: texts were translated: {stats}")
    # "FENWARP DEMO" is 12 characters, "DEMO DE FENWARP" 15, "FENWARP VORFUEHRUNG" 19.
    xvfb.expect(widths["en"] > 0 and widths["en"] < widths["fr"] < widths["de"],
                f"the title's width follows the language: {widths}")




def picture(path, size, rgba):
    """An opaque one-colour PNG of `size` (width, height), written with ImageMagick."""
    colour = "#%02x%02x%02x" % tuple(rgba[:3])
    subprocess.run(["convert", "-size", "%dx%d" % size, "xc:" + colour, "PNG32:" + path],
                   check=True, timeout=30)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    return struct.unpack(">II", head[16:24])


def case_texture_dump(args, folder, fw, cwd, mods):
    package, feature = "psx.enhancement.hd-textures", "hd-textures"
    pack = os.path.join(folder, "pack")
    os.makedirs(pack)
    # The cube's texture is 15-bit direct colour, which a pack dumps only when it asks to.
    with open(os.path.join(pack, "config.yaml"), "w") as f:
        f.write("DumpC16Textures: true\n")
    hd.modctl(args.modctl, "enable", mods, package, feature, "on")
    hd.modctl(args.modctl, "option", mods, package, feature, "replacements", "false")
    hd.modctl(args.modctl, "option", mods, package, feature, "dump", "true")
    hd.modctl(args.modctl, "resource", mods, package, feature, "pack", pack)
    dumps = os.path.join(pack, "dumps")
    run = start(fw, cwd)
    try:
        def dumped():
            reply = hd.query(run.port, '{"cmd":"hd_textures","id":1}')
            return reply if reply.get("dumped_textures", 0) > 0 else None
        xvfb.expect(hd.poll(dumped) is not None, "textures are dumped:\n" + run.text()[-3000:])
        wait_frame(run, 240)
    finally:
        out = quit_program(run)
        run.stop()
    state = f"fenwarp: HD textures: {pack} (replacements off, dumping on)"
    xvfb.expect(state in out, "the session's line:\n" + out[-3000:])
    names = sorted(n for n in os.listdir(dumps) if n.endswith(".png")) if os.path.isdir(
        dumps) else []
    xvfb.expect(names, f"PNG files in {dumps}")
    # The font (4-bit, with a palette), the MDEC picture's 16x16 blocks and the cube's 64x64
    # upload of 15-bit colour, of which the cube samples 63x64 texels.
    xvfb.expect(any(n.startswith("texupload-P4-") for n in names), f"the font among {names}")
    cube = [n for n in names if n.startswith("texupload-C16-") and "-64x64-" in n]
    xvfb.expect(len(cube) == 1, f"one dump of the 64x64 upload among {names}")
    size = png_size(os.path.join(dumps, cube[0]))
    replacements = os.path.join(pack, "replacements")
    os.makedirs(replacements, exist_ok=True)
    picture(os.path.join(replacements, cube[0]), size, hd.MAGENTA)
    hd.modctl(args.modctl, "option", mods, package, feature, "replacements", "true")
    hd.modctl(args.modctl, "option", mods, package, feature, "dump", "false")
    run = start(fw, cwd)
    try:
        window = window_id()
        shots = iter(range(1_000_000))

        def shown():
            pic = Picture(window, os.path.join(folder, f"on{next(shots)}.png"))
            n = pic.count((0, 0, pic.w, pic.h), is_magenta)
            return n if n > pic.w * pic.h // 50 else None
        xvfb.expect(hd.poll(shown) is not None, "the cube shows the replacement's colour")
    finally:
        out = quit_program(run)
        run.stop()
    xvfb.expect(f"fenwarp: HD textures: {pack} (replacements on, dumping off)" in out,
                "the second session's line:\n" + out[-3000:])


CASES = {"widescreen": case_widescreen, "language": case_language,
         "texture_dump": case_texture_dump}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--modctl", required=True)
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    if "DISPLAY" not in os.environ:
        return xvfb.rerun_under_xvfb(__file__, sys.argv[1:])
    with xvfb.laid_out(args, "demo-showcase-") as (folder, root, cwd, fw):
        mods = os.path.join(root, "mods")
        shutil.copytree(os.path.join(args.build, "mods"), mods)
        CASES[args.case](args, folder, fw, cwd, mods)
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
