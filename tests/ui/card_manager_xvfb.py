"""The memory-card manager's window under Xvfb through launcher-probe: its layout read from the
window dump, the block map and icons in a capture, a drag between the panes, the details window,
the unsaved-changes guard when the launcher is asked to close, and the card file dialog with a fake
zenity. Each case runs in a fresh temporary folder; the script re-runs itself under xvfb-run."""
import argparse
import ctypes
import ctypes.util
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import card_fixtures  # noqa: E402
from card_fixtures import expect  # noqa: E402
import ui_shot  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from private_exe import private_executable  # noqa: E402

SCREEN = "-screen 0 1920x1080x24"
BOUNDS = "1920x1080"
CONTROL = (39, 36, 32)
USED = (60, 160, 130)
RUN_TIMEOUT = 60
APPEAR = 30
# A bound for a loaded machine: a window, a text or a pixel that a click or a key brings.
WAIT = 30
DRAG_TRIES = 4
# Frames the window presents for each step of a drag: each reads the pointer's place once.
DRAG_STEP_FRAMES = 1
DRAG_RUN_SECONDS = 120
# Frames the launcher presents after asking a question before the test takes it as staying open:
# a close that ignored the question would have ended the run in the frame after it.
STAYS_FRAMES = 20
# Frames presented after a cancelled file dialog has answered before the test takes it as showing
# nothing: the launcher reads the dialog's answer once a frame.
CANCEL_FRAMES = 20




def read_windows(path):
    """[(name, (x, y, w, h), [Item, ...])] in the dump's order (names may repeat)."""
    out = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f.read().splitlines():
            m = re.match(r"^win (.+) (-?\d+),(-?\d+) (\d+)x(\d+)$", line)
            if m:
                out.append((m.group(1), tuple(int(g) for g in m.groups()[1:]), []))
                continue
            m = re.match(r"^item (-?\d+),(-?\d+) (\d+)x(\d+) (.*)$", line)
            if m and out:
                x, y, w, h = (int(g) for g in m.groups()[:4])
                out[-1][2].append(ui_shot.Item(x, y, w, h, m.group(5)))
    return out


def send_delete_window(wid):
    """Asks the window to close as a window manager does (WM_DELETE_WINDOW)."""
    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    display = x11.XOpenDisplay(None)
    expect(display, "an X display")

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]

    protocols = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    delete = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event = Event()
    event.client.type = 33  # ClientMessage
    event.client.window = int(wid)
    event.client.message_type = protocols
    event.client.format = 32
    event.client.data[0] = delete
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XSendEvent(display, int(wid), 0, 0, ctypes.byref(event))
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XFlush(display)
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay(display)


