"""The launcher's settings panels, controller pages and text pages under Xvfb through
launcher-probe: the Settings view's two columns with the display, audio, system and hotkeys panels,
the Controller view's keyboard binding table and its capture, the dashboard's player tabs, and the
Help and Credits pages (also in Portuguese). Each case runs in a fresh temporary folder with a tall
launcher window, so that no page scrolls; the script re-runs itself under xvfb-run."""
import argparse
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import launcher_screens_xvfb as ls  # noqa: E402
import ui_shot  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from private_exe import private_executable  # noqa: E402

SCREEN = "-screen 0 2560x2000x24"
BOUNDS = "2560x2000"
HEIGHT = 1900
# A bound for a loaded machine: what a click or a key changes on the page.
SHORT_WAIT = 30
REST = ("5", "875")
CONTROL = (39, 36, 32)
ACCENT = (255, 194, 26)
# The keyboard map's key slots at a 1100-wide launcher.
KEY_SLOT = 90
WARN = (245, 178, 60)


def fill_width(shot, item, colour):
    """The width of the `colour` area at the item's padding point (None when it is another
    colour): a w-wide framed control leaves a (w - 2)-wide area of its colour."""
    found = shot.area(colour, seed=item.padding())
    return found[0][2] - found[0][0] + 1 if found else None


def holds(shot, item, colour):
    colour = tuple(colour)
    return any(shot.pixel(x, y) == colour for y in range(item.y0, item.y1)
               for x in range(item.x0, item.x1))


def right_click(p, item):
    ui_shot.click(p.wid, *item.centre(), button=3)


def folder(width):
    t = ls.fresh()
    with open(os.path.join(t, "launcher-window.ini"), "w") as f:
        f.write("# Launcher dimensions in logical UI units.\n"
                f"logical_width={width}\nlogical_height={HEIGHT}\n")
    return t


def probe(args, t, extra, seconds=20):
    p = ls.Probe(args, t, extra, env={"ZOV_FORCE_USABLE_BOUNDS": BOUNDS}, seconds=seconds)
    # Fitted panels take their height from earlier frames: the layout settles first.
    ls.expect(ui_shot.settled_layout(p.win, p.wid, ls.CLICK_WAIT), "the page settles", p.texts)
    return p


def click(p, label, window):
    """A player's click on the item once it is in its place."""
    return p.click(label, window)


def has_text(p, text, seconds=SHORT_WAIT):
    return ui_shot.wait_for(lambda: text in p.texts(), seconds)


