"""The launcher's game and save panels and its setup wizard under Xvfb through launcher-probe: the
cover placeholder and gallery, choosing the disc with a fake zenity, the launcher's own file browser
when no zenity is on PATH, the memory-card tiles, and the wizard with its progress dialog. Each case runs in a fresh temporary folder; the script re-runs itself under xvfb-run."""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import launcher_screens_xvfb as ls  # noqa: E402
import ui_shot  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from private_exe import private_executable  # noqa: E402

expect = ls.expect
PANEL = (31, 29, 26)
ACCENT_DEEP = (205, 147, 12)
PANEL_RAISED = (46, 42, 36)
RED = (241, 82, 82)
ACCENT = (255, 194, 26)
CONTROL = ls.CONTROL
FRONT = (255, 0, 0)
BACK = (0, 0, 255)
PANEL_RESERVE = 420  # twice the window padding and the room kept below the cover
ARROW = 34
# Frames the program's launcher presents after PLAY in which a launch would have closed it.
LAUNCH_FRAMES = 30


def write_png(path, colour, size=64):
    """A solid RGB picture."""
    row = b"\x00" + bytes(colour) * size
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)
    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(row * size)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(data)


def touch(path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write('FILE "x.bin" BINARY\n')


def fake_zenity(folder, answer, status=0):
    """A zenity first on PATH that records its arguments in zargs and prints `answer`."""
    bindir = os.path.join(folder, "fakebin")
    os.makedirs(bindir, exist_ok=True)
    path = os.path.join(bindir, "zenity")
    with open(path, "w") as f:
        f.write("#!/bin/sh\n"
                f'printf "%s\\n" "$@" > "{folder}/zargs"\n'
                f'printf "%s\\n" "{answer}"\n'
                f"exit {status}\n")
    os.chmod(path, 0o755)
    return {"PATH": bindir + os.pathsep + os.environ.get("PATH", "")}


def zargs(folder):
    path = os.path.join(folder, "zargs")
    return open(path).read().splitlines() if os.path.exists(path) else []


def base(folder, disc="good.cue"):
    return ["--disc", os.path.join(folder, disc), "--verdict-by-name"]


class Geometry:
    """The game panel's rectangle and the cover's centre C."""

    def __init__(self, p):
        dump = p.dump()
        (self.x0, self.y0, self.w, self.h) = dump["game"][0]
        body_h = dump["body"][0][3]
        self.cover_h = body_h - PANEL_RESERVE
        self.c = (self.x0 + self.w / 2, self.y0 + 24 + self.cover_h / 2)


def settle(p):
    """Waits until every window of the page holds its place (a child learns its content's height
    in its first frames, clipped until then)."""
    expect(ui_shot.settled_layout(p.win, p.wid, ls.CLICK_WAIT), "the page settles", p.texts)


def settled(p):
    """Waits until the panel has been drawn at its full height."""
    expect(ui_shot.wait_for(lambda: p.item("Browse For Disc", "game") or
                            "This disc was chosen" in p.texts(), ls.CLICK_WAIT), "the panel drawn",
           p.texts)
    settle(p)
    return p


def press(p, label, window=None, box=False):
    """A player's click on the item once it is in its place."""
    return p.click(label, window, box)


def red_pixels(shot, g):
    return sum(1 for y in range(g.y0, g.y0 + g.h) for x in range(g.x0, g.x0 + g.w)
               if ui_shot.near(shot.pixel(x, y), RED, 20))


def case_cover(args):
    t = ls.fresh()
    touch(os.path.join(t, "good.cue"))
    env = fake_zenity(t, "", 1)
    p = settled(ls.Probe(args, t, base(t), env=env, seconds=8))
    dump = p.dump()
    for name in ("dash_l", "game"):
        expect(dump.get(name) and dump[name][0][:3] == (24, 121, 400), f"{name} place", str(dump))
    expect(dump["body"][0] == (24, 121, 1052, 643), "the body's rectangle", str(dump["body"]))
    expect("No readable cover images in this folder." in p.texts(), "the no-cover line", p.texts)
    g = Geometry(p)
    shot = p.shot()
    cx, cy = g.c
    for point, colour, what in (((cx, cy), PANEL, "label area"),
                                ((cx, cy - 0.14 * g.cover_h), ACCENT_DEEP, "body"),
                                ((cx - 0.32 * g.cover_h, cy), PANEL_RAISED, "placeholder")):
        got = shot.pixel(*point)
        expect(ui_shot.near(got, colour, 2), f"the placeholder's {what} at {point}: {got}")
    p.finish()

    art = os.path.join(t, "art", "SLUS-00001")
    os.makedirs(art)
    write_png(os.path.join(art, "back.png"), BACK)
    write_png(os.path.join(art, "front.png"), FRONT)
    with open(os.path.join(art, "notes.txt"), "w") as f:
        f.write("not a cover")
    covers = base(t) + ["--game", "artwork_dir=" + os.path.join(t, "art")]
    p = settled(ls.Probe(args, t, covers, env=env))
    g = Geometry(p)
    expect(p.shot().pixel(*g.c) == FRONT, "the front cover first", p.texts)
    expect("1 / 2" in p.texts(), "the counter", p.texts)
    for arrow in ("##cover_previous", "##cover_next"):
        item = p.item(arrow, "game")
        expect(item and (item.w, item.h) == (ARROW, ARROW) and
               abs(item.y0 - (g.y0 + 24 + g.cover_h / 2)) <= 1, f"{arrow}'s place",
               str(item and (item.x0, item.y0, item.w, item.h)))
    press(p, "##cover_next", "game")
    expect(ui_shot.wait_for(lambda: p.shot().pixel(*g.c) == BACK and "2 / 2" in p.texts(), 5),
           "next shows the back cover", p.texts)
    press(p, "##cover_previous", "game")
    expect(ui_shot.wait_for(lambda: p.shot().pixel(*g.c) == FRONT and "1 / 2" in p.texts(), 5),
           "previous shows the front cover again", p.texts)
    # A click on the cover opens the gallery: 80% by 85% of the window, the same cover inside.
    press(p, "##enlarge_cover", "game")
    expect(ui_shot.wait_for(lambda: p.dump().get("Cover gallery"), 5), "the gallery opens", p.texts)
    (mx, my, mw, mh) = p.dump()["Cover gallery"][0]
    expect((mw, mh) == (880, 748), "the gallery's size", str((mw, mh)))
    large = p.item("##large_cover", "Cover gallery")
    expect(large is not None and p.shot().pixel(*large.centre()) == FRONT, "the large cover",
           p.texts)
    press(p, "Close", "Cover gallery")
    expect(ui_shot.wait_for(lambda: "Cover gallery" not in p.dump(), 5), "Close ends the gallery",
           p.texts)
    p.proc.kill()
    p.finish()

    os.remove(os.path.join(art, "back.png"))
    p = settled(ls.Probe(args, t, covers, env=env, seconds=4))
    expect(p.shot().pixel(*Geometry(p).c) == FRONT, "the one cover")
    expect(p.item("##cover_next") is None and p.item("##cover_previous") is None, "no arrows")
    expect("1 / 1" not in p.texts(), "no counter", p.texts)
    p.finish()
    shutil.rmtree(t)


def case_dialog(args):
    t = ls.fresh()
    for name in ("good.cue", "bad.cue", "good2.cue"):
        touch(os.path.join(t, name))
    printing = ["--print-model", "rom_path", "--print-model", "disc_verdict"]
    p = settled(ls.Probe(args, t, base(t) + printing,
                         env=fake_zenity(t, os.path.join(t, "bad.cue")), seconds=6))
    items = p.dump()["game"][1]
    expect(items and items[-1].label == "Browse For Disc" and items[-1].h == 34,
           "Browse For Disc last", str([i.label for i in items]))
    g = Geometry(p)
    expect("Disc verification failed" not in p.texts() and red_pixels(p.shot(), g) < 20,
           "no failure before the pick")
    press(p, "Browse For Disc", "game")
    expect(ui_shot.wait_for(lambda: "Disc verification failed" in p.texts(), 5),
           "the failed verdict after the pick", p.texts)
    expect(red_pixels(p.shot(), g) >= 20, "the failed verdict in red")
    out = p.finish()
    args_seen = zargs(t)
    expect("--file-selection" in args_seen and "--title=Select Disc" in args_seen,
           f"zenity's arguments {args_seen}")
    expect(f"rom_path={t}/bad.cue\n" in out and "disc_verdict=3\n" in out, "the bad disc", out)

    p = settled(ls.Probe(args, t, base(t) + printing, env=fake_zenity(t, "", 1), seconds=4))
    press(p, "Browse For Disc", "game")
    out = p.finish()
    expect(f"rom_path={t}/good.cue\n" in out and "disc_verdict=1\n" in out, "a cancel", out)

    p = settled(ls.Probe(args, t, base(t), env=fake_zenity(t, os.path.join(t, "good2.cue"))))
    press(p, "Browse For Disc", "game")
    expect(ui_shot.wait_for(lambda: "good2.cue" in p.texts(), 5), "the new file", p.texts)
    press(p, "PLAY")
    expect(p.waits_for(f"result=0 out={t}/good2.cue", 5), "PLAY takes the new disc", p.finish)
    p.finish()
    shutil.rmtree(t)


def case_browser(args):
    t = ls.fresh()
    games = os.path.join(t, "games")
    os.makedirs(os.path.join(games, "sub"))
    for name in ("GAME.CUE", "track 1.BIN", "readme.txt"):
        touch(os.path.join(games, name))
    os.makedirs(os.path.join(t, "nobin"))
    no_zenity = {"PATH": os.path.join(t, "nobin")}
    extra = ["--disc", os.path.join(games, "GAME.CUE"), "--verdict-by-name",
             "--print-model", "rom_path"]
    modal = "##builtin_picker_modal"
    entries = "##builtin_picker_entries"

    p = settled(ls.Probe(args, t, extra, env=fake_zenity(t, "", 1), seconds=4))
    expect("No desktop file picker" not in p.texts() and
           p.item("Browse For Disc (built-in)") is None, "no built-in offer with zenity")
    p.finish()

    def open_browser(label):
        p = settled(ls.Probe(args, t, extra, env=no_zenity))
        expect("No desktop file picker (zenity/kdialog) found." in p.texts(), "the no-picker line",
               p.texts)
        items = p.dump()["game"][1]
        expect([(i.label, i.h) for i in items[-2:]] ==
               [("Browse For Disc", 34), ("Browse For Disc (built-in)", 28)], "the two buttons",
               str([(i.label, i.h) for i in items]))
        press(p, label, "game")
        rows = ["[Folder] sub", "GAME.CUE", "track 1.BIN"]

        def listed():
            dump = p.dump()
            return (modal in dump and entries in dump and
                    [i.label for i in dump[entries][1]] == rows)
        expect(ui_shot.wait_for(listed, ls.CLICK_WAIT), "the browser opens with its rows",
               lambda: str(p.dump().get(entries)))
        settle(p)
        return p

    p = open_browser("Browse For Disc (built-in)")
    dump = p.dump()
    rect = dump[modal][0]
    expect(rect[0] == 190 and rect[2] == 720, f"the browser's place {rect}")
    expect(dump[entries][0][2:] == (672, 300), f"the list's size {dump[entries][0]}")
    press(p, "track 1.BIN", entries)
    press(p, "Use selected file", modal)
    expect(ui_shot.wait_for(lambda: modal not in p.dump(), 5), "the browser closes")
    out = p.finish()
    expect(f"rom_path={games}/track 1.BIN\n" in out, "the chosen file", out)

    p = open_browser("Browse For Disc (built-in)")
    height = p.dump()[modal][0][3]
    press(p, "[Folder] sub", entries)
    settle(p)
    press(p, "Use selected file", modal)
    expect(ui_shot.wait_for(lambda: p.dump()[modal][0][3] == height + 26, 5),
           "the browser grows by the message line", lambda: str(p.dump()[modal][0]))
    expect(any(line.startswith("Select an existing file") for line in p.texts().splitlines()),
           "the message", p.texts)
    press(p, "Cancel", modal)
    expect(ui_shot.wait_for(lambda: modal not in p.dump(), 5), "Cancel closes the browser")
    out = p.finish()
    expect(f"rom_path={games}/GAME.CUE\n" in out, "the disc stays", out)

    p = open_browser("Browse For Disc")
    p.proc.kill()
    p.finish()
    shutil.rmtree(t)


def case_save(args):
    t = ls.fresh()
    touch(os.path.join(t, "good.cue"))
    cards = os.path.join(t, "cards")
    os.makedirs(cards)
    touch(os.path.join(cards, "b.mcd"))
    printing = ["--print-model", "settings.memcard_path[0]", "--print-model",
                "settings.memcard_path[1]", "--print-model", "settings.memcard_enabled[0]"]
    new_card = os.path.join(cards, "new.mcd")
    p = settled(ls.Probe(args, t, base(t) + printing, env=fake_zenity(t, new_card), seconds=6))
    dump = p.dump()
    for name, x in (("mcp0", 440), ("mcp1", 748)):
        expect(dump.get(name) and dump[name][0][0] == x and dump[name][0][2] == 300,
               f"{name}'s place", str(dump.get(name)))
    x0, y0 = dump["mcp0"][0][:2]
    shot = p.shot()
    # The preview mask 37: blocks 0, 2 and 5 used, block 1 free.
    for dx, colour in ((31, ACCENT), (65, ACCENT), (116, ACCENT), (48, CONTROL)):
        got = shot.pixel(x0 + dx, y0 + 152)
        expect(got == colour, f"block at +{dx}: {got}")
    press(p, "New", "mcp0")
    expect(ui_shot.wait_for(lambda: p.shot().pixel(x0 + 31, y0 + 152) == CONTROL, 5),
           "a new card counts no block")
    out = p.finish()
    expect(f"settings.memcard_path[0]={new_card}\n" in out, "the new card in slot 1", out)
    seen = zargs(t)
    expect("--save" in seen and "--title=Create new memory card" in seen, f"zenity got {seen}")
    with open(new_card, "rb") as f:
        data = f.read()
    expect(len(data) == 131072 and data[:2] == b"MC", f"the new card ({len(data)} bytes)")

    p = settled(ls.Probe(args, t, base(t) + printing,
                         env=fake_zenity(t, os.path.join(cards, "b.mcd")), seconds=5))
    press(p, "Browse", "mcp1")
    settle(p)
    press(p, "Enabled", "mcp0", box=True)
    out = p.finish()
    expect("--title=Select memory card image" in zargs(t), f"zenity got {zargs(t)}")
    expect(f"settings.memcard_path[1]={cards}/b.mcd\n" in out and
           "settings.memcard_enabled[0]=0\n" in out, "the chosen card and the switch", out)
    shutil.rmtree(t)


def case_setup(args):
    t = ls.fresh()
    for name in ("good.cue", "bad.cue", "src.cue", "prepared.good.cue"):
        touch(os.path.join(t, name))
    # Finishing the setup writes sidecars beside the program and in the working folder.
    os.makedirs(os.path.join(t, "bin"))
    os.makedirs(os.path.join(t, "w"))
    probe = os.path.join(t, "bin", "launcher-probe")
    shutil.copy2(args.probe, probe)
    copy = argparse.Namespace(probe=probe)
    wizard = "First-run setup"
    setup = ["--game", "setup_offered=1", "--game", "setup_required=1", "--print-model",
             "setup_open"]

    def run(extra, answer=""):
        # The probe runs from <T>/w (its folder for dumps and settings too).
        p = ls.Probe(copy, os.path.join(t, "w"), extra + setup,
                     env=fake_zenity(t, answer, 0 if answer else 1), seconds=8)
        expect(ui_shot.wait_for(lambda: wizard in p.dump(), 10), "the wizard", p.texts)
        return p

    p = run(base(t))
    rect = p.dump()[wizard][0]
    expect(rect[0] == 230 and rect[2] == 640, f"the wizard's place {rect}")
    items = p.dump()[wizard][1]
    last = [(i.label, i.w, i.y0) for i in items[-2:]]
    expect([x[:2] for x in last] == [("Continue to launcher", 220), ("Quit", 100)] and
           last[0][2] == last[1][2], f"the last row {last}")
    press(p, "Continue to launcher", wizard)
    expect(ui_shot.wait_for(lambda: wizard not in p.dump(), 5), "the wizard closes")
    out = p.finish()
    expect("setup_open=0\n" in out, "setup finished", out)

    p = run(base(t, "bad.cue"))
    press(p, "Continue to launcher", wizard)
    settle(p)
    expect(wizard in p.dump(), "a failed disc cannot finish")
    press(p, "Quit", wizard)
    expect(p.waits_for("result=1", 5), "Quit closes the launcher", p.finish)
    p.finish()

    p = run(base(t) + ["--game", "setup_generates=1", "--fake",
                       "disc_prepare=ok:" + os.path.join(t, "prepared.good.cue"),
                       "--fake-delay", "3000", "--print-model", "rom_path"],
            os.path.join(t, "src.cue"))
    prepare = p.item("Prepare disc…", wizard)
    expect(p.item("Continue to launcher") is None and prepare and prepare.w == 240,
           "no finish button, a prepare button", str(p.dump().get(wizard)))
    press(p, "Prepare disc…", wizard)
    progress = "Setup progress"
    expect(ui_shot.wait_for(lambda: progress in p.dump() and wizard not in p.dump(), 2),
           "the progress dialog replaces the wizard", lambda: str(list(p.dump())))
    rect = p.dump()[progress][0]
    expect(rect[0] == 310 and rect[2] == 480, f"the progress dialog's place {rect}")
    expect("--title=Select disc (.cue/.bin/.car)" in zargs(t), f"zenity got {zargs(t)}")
    # The disc preparation's own report reaches the dialog (the probe's fake says it is a
    # quarter done), so the bar follows the preparation instead of the spinner.
    expect(ui_shot.wait_for(lambda: "disc_prepare working" in p.texts(), 2),
           "the preparation's status", p.texts)
    expect(ui_shot.wait_for(lambda: progress not in p.dump() and wizard not in p.dump(), 6),
           "both windows gone after the job", lambda: str(list(p.dump())))
    out = p.finish()
    expect("setup_open=0\n" in out and
           f"rom_path={t}/prepared.good.cue\n" in out, "the prepared disc", out)
    shutil.rmtree(t)


GOOD = (70, 227, 155)
# The dashboard's left column in a 1100 x 880 launcher: x and width of dash_l, y and height of body.
LEFT_COLUMN = (24, 121, 424, 764)


def column_counts(shot):
    x0, y0, x1, y1 = LEFT_COLUMN
    good = red = 0
    for y in range(y0, y1):
        for x in range(x0, x1):
            pixel = shot.pixel(x, y)
            good += ui_shot.near(pixel, GOOD, 20)
            red += ui_shot.near(pixel, RED, 20)
    return good, red


def case_program(args):
    sys.path.insert(0, os.path.join(HERE, "..", "startup"))
    import startup_cases  # the program's folder as start-up lays it out
    root = tempfile.mkdtemp(prefix="lgame-fw-")
    cwd = os.path.join(root, "fw")
    fw = startup_cases.layout(args, cwd)

    def launcher(shown):
        """The program's launcher once its column shows what `shown` accepts (the disc's check
        may end a few frames after the window shows); its process, window and column counts."""
        proc = subprocess.Popen([fw], cwd=cwd, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env=ls.program_env())
        wid = ui_shot.window_id(ls.TITLE)
        expect(wid is not None, "the program opens its launcher")
        ui_shot.focus(wid)
        counts = ui_shot.wait_for(lambda: (lambda c: c if shown(*c) else None)(
            column_counts(ui_shot.capture(wid))), ls.CLICK_WAIT)
        return proc, wid, counts or column_counts(ui_shot.capture(wid))

    proc, wid, (good, red) = launcher(lambda good, red: good >= 20 and red == 0)
    proc.kill()
    proc.wait()
    expect(good >= 20 and red == 0, f"the demo disc verified ({good} good, {red} red)")

    toml = os.path.join(cwd, "game.toml")
    text = open(toml).read()
    with open(toml, "w") as f:
        f.write(text.replace('disc = "demo/demo.cue"\n', 'disc = "demo/demo.cue"\n'
                             'required_disc_sha256 = ["' + "0" * 64 + '"]\n'))
    proc, wid, (good, red) = launcher(lambda good, red: red >= 20)
    expect(red >= 20, f"the demo disc failed ({red} red)")
    ui_shot.click(wid, 866 + 105, 796 + 23, rest=None)  # PLAY's centre, as in the probe
    ui_shot.frames(wid, LAUNCH_FRAMES)
    still = proc.poll() is None and ui_shot.window_id(ls.TITLE, 2)
    proc.kill()
    proc.wait()
    expect(still, "a failed disc keeps the launcher open")
    shutil.rmtree(root)


CASES = {"setup": case_setup, "program": case_program, "cover": case_cover, "dialog": case_dialog, "browser": case_browser, "save": case_save}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--program")
    parser.add_argument("--build")
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    if args.probe:
        args.probe = private_executable(args.probe)
    ui_shot.run_case(CASES, args, ls.SCREEN, "LSCREENS_INNER")


if __name__ == "__main__":
    main()