class Probe:
    """One window run of launcher-probe with the card service and the two card settings."""

    def __init__(self, args, t, extra=("--card-service", "--open-card-manager"), env=None,
                 seconds=30):
        self.t = t
        self.win = os.path.join(t, "win")
        self.text = os.path.join(t, "text")
        for stale in (self.win, self.text):
            if os.path.exists(stale):
                os.remove(stale)
        full = dict(os.environ)
        full.pop("SDL_VIDEODRIVER", None)
        full["ZOV_FORCE_USABLE_BOUNDS"] = BOUNDS
        full["PATH"] = os.path.join(t, "bin") + os.pathsep + full.get("PATH", "")
        full["FAKE_ZENITY_LOG"] = os.path.join(t, "zenity.log")
        full.update(env or {})
        self.out = open(os.path.join(t, "probe.out"), "w+")
        self.err = open(os.path.join(t, "probe.err"), "w+")
        cmd = [args.probe, "--config-dir", t, *extra, "--setting",
               "memcard_path[0]=" + os.path.join(t, "a.mcd"), "--setting",
               "memcard_path[1]=" + os.path.join(t, "b.mcd"), "--dump-windows", self.win,
               "--log-text", self.text, "--seconds", str(seconds), "--result", "2", "run"]
        self.proc = subprocess.Popen(cmd, stdout=self.out, stderr=self.err, env=full, cwd=t)
        expect(ui_shot.wait_for(lambda: os.path.exists(self.win), APPEAR), "a first dump",
               self.finish)
        self.wid = ui_shot.window_id("launcher-probe")
        expect(self.wid is not None, "the probe's window appears", self.finish)
        ui_shot.focus(self.wid)

    def settled(self):
        """Waits for the window's layout to hold still over frames."""
        expect(ui_shot.settled_layout(self.win, self.wid, WAIT), "the layout settles",
               lambda: open(self.win).read())

    def texts_shown(self, texts, message):
        """Waits until every text of `texts` is drawn."""
        expect(ui_shot.wait_for(lambda: all(self.has_text(t) for t in texts), WAIT), message,
               self.texts)

    def windows(self):
        return read_windows(self.win)

    def window(self, name, nth=0):
        found = [w for w in self.windows() if w[0] == name]
        return found[nth] if len(found) > nth else None

    def item(self, label, window, nth=0):
        w = self.window(window, nth)
        return next((i for i in w[2] if i.label == label), None) if w else None

    def texts(self):
        try:
            with open(self.text, encoding="utf-8") as f:
                return f.read()
        except OSError:
            return ""

    def has_text(self, text):
        return text in self.texts().splitlines()

    def click_item(self, label, window, nth=0):
        found = ui_shot.wait_for(lambda: self.item(label, window, nth), WAIT)
        expect(found is not None, "the item %s of %s" % (label, window), self.texts)
        ui_shot.click(self.wid, *found.centre())

    def click_until(self, label, window, done, message, nth=0):
        """Clicks the item until `done()` answers true: a click that arrives while a popup is
        still settling is tried again."""
        for _ in range(3):
            if done():
                return
            found = ui_shot.wait_for(lambda: self.item(label, window, nth), WAIT)
            if found is None:
                break
            ui_shot.click(self.wid, *found.centre())
            if ui_shot.wait_for(done, WAIT / 2):
                return
        expect(done(), message, self.texts)

    def click_close_box(self, window, message):
        """Clicks the window's close box until the window is gone."""
        for _ in range(3):
            found = ui_shot.wait_for(lambda: self.window(window), 1)
            if found is None:
                break
            x, y, w, _ = found[1]
            ui_shot.click(self.wid, x + w - 25, y + 17)
            if ui_shot.wait_for(lambda: self.window(window) is None, WAIT / 2):
                break
        expect(self.window(window) is None, message, self.texts)

    def shot(self):
        return ui_shot.capture(self.wid)

    def stop(self):
        """Ends a run whose result does not matter."""
        if self.proc.poll() is None:
            self.proc.terminate()
        return self.finish()

    def finish(self, timeout=RUN_TIMEOUT):
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.out.seek(0)
        self.err.seek(0)
        return "--- stdout\n" + self.out.read() + "--- stderr\n" + self.err.read()


def fresh():
    t = tempfile.mkdtemp(prefix="cardwin-")
    card_fixtures.write_fixtures(t)
    card_fixtures.install_fake_zenity(os.path.join(t, "bin"))
    return t


def centre(rect):
    x, y, w, h = rect
    return (x + w / 2, y + h / 2)


def icon_cells(shot, rect):
    """The 32 x 32 (+-1) areas of the control colour inside `rect`: the icon cells."""
    x, y, w, h = rect
    areas = []
    for yy in range(y, y + h):
        for xx in range(x, x + w):
            if shot.pixel(xx, yy) != CONTROL or any(
                    a[0] <= xx <= a[2] and a[1] <= yy <= a[3] for a in areas):
                continue
            areas.append(shot.area(CONTROL, (xx, yy))[0])
    return [a for a in areas if abs(a[2] - a[0] + 1 - 32) <= 1 and abs(a[3] - a[1] + 1 - 32) <= 1]