def case_settings(args):
    t = folder(1100)
    p = probe(args, t, ["--view", "1", "--game", "bios_selectable=1", "--setting", "volume=95",
                        "--print-model", "settings.window_width", "--print-model",
                        "settings.volume"])
    dump = p.dump()
    left, right = dump.get("set_l"), dump.get("set_r")
    ls.expect(left and right and left[0][2] == 518 and right[0][2] == 518
              and left[0][1] == right[0][1], "two 518-wide columns side by side", str(dump.keys()))
    ls.expect("disp" in dump and "audio" in dump, "the display and audio children")
    text = p.texts()
    for want in ("Window size", "960 \u00d7 720", "Renderer", "Fullscreen", "VSync", "Volume",
                 "95%", "OpenBIOS", "HOTKEYS"):
        ls.expect(want in text, f"the text {want}", text)
    for unwanted in ("Window scale", "Sample rate", "Reset\n", "Pause\n"):
        ls.expect(unwanted not in text, f"no {unwanted!r}", text)
    minus, plus = p.item("-", "audio"), p.item("+", "audio")
    ls.expect(minus and plus and (minus.w, minus.h) == (32, 30) and plus.x0 - minus.x0 == 118,
              "the volume buttons")
    hotkeys = [i for i in p.dump()["hotkeys"][1] if i.w == 130]
    ls.expect(len(hotkeys) == 10 and len({i.x0 for i in hotkeys}) == 1,
              "ten hotkeys in one column", str(hotkeys))

    click(p, "960 \u00d7 720", "disp")
    ls.expect(has_text(p, "1280 \u00d7 960"), "the next window size", p.texts)
    click(p, "+", "audio")
    ls.expect(has_text(p, "100%"), "volume up", p.texts)
    click(p, "+", "audio")
    ls.expect("100%" in p.texts() and "105%" not in p.texts(), "clamped at 100")
    click(p, "-", "audio")
    ls.expect(has_text(p, "95%"), "volume down", p.texts)

    first = click(p, hotkeys[0].label, "hotkeys")
    ls.expect(ui_shot.wait_for(lambda: p.item("[ press... ]", "hotkeys"), SHORT_WAIT),
              "the hotkey capture", p.texts)
    ls.expect(fill_width(p.shot(), first, ACCENT) == 128, "the capture's accent button")
    ui_shot.key(p.wid, "F5")
    config = os.path.join(t, "config.ini")

    def keymap():
        with open(config) as f:
            return f.read() == "[KeyMap]\nFullscreen = F5\n"
    ls.expect(ui_shot.wait_for(keymap, SHORT_WAIT), "config.ini's KeyMap")
    # Fullscreen now shares F5 with Quick save: both are drawn in `warn`.
    labels = {i.y0: i.label for i in p.dump()["hotkeys"][1] if i.w == 130}

    def warned():
        shot = p.shot()
        return sorted(i.y0 for i in hotkeys if holds(shot, i, WARN))
    ls.expect(ui_shot.wait_for(lambda: len(warned()) == 2, SHORT_WAIT)
              and warned()[0] == hotkeys[0].y0, "warn in exactly two hotkeys",
              lambda: str([labels.get(y) for y in warned()]))
    subprocess.run(["xdotool", "mousemove", "--window", p.wid, str(first.centre()[0]),
                    str(first.centre()[1])], timeout=10)
    ls.expect(has_text(p, "Also assigned to Quick save"), "the shared key's tooltip", p.texts)
    out = p.finish()
    lines = out.splitlines()
    ls.expect("settings.window_width=1280" in lines and "settings.volume=95" in lines,
              "the model at the end", out)

    for width, columns in ((1400, 2), (1900, 3)):
        t2 = folder(width)
        p = probe(args, t2, ["--view", "1"], seconds=3)
        p.finish()
        keys = [i for i in ui_shot.read_dump(p.win)["hotkeys"][1] if i.w == 130]
        ls.expect(len({i.x0 for i in keys}) == columns, f"{columns} hotkey columns at {width}")
        shutil.rmtree(t2)

    with open(os.path.join(t, "x.bin"), "wb") as f:
        f.write(b"\0" * 16)
    p = probe(args, t, ["--view", "1", "--game", "bios_selectable=1", "--setting",
                        "bios_path=" + os.path.join(t, "x.bin"), "--print-model",
                        "settings.bios_path"])
    ls.expect(has_text(p, "x.bin"), "the chosen BIOS", p.texts)
    click(p, "Use OpenBIOS", "system")
    out = p.finish()
    ls.expect("settings.bios_path=" in out.splitlines(), "back to OpenBIOS", out)
    shutil.rmtree(t)


