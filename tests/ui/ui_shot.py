"""Screenshots of launcher windows under Xvfb for the screen tests: the window's capture as RGB
pixels, connected areas of one exact colour, and the items and windows a launcher-probe
--dump-windows file lists, with their centre and padding points."""
import os
import re
import subprocess
import sys
import time

SYNC_TIMEOUT = 30
POINTER_REST = (5, 875)
CLICK_SETTLE = 0.1
KEY_HOLD = 0.15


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


def click(wid, x, y, rest=POINTER_REST):
    # The pointer settles over the item for a moment first, as a player's would: a press that
    # arrives in the same frame as the move can be taken at the old place under load.
    subprocess.run(["xdotool", "mousemove", "--window", wid, str(int(x)), str(int(y))],
                   timeout=SYNC_TIMEOUT)
    time.sleep(CLICK_SETTLE)
    subprocess.run(["xdotool", "click", "1"], timeout=SYNC_TIMEOUT)
    if rest is not None:
        # The frame that takes the press reads the pointer then: it must still be over the item.
        time.sleep(CLICK_SETTLE)
        # The window may already be gone when the click closed it.
        subprocess.run(["xdotool", "mousemove", "--window", wid, str(rest[0]), str(rest[1])],
                       stderr=subprocess.DEVNULL, timeout=SYNC_TIMEOUT)


def key(wid, *names):
    # Each key is held for a moment: the launcher's ImGui reads key states once a frame, so a
    # press released before the next frame of a loaded machine would never be seen.
    for name in names:
        subprocess.run(["xdotool", "keydown", "--window", wid, name], timeout=SYNC_TIMEOUT)
        time.sleep(KEY_HOLD)
        # The window may already be gone when the key closed it.
        subprocess.run(["xdotool", "keyup", "--window", wid, name], stderr=subprocess.DEVNULL,
                       timeout=SYNC_TIMEOUT)


def run_case(cases, args, screen, inner):
    """Runs the case that `args.case` names. The first call runs the script again under xvfb-run
    with the `screen` option, marking the inner run through the environment variable `inner`."""
    if not os.environ.get(inner):
        env = dict(os.environ, **{inner: "1"})
        sys.exit(subprocess.run(["xvfb-run", "-a", "-s", screen, sys.executable, "-B",
                                 *sys.argv], env=env).returncode)
    cases[args.case](args)
    print("PASS", args.case)
