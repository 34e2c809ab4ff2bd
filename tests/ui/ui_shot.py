"""Screenshots of launcher windows under Xvfb for the screen tests: the window's capture as RGB
pixels, connected areas of one exact colour, and the items and windows a launcher-probe
--dump-windows file lists, with their centre and padding points."""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import x_acks  # noqa: E402

SYNC_TIMEOUT = 30
POINTER_REST = (5, 875)
# Frames the window presents while the pointer rests on an item before the press, and while it
# stays there after: the launcher reads the pointer's place when a frame starts, and takes a press
# in the frame after the one that reads its event and a click at the release in the next; the
# frame under way when the button went down counts for none of them. A modal opened by the click
# shows itself a frame later still.
POINTER_FRAMES = 2
CLICK_FRAMES = 4
# Frames a key is held for, and left up for after: the launcher reads key states once a frame,
# so a key released before a frame has seen it down is never pressed.
KEY_FRAMES = 2
# Frames between two looks at a page's layout that must find it unchanged.
LAYOUT_FRAMES = 2
# Frames a page just drawn takes to settle its layout where nothing reports it: each card's
# height follows its content of the frame before.
PAGE_FRAMES = 10


class Shot:
    """A capture of one window: width, height and rows of RGB bytes, top row first."""

    def __init__(self, width, height, data):
        self.width = width
        self.height = height
        self.data = data

    def pixel(self, x, y):
        x, y = int(x), int(y)
        at = (y * self.width + x) * 3
        return tuple(self.data[at:at + 3])

    def area(self, colour, seed=None):
        """The connected area (4-neighbours) of pixels of exactly `colour` that holds `seed`, or
        the first such pixel in row order: ((x0, y0, x1, y1), count), x1 and y1 inclusive; None
        when there is none."""
        colour = tuple(colour)
        if seed is None:
            seed = next(((x, y) for y in range(self.height) for x in range(self.width)
                         if self.pixel(x, y) == colour), None)
            if seed is None:
                return None
        seed = (int(seed[0]), int(seed[1]))
        if self.pixel(*seed) != colour:
            return None
        seen = {seed}
        todo = [seed]
        x0, y0, x1, y1 = seed[0], seed[1], seed[0], seed[1]
        while todo:
            x, y = todo.pop()
            x0, y0, x1, y1 = min(x0, x), min(y0, y), max(x1, x), max(y1, y)
            for nx, ny in ((x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)):
                if (0 <= nx < self.width and 0 <= ny < self.height and (nx, ny) not in seen
                        and self.pixel(nx, ny) == colour):
                    seen.add((nx, ny))
                    todo.append((nx, ny))
        return (x0, y0, x1, y1), len(seen)


def near(a, b, tolerance):
    return all(abs(int(p) - int(q)) <= tolerance for p, q in zip(a, b))


def capture(window_id):
    """The window's pixels through ImageMagick's import (a PPM read from the X server)."""
    data = subprocess.run(["import", "-window", str(window_id), "-depth", "8", "ppm:-"], capture_output=True,
                          check=True, timeout=SYNC_TIMEOUT).stdout
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    width, height = int(fields[1]), int(fields[2])
    return Shot(width, height, data[at + 1:at + 1 + width * height * 3])