def case_layout(args):
    t = fresh()
    p = Probe(args, t)
    expect(ui_shot.wait_for(lambda: p.window("card_body", 1), WAIT), "two card bodies",
           lambda: open(p.win).read() + p.finish())
    p.settled()
    wins = p.windows()
    rects = {(name, rect) for name, rect, _ in wins}
    for want in [("Memory Card Manager", (12, 12, 1076, 856)),
                 ("cards_canvas", (36, 138, 1028, 672)),
                 ("card_pane", (36, 138, 506, 672)), ("card_pane", (558, 138, 506, 672)),
                 ("card_body", (60, 162, 458, 492)), ("card_body", (582, 162, 458, 492))]:
        expect(want in rects, "window %s at %s" % want, lambda: open(p.win).read())
    p.texts_shown(["Drag or copy saves between card drafts. Disk files change only when you "
                   "choose Save Card.", "Backup locations (required before Save)",
                   "Memory Card 1", "Memory Card 2", "a.mcd", "b.mcd",
                   "Valid card | 12 / 15 blocks free", "Valid card | 15 / 15 blocks free",
                   "Open Card"], "the manager's texts")
    expect("Unsaved changes" not in p.texts(), "no unsaved changes", p.texts)
    bodies = [w for w in wins if w[0] == "card_body"]
    blocks = [[i for i in w[2] if i.label == "##block"] for w in bodies]
    expect(all(len(b) == 15 and all((i.w, i.h) == (22, 22) for i in b) for b in blocks),
           "15 block squares of 22 pixels per card body", lambda: open(p.win).read())
    shot = p.shot()
    for i in range(3):
        expect(shot.pixel(*blocks[0][i].centre()) == USED, "block %d of a.mcd used" % (i + 1))
    expect(shot.pixel(*blocks[0][3].centre()) == CONTROL, "block 4 of a.mcd free")
    expect(shot.pixel(*blocks[1][0].centre()) == CONTROL, "block 1 of b.mcd free")
    cells = icon_cells(shot, bodies[0][1])
    expect(len(cells) == 2, "two icon cells in the first card body: %s" % cells)
    expect(shot.pixel(cells[0][0] + 1, cells[0][1] + 1) == (255, 0, 0), "the red icon pixel")
    p.stop()
    shutil.rmtree(t)


def case_narrow(args):
    t = fresh()
    with open(os.path.join(t, "launcher-window.ini"), "w") as f:
        f.write("logical_width=700\nlogical_height=880\n")
    p = Probe(args, t)
    expect(ui_shot.wait_for(lambda: p.window("card_body", 1), WAIT), "two card bodies",
           lambda: open(p.win).read() + p.finish())
    p.settled()
    manager = p.window("Memory Card Manager")
    canvas = p.window("cards_canvas")
    panes = [p.window("card_pane", i) for i in range(2)]
    bodies = [p.window("card_body", i) for i in range(2)]
    expect(manager[1] == (12, 12, 676, 856), "the manager at 700 wide: %s" % (manager[1],))
    for pane, body, x in zip(panes, bodies, (36, 367)):
        expect(pane[1][0] == x and pane[1][2] == 315, "a pane 315 wide at %d: %s" % (x, pane[1]))
        expect(canvas[1][3] - pane[1][3] == 28, "the pane leaves the scroll bar twice")
        expect(pane[1][3] - body[1][3] == 96 + 3 * 42, "three rows of action buttons")
    p.stop()
    # Without the card service the save panel offers nothing and no manager opens.
    p = Probe(args, t, extra=())
    p.settled()
    p.stop()
    expect(not any(w[0] == "Memory Card Manager" for w in p.windows()), "no manager")
    expect("Open Memory Card Manager" not in p.texts(), "no opening entry")
    # With it, the save panel offers the manager.
    p = Probe(args, t, extra=("--card-service",))
    offered = ui_shot.wait_for(lambda: p.has_text("Open Memory Card Manager"), WAIT)
    p.stop()
    expect(offered, "the save panel's opening entry", p.texts)
    shutil.rmtree(t)


