"""The training run of the profile-guided build: the instrumented program plays the disc headless
until its first movie has played to the end (or for a fixed number of frames when no movie
plays), then quits through its debug server so that it writes its profile on the way out.
Standard library only."""

import glob
import json
import os
import socket
import subprocess
import time

TRAINING_FRAMES = 1800
# A movie counts as over once the decoder has been idle this long after it started.
MOVIE_IDLE_FRAMES = 120
POLL_SECONDS = 0.25
CONNECT_SECONDS = 60.0
REQUEST_SECONDS = 10.0
QUIT_SECONDS = 60.0
# Wall-clock allowance per trained frame (the instrumented program may run slower than real
# time), on top of the start-up allowance; only a hung run reaches it.
SECONDS_PER_FRAME = 0.1
LOG_NAME = "pgo-training.log"


class TrainingError(Exception):
    pass


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def request(port, command):
    """One request line to the program's debug server; the reply as parsed JSON."""
    with socket.create_connection(("127.0.0.1", port), timeout=REQUEST_SECONDS) as conn:
        conn.sendall(json.dumps(command).encode() + b"\n")
        conn.shutdown(socket.SHUT_WR)
        reply = b""
        while chunk := conn.recv(65536):
            reply += chunk
    return json.loads(reply)


def profile_files(profile_dir):
    return glob.glob(os.path.join(glob.escape(profile_dir), "**", "*.gcda"), recursive=True)


class Watch:
    """Decides from the frame count and the decoder's count when training has seen enough."""

    def __init__(self, frames):
        self.frames = frames
        self.decodes = 0
        self.changed_at = None

    def done(self, frame, decodes):
        if decodes != self.decodes:
            self.decodes, self.changed_at = decodes, frame
        if frame >= self.frames:
            return True
        return self.changed_at is not None and frame - self.changed_at >= MOVIE_IDLE_FRAMES


def wait_for_server(proc, port):
    deadline = time.monotonic() + CONNECT_SECONDS
    while True:
        if proc.poll() is not None:
            raise TrainingError(f"the instrumented program ended at start-up (exit {proc.returncode})")
        try:
            return request(port, {"cmd": "frame", "id": 1})
        except (OSError, ValueError):
            if time.monotonic() > deadline:
                raise TrainingError("the instrumented program's debug server never answered")
            time.sleep(POLL_SECONDS)


def play(proc, port, frames):
    """Polls until the watch is satisfied; False when the program ended by itself."""
    watch = Watch(frames)
    wait_for_server(proc, port)
    deadline = time.monotonic() + CONNECT_SECONDS + frames * SECONDS_PER_FRAME
    while proc.poll() is None:
        try:
            frame = request(port, {"cmd": "frame", "id": 2}).get("frame", 0)
            decodes = request(port, {"cmd": "fmv_state", "id": 3}).get("mdec_decode_count", 0)
            if watch.done(frame, decodes):
                return True
        except (OSError, ValueError):
            frame = "unknown"
        if time.monotonic() > deadline:
            raise TrainingError(f"the training run stalled (last frame {frame})")
        time.sleep(POLL_SECONDS)
    return False


def train(exe, disc, build_dir, profile_dir, frames=TRAINING_FRAMES):
    """Runs the instrumented `exe` on `disc`; returns the profile files it wrote."""
    port = free_port()
    env = {k: v for k, v in os.environ.items() if not k.startswith("PSX_")}
    env["PSX_DEBUG_SERVER"] = "1"
    log_path = os.path.join(build_dir, LOG_NAME)
    with open(log_path, "w", encoding="utf-8") as log:
        proc = subprocess.Popen([exe, "--headless", "--disc", disc, "--debug-port", str(port)],
                                cwd=build_dir, env=env, stdin=subprocess.DEVNULL, stdout=log,
                                stderr=subprocess.STDOUT)
        try:
            if play(proc, port, frames):
                try:
                    request(port, {"cmd": "quit", "id": 4})
                except (OSError, ValueError):
                    pass
            code = proc.wait(timeout=QUIT_SECONDS)
        except subprocess.TimeoutExpired:
            raise TrainingError("the instrumented program did not quit")
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
    if code != 0:
        raise TrainingError(f"the training run ended with exit {code} (see {log_path})")
    files = profile_files(profile_dir)
    if not files:
        raise TrainingError(f"the training run wrote no profile into {profile_dir}")
    return files