def case_controller(args):
    t = folder(1100)
    p = probe(args, t, ["--view", "2", "--setting", "input_source[0]=1"])
    ls.expect(has_text(p, "KEYBOARD BINDINGS - PLAYER 1"), "the keyboard map", p.texts)
    # At 1100 wide the slots give up width (112 down to 90) so the labels beside them stay whole.
    slots = [i for i in p.dump()["cfg_binds"][1] if i.w == KEY_SLOT]
    ls.expect(len(slots) == 48 and len({i.y0 for i in slots}) == 8, "48 slots in 8 rows",
              str(sorted({i.w for i in p.dump()["cfg_binds"][1]})))
    # Every slot is a framed button; the keys bound twice (the d-pad's and the left stick's Up,
    # Down, Left and Right) are drawn in `warn`, and only in the primary slots of the first
    # column.
    shot = p.shot()
    ls.expect(all(fill_width(shot, slot, CONTROL) == KEY_SLOT - 2 for slot in slots),
              "48 control areas inside their frames",
              str([fill_width(shot, s, CONTROL) for s in slots]))
    first_column = min(i.x0 for i in slots)

    def warned(shot):
        return {(i.x0, i.y0) for i in slots if holds(shot, i, WARN)}
    shared = {(i.x0, i.y0) for i in slots if i.x0 == first_column}
    ls.expect(warned(shot) == shared, "warn in the first column's primary slots only",
              str(warned(shot)))
    row_one = sorted((i for i in slots if i.y0 == min(j.y0 for j in slots)), key=lambda i: i.x0)
    cross = row_one[2]
    circle = next(i for i in slots if i.label == "S" and i.x0 == cross.x0)
    click(p, "X", "cfg_binds")
    ls.expect(has_text(p, "Map a key to Cross (Esc cancels, Backspace unbinds)"), "the capture",
              p.texts)
    ls.expect(ui_shot.wait_for(lambda: fill_width(p.shot(), cross, ACCENT) == KEY_SLOT - 2,
                               SHORT_WAIT), "the capture's accent slot")
    ui_shot.key(p.wid, "s")
    keybinds = os.path.join(t, "keybinds.ini")

    def cross_is(key):
        with open(keybinds) as f:
            return any(line == f"cross     = {key}" for line in f.read().splitlines())
    ls.expect(ui_shot.wait_for(lambda: cross_is("S"), SHORT_WAIT), "keybinds.ini's cross")
    both = shared | {(cross.x0, cross.y0), (circle.x0, circle.y0)}
    ls.expect(ui_shot.wait_for(lambda: warned(p.shot()) == both, SHORT_WAIT),
              "Cross and Circle share S", lambda: str(warned(p.shot())))
    subprocess.run(["xdotool", "mousemove", "--window", p.wid, *map(str, cross.centre())],
                   timeout=SHORT_WAIT)
    ls.expect(has_text(p, "Also bound to: Circle"), "the shared key's tooltip", p.texts)
    right_click(p, cross)
    ls.expect(ui_shot.wait_for(lambda: cross_is("None"), SHORT_WAIT), "Cross cleared")
    ls.expect(ui_shot.wait_for(lambda: warned(p.shot()) == shared, SHORT_WAIT),
              "back to the first column", lambda: str(warned(p.shot())))
    p.finish()

    p = probe(args, t, ["--view", "2", "--setting", "input_source[0]=1", "--vpad", "Test Pad",
                        "--vpad", "Test Pad"])
    click(p, "##csrc", "cfg_src")
    ls.expect(has_text(p, "Keyboard"), "the source list", p.texts)
    ui_shot.frames(p.wid)
    lines = p.texts().splitlines()
    ls.expect("None" in lines and lines.count("Test Pad") == 1, "one entry for one GUID",
              p.texts())
    p.finish()

    p = probe(args, t, ["--view", "0", "--game", "player_count=4", "--setting", "multitap=1"])
    tabs = [p.item(f"PLAYER {n}") for n in range(1, 5)]
    ls.expect(all(tab and (tab.w, tab.h) == (120, 30) for tab in tabs), "four 120x30 tabs")
    ls.expect(all(tabs[n + 1].x0 - tabs[n].x0 == 124 for n in range(3)), "124 apart")
    shot = p.shot()
    ls.expect(fill_width(shot, tabs[0], ACCENT) == 118
              and all(fill_width(shot, tab, CONTROL) == 118 for tab in tabs[1:]),
              "the selected tab in accent, the others in control")
    p.finish()
    p = probe(args, t, ["--view", "0", "--game", "player_count=1"], seconds=3)
    p.finish()
    ls.expect(ui_shot.find_item(ui_shot.read_dump(p.win), "PLAYER 1") is None, "no tab row")
    shutil.rmtree(t)


def case_pages(args):
    t = folder(1100)
    p = probe(args, t, ["--view", "11"], seconds=3)
    p.finish()
    dump = ui_shot.read_dump(p.win)
    body = dump["body"][0]
    boxes = [dump.get(name) for name in ("mr_help_about", "mr_help_start", "mr_help_trouble")]
    ls.expect(all(boxes) and boxes[0][0][1] < boxes[1][0][1] < boxes[2][0][1]
              and all(b[0][2] == body[2] for b in boxes), "three full-width boxes in order")
    text = p.texts()
    for want in ("ABOUT", "Marrowline Radavidevu", "v0.2.1", "GETTING STARTED",
                 "IF SOMETHING GOES WRONG", "an old marrowline is open"):
        ls.expect(want in text, f"the text {want}", text)
    p = probe(args, t, ["--view", "11", "--language", "pt"], seconds=3)
    p.finish()
    text = p.texts()
    for want in ("SOBRE", "COMO COME\u00c7AR", "SE ALGO DER ERRADO", "Marrowline Radavidevu",
                 "v0.2.1"):
        ls.expect(want in text, f"the Portuguese text {want}", text)
    ls.expect("ABOUT" not in text, "no English heading", text)
    p = probe(args, t, ["--view", "6"], seconds=3)
    p.finish()
    ls.expect("Credits have not been supplied for this title." in p.texts(), "no credits")
    shutil.rmtree(t)


CASES = {"settings": case_settings, "controller": case_controller, "pages": case_pages}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    if args.probe:
        args.probe = private_executable(args.probe)
    ui_shot.run_case(CASES, args, SCREEN, "LPANELS_INNER")


if __name__ == "__main__":
    main()