def dialog_calls(log):
    """How many times the fake file dialog has answered."""
    try:
        with open(log) as f:
            return f.read().count("---\n")
    except OSError:
        return 0


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def drag_with_pointer(p, start, target):
    """Presses at `start`, moves to `target` and releases. While a button is held the window
    grabs the pointer: the moves go relative to where it is, in steps a hand would make (one large
    jump is not seen as a drag under Xvfb). Each step waits for the frames that read it: the
    window reads the pointer's place when a frame starts."""
    def run(*a):
        subprocess.run(["xdotool", *a], timeout=RUN_TIMEOUT)
    with ui_shot.x_acks.Frames(p.wid) as frames:
        run("mousemove", "--window", p.wid, str(int(start[0])), str(int(start[1])))
        frames.wait(ui_shot.POINTER_FRAMES, ui_shot.SYNC_TIMEOUT)
        run("mousedown", "1")
        frames.wait(ui_shot.CLICK_FRAMES, ui_shot.SYNC_TIMEOUT)
        at = (int(start[0]), int(start[1]))
        steps = 36
        for k in range(1, steps + 1):
            step = (int(start[0] + (target[0] - start[0]) * k / steps),
                    int(start[1] + (target[1] - start[1]) * k / steps))
            run("mousemove_relative", "--", str(step[0] - at[0]), str(step[1] - at[1]))
            frames.wait(DRAG_STEP_FRAMES, ui_shot.SYNC_TIMEOUT)
            at = step
        frames.wait(ui_shot.POINTER_FRAMES, ui_shot.SYNC_TIMEOUT)
        run("mouseup", "1")
        frames.wait(ui_shot.CLICK_FRAMES, ui_shot.SYNC_TIMEOUT)
    run("mousemove", "--window", p.wid, "5", "875")


def case_drag(args):
    t = fresh()
    # The case closes this run itself; its lifetime only has to outlast the retried drags under
    # load (each missed try costs the drag and a wait).
    p = Probe(args, t, seconds=DRAG_RUN_SECONDS)
    expect(ui_shot.wait_for(lambda: p.window("card_body", 1), WAIT), "two card bodies",
           lambda: open(p.win).read() + p.finish())
    p.settled()
    cells = icon_cells(p.shot(), p.window("card_body", 0)[1])
    expect(cells, "an icon cell")
    start = ((cells[0][0] + cells[0][2]) / 2, (cells[0][1] + cells[0][3]) / 2)
    target = centre(p.window("card_body", 1)[1])
    copied = "Save copied to the other card draft. Use Save Card to write it."
    # A pointer that the X server delivers late under load can miss the press: the drag is tried
    # again (a missed drag changes nothing).
    done = False
    for _ in range(DRAG_TRIES):
        drag_with_pointer(p, start, target)
        done = ui_shot.wait_for(lambda: p.has_text(copied) and
                                p.has_text("Memory Card 2  * Unsaved changes"), WAIT)
        if done:
            break
    expect(done, "the drag copies the save", p.texts)
    blocks = [i for i in p.window("card_body", 1)[2] if i.label == "##block"]

    def second_card_used():
        shot = p.shot()
        return [shot.pixel(*b.centre()) for b in blocks[:3]] == [USED, USED, CONTROL]
    expect(ui_shot.wait_for(second_card_used, WAIT), "blocks 1 and 2 of the second card used")

    # Details of the first save (selected by the click before Details is enabled).
    shown = None
    for _ in range(3):
        ui_shot.click(p.wid, *start)
        p.click_item("Details", "card_pane", 0)
        shown = ui_shot.wait_for(lambda: p.window("Save details"), WAIT)
        if shown:
            break
    expect(shown, "the details window", p.texts)
    p.texts_shown(["DEMO", "Memory Card: 1", "Path: %s/a.mcd" % t, "PS1 file: BASLUS-00001DEMO",
                   "Game ID: SLUS-00001", "Region: America",
                   "Size: 16384 bytes | 2 blocks | 1 icon frames",
                   "Structure: Valid chain and directory",
                   "PS1 cards do not store per-save modification dates."], "the details texts")
    p.click_close_box("Save details", "details closed")

    # Closing the launcher with a dirty draft asks first.
    send_delete_window(p.wid)
    expect(ui_shot.wait_for(lambda: p.window("Unsaved card changes"), WAIT), "the guard dialog",
           p.texts)
    p.texts_shown(["Memory Card 2 has unsaved changes.",
                   "Save the draft before closing or opening another card?"], "guard texts")
    with ui_shot.x_acks.Frames(p.wid) as frames:
        frames.wait(STAYS_FRAMES, WAIT)
        expect(not frames.gone and p.proc.poll() is None, "the launcher stays open")
    p.click_until("Keep Editing", "Unsaved card changes",
                  lambda: p.window("Unsaved card changes") is None,
                  "keep editing closes the dialog")
    expect(p.proc.poll() is None, "the launcher still open")
    send_delete_window(p.wid)
    expect(ui_shot.wait_for(lambda: p.window("Unsaved card changes"), WAIT), "the guard again")
    p.settled()
    p.click_until("Discard Changes", "Unsaved card changes", lambda: p.proc.poll() is not None,
                  "the launcher closes")
    out = p.finish()
    expect("result=1 " in out, "closed by the window", out)
    expect(sha(os.path.join(t, "b.mcd")) == card_fixtures.FORMATTED_SHA256, "b.mcd unchanged")

    # A fresh run without changes: the close box closes the manager without a question.
    p = Probe(args, t)
    expect(ui_shot.wait_for(lambda: p.window("Memory Card Manager"), WAIT), "the manager")
    p.settled()
    p.click_close_box("Memory Card Manager", "the manager closes")
    expect(p.window("Unsaved card changes") is None, "no question")
    p.stop()
    shutil.rmtree(t)