class Item:
    def __init__(self, x, y, w, h, label):
        self.x0, self.y0, self.x1, self.y1 = x, y, x + w, y + h
        self.w, self.h, self.label = w, h, label

    def centre(self):
        return ((self.x0 + self.x1) // 2, (self.y0 + self.y1) // 2)

    def padding(self):
        return (self.x0 + 4, (self.y0 + self.y1) // 2)

    def box_centre(self):
        """The centre of a checkbox's square (the item's height at its left end)."""
        return (self.x0 + self.h // 2, (self.y0 + self.y1) // 2)


def read_dump(path):
    """{window name: ((x, y, w, h), [Item, ...])} in the file's order."""
    windows = {}
    current = None
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f.read().splitlines():
            m = re.match(r"^win (.+) (-?\d+),(-?\d+) (\d+)x(\d+)$", line)
            if m:
                current = m.group(1)
                windows[current] = (tuple(int(g) for g in m.groups()[1:]), [])
                continue
            m = re.match(r"^item (-?\d+),(-?\d+) (\d+)x(\d+) (.*)$", line)
            if m and current is not None:
                x, y, w, h = (int(g) for g in m.groups()[:4])
                windows[current][1].append(Item(x, y, w, h, m.group(5)))
    return windows


def find_item(windows, label, window=None):
    for name, (_, items) in windows.items():
        if window is not None and name != window:
            continue
        for item in items:
            if item.label == label:
                return item
    return None


def placed(windows, label, window=None):
    """The item of that label (in that window) whose centre lies inside its window, with its
    window's place: (item, (x, y, w, h)), or None."""
    for name, (rect, items) in windows.items():
        if window is not None and name != window:
            continue
        x, y, w, h = rect
        for item in items:
            cx, cy = item.centre()
            if item.label == label and x <= cx < x + w and y <= cy < y + h:
                return item, rect
    return None


def settled_item(dump_path, wid, label, window=None, seconds=SYNC_TIMEOUT):
    """The item once it is where a player sees it: inside its window, and at the same place in
    the dumps of frames two presents apart (a child window learns its content's height in its
    first frames, and clips what lies below it until then). None after `seconds`."""
    def still():
        before = placed(read_dump(dump_path), label, window)
        if before is None:
            return None
        frames(wid, LAYOUT_FRAMES)
        after = placed(read_dump(dump_path), label, window)
        same = after is not None and (before[0].x0, before[0].y0, before[0].x1, before[0].y1,
                                      before[1]) == (after[0].x0, after[0].y0, after[0].x1,
                                                     after[0].y1, after[1])
        return after[0] if same else None
    return wait_for(still, seconds)


def settled_layout(dump_path, wid, seconds=SYNC_TIMEOUT):
    """True once every window of the dump holds its place over frames two presents apart."""
    def still():
        before = {name: rect for name, (rect, _) in read_dump(dump_path).items()}
        frames(wid, LAYOUT_FRAMES)
        return before and before == {name: rect for name, (rect, _)
                                     in read_dump(dump_path).items()}
    return wait_for(still, seconds) is not None


def wait_for(predicate, seconds, step=0.1):
    """Polls until `predicate` answers something true; that answer, or None after `seconds`."""
    end = time.monotonic() + seconds
    while True:
        try:
            answer = predicate()
        except (OSError, ValueError):
            answer = None
        if answer:
            return answer
        if time.monotonic() >= end:
            return None
        time.sleep(step)


def window_id(name, seconds=SYNC_TIMEOUT):
    """The visible window of that name (a window made and dropped while the program sets up its
    OpenGL context is skipped), or None."""
    def visible():
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                             capture_output=True, text=True, timeout=SYNC_TIMEOUT).stdout.split()
        return out[-1] if out else None
    return wait_for(visible, seconds)


def focus(wid):
    subprocess.run(["xdotool", "windowfocus", "--sync", wid], timeout=SYNC_TIMEOUT)


def pointer(wid, x, y):
    subprocess.run(["xdotool", "mousemove", "--window", wid, str(int(x)), str(int(y))],
                   stderr=subprocess.DEVNULL, timeout=SYNC_TIMEOUT)


def click(wid, x, y, rest=POINTER_REST, button=1):
    """A player's click on (x, y): the pointer settles over the item and stays there until the
    window has presented the frames that take the press and the release; then it rests at
    `rest` (None: it stays)."""
    with x_acks.Frames(wid) as frames:
        pointer(wid, x, y)
        frames.wait(POINTER_FRAMES, SYNC_TIMEOUT)
        subprocess.run(["xdotool", "click", str(button)], timeout=SYNC_TIMEOUT)
        frames.wait(CLICK_FRAMES, SYNC_TIMEOUT)
        if rest is not None and not frames.gone:
            pointer(wid, *rest)
            frames.wait(POINTER_FRAMES, SYNC_TIMEOUT)


def key(wid, *names):
    """Each key held until the window has presented frames that saw it down, then released
    until it has presented frames that saw it up."""
    with x_acks.Frames(wid) as frames:
        for name in names:
            subprocess.run(["xdotool", "keydown", "--window", wid, name], timeout=SYNC_TIMEOUT)
            frames.wait(KEY_FRAMES, SYNC_TIMEOUT)
            # The window may already be gone when the key closed it.
            subprocess.run(["xdotool", "keyup", "--window", wid, name],
                           stderr=subprocess.DEVNULL, timeout=SYNC_TIMEOUT)
            frames.wait(KEY_FRAMES, SYNC_TIMEOUT)


def wheel_down(wid, x, y, steps):
    """The wheel turned down `steps` times over (x, y), then the page settled: each frame
    scrolls by the turns it has read."""
    pointer(wid, x, y)
    subprocess.run(["xdotool", "click", "--repeat", str(steps), "--delay", "20", "5"],
                   timeout=SYNC_TIMEOUT)
    frames(wid, PAGE_FRAMES)


def frames(wid, count=CLICK_FRAMES):
    """Waits until the window has presented `count` more frames (or is gone)."""
    return x_acks.presented(wid, count, SYNC_TIMEOUT)


def run_case(cases, args, screen, inner):
    """Runs the case that `args.case` names. The first call runs the script again under xvfb-run
    with the `screen` option, marking the inner run through the environment variable `inner`."""
    if not os.environ.get(inner):
        env = dict(os.environ, **{inner: "1"})
        sys.exit(subprocess.run(["xvfb-run", "-a", "-s", screen, sys.executable, "-B",
                                 *sys.argv], env=env).returncode)
    cases[args.case](args)
    print("PASS", args.case)
