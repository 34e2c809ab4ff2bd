"""The game's in-game menu driven the way a player drives it, in the program under Xvfb with the
OpenGL renderer, in its compact two-column layout in the 1280x960 window:
- mouse: the pointer over a section shows that section, a click on Resume closes the menu, a
  click on a section and two clicks on "Quit game" end the program through the menu."""
import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "startup"))

import ingame_menu_xvfb as menu  # noqa: E402
import startup_cases  # noqa: E402

TITLE = "fw-menu-input"
WINDOW = (1280, 960)
SELECTED = (56, 51, 43)  # the game theme's selected row
# Section rows in the left column: 44 high, 8 apart, the first from y 213.
SECTION_X, SECTION_TOP, SECTION_PITCH = 366, 213, 52
# Setting rows in the right column, from y 242: 52 apart without a help line, 60 with one.
ROW_X, ROW_TOP = 700, 242
ROW_PITCH, ROW_PITCH_HELP = 52, 60
# Below a row's text, inside its highlight.
BELOW_TEXT = 40
RESUME = (960, 776)
# Empty space in the right column, where the pointer covers no widget.
AWAY = (700, 650)
SYSTEM, QUIT_ROW = 2, 3


def shot(window, folder, name):
    path = os.path.join(folder, name)
    subprocess.run(["import", "-window", window, path], check=True, timeout=30)
    return path


def colour(path, x, y):
    rgb = subprocess.run(["convert", path, "-crop", f"1x1+{x}+{y}", "-depth", "8", "rgb:-"],
                         check=True, capture_output=True, timeout=30).stdout
    return tuple(rgb[:3])


def section_y(i):
    return SECTION_TOP + SECTION_PITCH * i


def highlighted_sections(path, count):
    """The indices of the section rows drawn in the selected colour."""
    return [i for i in range(count)
            if menu.near(colour(path, SECTION_X, section_y(i) + BELOW_TEXT), SELECTED)]


def mouse(window, x, y, click=0):
    subprocess.run(["xdotool", "mousemove", "--window", window, str(x), str(y)], check=True,
                   timeout=10)
    menu.x_acks.presented(window, menu.SHOWN_FRAMES)
    for _ in range(click):
        subprocess.run(["xdotool", "click", "1"], check=True, timeout=10)
        menu.x_acks.presented(window, menu.SHOWN_FRAMES)


def start(fw, cwd, title=TITLE):
    run = menu.Program(fw, cwd, menu.free_port(), {}, title)
    menu.expect(run.wait_for("LISTENING") and run.wait_for(menu.READY),
                "the menu is ready:\n" + run.text()[-3000:])
    window, width, height = menu.find_window(title)
    menu.expect((width, height) == WINDOW, f"the window is {WINDOW}: {width}x{height}")
    menu.x_acks.presented(window, menu.READY_FRAMES)
    return run, window


def case_mouse(fw, cwd, folder):
    run, window = start(fw, cwd)
    try:
        menu.key("F10")
        menu.expect(run.wait_menu({"open": 1})["open"] == 1, "F10 opens the menu")
        mouse(window, *RESUME, click=1)
        state = run.wait_menu({"open": 0, "paused": 0})
        menu.expect(state["open"] == 0 and state["paused"] == 0,
                    f"a click on Resume closes the menu and resumes: {state}")
        menu.key("F10")
        # The pointer over Audio shows Audio, which stays shown when the pointer moves on.
        mouse(window, SECTION_X, section_y(1) + SECTION_PITCH // 2)
        mouse(window, *AWAY)
        lit = highlighted_sections(shot(window, folder, "hover.png"), SYSTEM + 2)
        menu.expect(lit == [1], f"the pointer over Audio shows Audio: {lit}")
        mouse(window, SECTION_X, section_y(SYSTEM) + SECTION_PITCH // 2, click=1)
        mouse(window, *AWAY)
        lit = highlighted_sections(shot(window, folder, "system.png"), SYSTEM + 2)
        menu.expect(lit == [SYSTEM], f"a click on System shows System: {lit}")
        quit_y = ROW_TOP + ROW_PITCH_HELP * QUIT_ROW + ROW_PITCH // 2
        mouse(window, ROW_X, quit_y, click=1)
        menu.expect(run.proc.poll() is None, "the first click on Quit game only asks again")
        mouse(window, ROW_X, quit_y, click=1)
        try:
            code = run.proc.wait(timeout=menu.STATE_WAIT + 1)
        except subprocess.TimeoutExpired:
            code = None
        menu.expect(code == 0, f"the second click quits with 0 (got {code}):\n" +
                    run.text()[-3000:])
        menu.expect(startup_cases.exit_origin(cwd) == "menu_quit", "the exit origin is the menu")
    finally:
        run.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("case", choices=["mouse"])
    args = parser.parse_args()
    if "DISPLAY" not in os.environ:
        return menu.rerun_under_xvfb(__file__, sys.argv[1:])
    with menu.laid_out(args, "ingame-input-") as (folder, root, cwd, fw):
        case_mouse(fw, cwd, folder)
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