def case_dialog(args):
    t = fresh()
    shutil.copy(os.path.join(t, "a.mcd"), os.path.join(t, "c.mcd"))
    log = os.path.join(t, "zenity.log")
    p = Probe(args, t, env={"FAKE_ZENITY_PRINT": os.path.join(t, "c.mcd")})
    expect(ui_shot.wait_for(lambda: p.window("card_body", 1), WAIT), "two card bodies",
           lambda: open(p.win).read() + p.finish())
    p.settled()
    p.click_item("Open Card", "card_body", 1)
    expect(ui_shot.wait_for(lambda: p.has_text("c.mcd") and p.texts().splitlines().count(
        "Valid card | 12 / 15 blocks free") == 2, WAIT), "c.mcd opened in slot 2", p.texts)
    with open(log) as f:
        call = f.read().split("---\n")[0].splitlines()
    for arg in ["--file-selection", "--title=Open Card", "--filename=%s/b.mcd" % t,
                "--file-filter=PS1 memory cards | *.mcd *.MCD *.mcr *.MCR *.mc *.MC *.srm *.SRM",
                "--file-filter=All files | *"]:
        expect(arg in call, "dialog argument " + arg, str(call))
    expect("--save" not in call, "an open dialog", str(call))
    p.stop()
    for status, text in ((5, "The file dialog failed (code 5). No card was changed."), (1, None)):
        p = Probe(args, t, env={"FAKE_ZENITY_EXIT": str(status)})
        expect(ui_shot.wait_for(lambda: p.window("card_body", 1), WAIT), "two card bodies",
               p.finish)
        p.settled()
        asked = dialog_calls(log)
        p.click_item("Open Card", "card_body", 1)
        if text:
            expect(ui_shot.wait_for(lambda: p.has_text(text), WAIT), "the failure", p.texts)
        else:
            expect(ui_shot.wait_for(lambda: dialog_calls(log) > asked, WAIT), "the dialog ran")
            expect(ui_shot.frames(p.wid, CANCEL_FRAMES), "frames after the dialog's answer")
            expect("No card was changed" not in p.texts(), "a cancel shows nothing", p.texts)
        p.stop()
    shutil.rmtree(t)


CASES = {"layout": case_layout, "narrow": case_narrow, "drag": case_drag, "dialog": case_dialog}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    if args.probe:
        args.probe = private_executable(args.probe)
    args.probe = os.path.abspath(args.probe)
    ui_shot.run_case(CASES, args, SCREEN, "CARDWIN_INNER")


if __name__ == "__main__":
    main()
