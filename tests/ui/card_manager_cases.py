"""The memory-card manager without a window: launcher-probe's `cards` script over the card fixtures,
with a fake zenity first on PATH that records its arguments and answers with a given path or exit
status. Each case runs in its own temporary folder (the probe's working folder)."""
import argparse
import hashlib
import os
import shutil
import sys
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import card_fixtures  # noqa: E402
from card_fixtures import expect  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from private_exe import private_executable  # noqa: E402

RUN_TIMEOUT = 60


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class Case:
    def __init__(self, probe, folder):
        self.probe = probe
        self.t = folder
        card_fixtures.write_fixtures(folder)
        self.bin = os.path.join(folder, "bin")
        card_fixtures.install_fake_zenity(self.bin)
        self.log = os.path.join(folder, "zenity.log")

    def path(self, name):
        return os.path.join(self.t, name)

    def run(self, script, slot0=None, slot1=None, extra=(), env=None, path=None):
        """The script's output lines; `env` sets the fake's answers."""
        full = dict(os.environ)
        full["PATH"] = path if path is not None else self.bin + os.pathsep + full.get("PATH", "")
        full["FAKE_ZENITY_LOG"] = self.log
        full.update(env or {})
        cmd = [self.probe, "--setting", "memcard_path[0]=" + (slot0 or self.path("a.mcd")),
               "--setting", "memcard_path[1]=" + (slot1 or self.path("b.mcd")), *extra, "cards"]
        done = subprocess.run(cmd, input=script, capture_output=True, text=True, cwd=self.t,
                              env=full, timeout=RUN_TIMEOUT)
        expect(done.returncode == 0, "probe exit status %d" % done.returncode, done.stderr)
        return done.stdout.splitlines()

    def zenity_calls(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            calls = f.read().split("---\n")
        return [c.splitlines() for c in calls if c]


def has(lines, text):
    return any(text in line for line in lines)


def line_starting(lines, prefix):
    return next((line for line in lines if line.startswith(prefix)), "")


def expect_line(lines, text, message):
    expect(has(lines, text), message + ": " + text, "\n".join(lines))


def fields(line):
    out = {}
    for part in line.split(" "):
        if "=" in part:
            key, value = part.split("=", 1)
            out[key] = value
    return out


def slot_fields(lines, slot):
    """The fields of the last `slot N` line."""
    found = [line for line in lines if line.startswith("slot %d " % slot)]
    return fields(found[-1]) if found else {}


def expect_fields(lines, slot, **want):
    got = slot_fields(lines, slot)
    for key, value in want.items():
        expect(got.get(key) == str(value), "slot %d %s=%s (got %s)" % (slot, key, value,
                                                                       got.get(key)),
               "\n".join(lines))


def notices(lines):
    return [line.split("notice=", 1)[1] for line in lines if line.startswith("state ")]


EXPORT_SETUP = "open\ndrag 0 0 1 1\nselect 0 1\ndo request-export 0\ndo run-picker\n" \
               "do request-import 1\ndo run-picker\n"


def case_reading(c):
    out = c.run(EXPORT_SETUP.replace("open\n", "open\nviews\n", 1).replace(
        "drag 0 0 1 1\n", "drag 0 0 1 1\nstate\nviews\ndrag 0 0 1 1\nstate\ndrag 0 0 9 1\nstate\n")
        + "state\nviews\nselect 0 1\ndo request-delete 0\ndo delete-confirm\nstate\nviews\n",
        env={"FAKE_ZENITY_PRINT": c.path("s.mcs")})
    t = c.t
    for text in ["open=1",
                 "slot 0 path=%s/a.mcd present=1 dirty=0 writable=1 valid=1 structure=1 free=12 "
                 "used=0007 revision=1 selected=-1 saves=2 error=" % t,
                 "save 0 0 file=BASLUS-00001DEMO title=DEMO region=America game=SLUS-00001 "
                 "size=16384 blocks=2 frames=1 pixel=ff0000ff",
                 "save 0 1 file=BESLES-00002SAVE title=Level 3 region=Europe game=SLES-00002 "
                 "size=8192 blocks=1 frames=3 pixel=0000ffff"]:
        expect_line(out, text, "reading")
    first_slot1 = fields(line_starting(out, "slot 1 "))
    expect(first_slot1.get("free") == "15" and first_slot1.get("used") == "0000" and
           first_slot1.get("revision") == "2" and first_slot1.get("saves") == "0",
           "slot 1 starts formatted", "\n".join(out))
    n = notices(out)
    expect(n[:3] == ["Save copied to the other card draft. Use Save Card to write it.",
                     "Memory Card 2 already holds BASLUS-00001DEMO.",
                     "Memory Card 1 changed; review it and try again."], "drag notices", str(n))
    calls = c.zenity_calls()
    expect(len(calls) == 2, "two dialogs", str(calls))
    for arg in ["--file-selection", "--save", "--confirm-overwrite", "--title=Export PS1 save",
                "--filename=%s/BESLES-00002SAVE.mcs" % t,
                "--file-filter=PS1 single saves | *.mcs *.MCS", "--file-filter=All files | *"]:
        expect(arg in calls[0], "export dialog argument " + arg, str(calls[0]))
    for arg in ["--title=Import PS1 save", "--filename=%s/" % t]:
        expect(arg in calls[1], "import dialog argument " + arg, str(calls[1]))
    expect("--save" not in calls[1], "import opens a file", str(calls[1]))
    expect(os.path.getsize(c.path("s.mcs")) == 8320, "s.mcs is one block")
    expect(sha(c.path("s.mcs")) ==
           "fd15f43650732dd33681861937a545ad711ee85047b2d289307c5c35001a2ed7", "s.mcs bytes")
    expect(n[3] == "Save imported into the draft. Use Save Card to write changes.",
           "import notice", str(n))
    expect(n[4] == "Save removed from the draft. Use Save Card to write changes.", "delete notice",
           str(n))
    views = [i for i, line in enumerate(out) if line.startswith("slot 1 ")]
    after_import = fields(out[views[-2]])
    expect(after_import.get("free") == "12" and after_import.get("used") == "0007" and
           after_import.get("saves") == "2", "slot 1 after the import", "\n".join(out))
    expect_fields(out, 0, free=13, used="0003", saves=1, selected=-1)


def case_broken(c):
    card = card_fixtures.card_a()
    at = 5 * card_fixtures.FRAME
    card[at] = 0x77
    card_fixtures.set_check(card, at)
    with open(c.path("x.mcd"), "wb") as f:
        f.write(card)
    out = c.run("open\nviews\ncmd 3 0 0 0 1 -1\n", slot0=c.path("x.mcd"))
    expect_fields(out, 0, structure=0)
    expect_line(out, "note 0 Directory entry 5 has an unknown block state.", "broken card note")
    expect_line(out, "error Memory Card 1 has errors, so it cannot be changed.", "broken refusal")
    with open(c.path("y.mcd"), "wb") as f:
        f.write(bytes(card_fixtures.card_a()) + b"\0" * 10)
    out = c.run("open\nviews\n", slot0=c.path("y.mcd"))
    expect_line(out, "note 0 The file holds 10 bytes after the card image; they are kept.",
                "kept tail")


def case_export_notice(c):
    out = c.run("open\nselect 0 1\ndo request-export 0\ndo run-picker\nstate\n",
                env={"FAKE_ZENITY_PRINT": c.path("s.mcs")})
    expect(notices(out) == ["MCS exported. No card changed and no backup created."],
           "export notice", "\n".join(out))


def other_volume_folder(t):
    """A fresh folder on another volume than `t` (a tmpfs), or None."""
    if not os.path.isdir("/dev/shm"):
        return None
    folder = tempfile.mkdtemp(prefix="card_manager_", dir="/dev/shm")
    if os.stat(folder).st_dev == os.stat(t).st_dev:
        shutil.rmtree(folder)
        return None
    return folder


def case_saving(c):
    shm = other_volume_folder(c.t)
    if shm is None:
        print("SKIP: no second volume for the backups")
        sys.exit(77)
    try:
        saving(c, shm)
    finally:
        shutil.rmtree(shm, ignore_errors=True)


def disk_volumes():
    """Distinct devices under /dev mounted writable: the disks the backups may use."""
    devices = set()
    with open("/proc/self/mounts") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 4 and parts[0].startswith("/dev/") and \
                    "ro" not in parts[3].split(","):
                devices.add(parts[0])
    return len(devices)


SAVED = "Memory Card 2 saved. Backups verified."
ONE_DISK = " Both backups are on this computer's only disk."
OLD_BACKUP = "b.mcd.7706c7d43edaf8cb.bak"
NEW_BACKUP = "b.mcd.fc6838216048c39f.bak"


def saving(c, shm):
    t = c.t
    os.mkdir(c.path("bk1"))
    os.mkdir(c.path("bk2"))
    save = "do request-save 1\ndo save-confirm\nstate\n"
    # Two folders on one volume are refused where the machine has another disk.
    one_volume = "" if disk_volumes() == 1 else save
    out = c.run(EXPORT_SETUP + save + "cmd 8 0 0 0 0 -1 %s/bk1\ncmd 9 0 0 0 0 -1 %s/bk2\n" % (t, t)
                + one_volume + "cmd 9 0 0 0 0 -1 %s\n" % shm + save + "views\n"
                + "cmd 6 1 0 0 1 -1\n",
                env={"FAKE_ZENITY_PRINT": c.path("s.mcs")})
    n = notices(out)
    refused = ["The two backup folders must be on different volumes."] if one_volume else []
    expect(n == ["Choose both backup folders before saving."] + refused + [SAVED],
           "save notices", "\n".join(out))
    expect(sha(c.path("b.mcd")) == card_fixtures.CARD_A_SHA256, "b.mcd holds a.mcd's bytes")
    old = OLD_BACKUP
    for folder in (c.path("bk1"), shm):
        backup = os.path.join(folder, old)
        expect(os.path.getsize(backup) == card_fixtures.SIZE and
               sha(backup) == card_fixtures.FORMATTED_SHA256, "backup " + backup)
    expect_fields(out, 1, dirty=0)
    with open(c.path("memcard-backups.cfg")) as f:
        expect(f.read() == "primary=%s/bk1\nsecondary=%s\n" % (t, shm), "backup settings file")
    new = NEW_BACKUP
    for folder in (c.path("bk1"), shm):
        expect(os.path.exists(os.path.join(folder, new)), "second backup in " + folder)
    old_time = os.stat(c.path("bk1/" + old)).st_mtime_ns
    with open(c.path("bk1/" + new), "r+b") as f:
        f.seek(100)
        byte = f.read(1)
        f.seek(100)
        f.write(bytes([byte[0] ^ 1]))
    card_time = os.stat(c.path("b.mcd")).st_mtime_ns
    out = c.run("open\ncmd 6 1 0 0 1 -1\ncmd 7 1 0 0 1 -1 %s/a.mcd\n" % t, slot1=c.path("b.mcd"))
    expect_line(out, "error Backup %s/bk1/%s does not match its name; move it away and save again."
                % (t, new), "a backup that does not match its name")
    expect(os.stat(c.path("b.mcd")).st_mtime_ns == card_time, "b.mcd untouched")
    expect(os.stat(c.path("bk1/" + old)).st_mtime_ns == old_time, "earlier backup reused")
    expect_line(out, "error %s/a.mcd already exists; Save As never replaces a file." % t,
                "save as refuses an existing file")
    os.remove(c.path("bk1/" + new))
    out = c.run("open\ncmd 7 1 0 0 1 -1 %s/c.mcd\nviews\n" % t)
    expect_line(out, "ok", "save as into a new file")
    expect(sha(c.path("c.mcd")) == sha(c.path("b.mcd")), "c.mcd written")
    expect_fields(out, 1, path=c.path("c.mcd"), dirty=0)

    # A fresh run with the remembered folders: a card changed on disk, a read-only card.
    card_fixtures.write_fixtures(t)
    proc_script = "open\nselect 0 0\ndo request-delete 0\ndo delete-confirm\n"
    out = run_with_disk_change(c, proc_script + "cmd 6 0 0 0 1 -1\n")
    expect_line(out, "error %s/a.mcd changed on disk since it was opened; refresh it or use Save "
                "Card As." % t, "a card changed on disk")
    expect(sha(c.path("a.mcd")) == card_fixtures.FORMATTED_SHA256, "a.mcd keeps the new bytes")
    os.chmod(c.path("b.mcd"), 0o444)
    out = c.run("open\nviews\ncmd 6 1 0 0 1 -1\n")
    expect_fields(out, 1, writable=0)
    expect_line(out, "error %s/b.mcd cannot be written in place; use Save Card As." % t,
                "a read-only card")


def case_one_disk(c):
    """A machine with one disk saves with two folders on it, and says once why that is allowed."""
    if disk_volumes() != 1:
        print("SKIP: this machine has more than one disk")
        sys.exit(77)
    t = c.t
    os.mkdir(c.path("bk1"))
    os.mkdir(c.path("bk2"))
    save = "do request-save 1\ndo save-confirm\nstate\n"
    delete = "select 1 0\ndo request-delete 1\ndo delete-confirm\n"
    out = c.run(EXPORT_SETUP + "cmd 8 0 0 0 0 -1 %s/bk1\ncmd 9 0 0 0 0 -1 %s/bk2\n" % (t, t)
                + save + delete + save + "views\n",
                env={"FAKE_ZENITY_PRINT": c.path("s.mcs")})
    expect(notices(out) == [SAVED + ONE_DISK, SAVED], "the reason is told once",
           "\n".join(out))
    expect_fields(out, 1, dirty=0)
    for folder in ("bk1", "bk2"):
        backup = c.path(folder + "/" + OLD_BACKUP)
        expect(os.path.getsize(backup) == card_fixtures.SIZE and
               sha(backup) == card_fixtures.FORMATTED_SHA256, "backup " + backup)
        expect(os.path.exists(c.path(folder + "/" + NEW_BACKUP)), "second backup in " + folder)


def run_with_disk_change(c, rest):
    """Opens, then overwrites a.mcd with the formatted card before the rest of the script."""
    full = dict(os.environ)
    full["PATH"] = c.bin + os.pathsep + full.get("PATH", "")
    cmd = [c.probe, "--setting", "memcard_path[0]=" + c.path("a.mcd"), "--setting",
           "memcard_path[1]=" + c.path("b.mcd"), "cards"]
    proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                            cwd=c.t, env=full)
    lines = rest.splitlines(True)
    proc.stdin.write(lines[0])
    proc.stdin.flush()
    first = proc.stdout.readline()
    expect(first.startswith("open=1"), "open before the change", first)
    with open(c.path("a.mcd"), "wb") as f:
        f.write(card_fixtures.formatted())
    out, _ = proc.communicate("".join(lines[1:]), timeout=RUN_TIMEOUT)
    return out.splitlines()


def case_rules(c):
    t = c.t
    out = c.run("open\nload 1 %s/missing.mcd\nviews\n" % t)
    expect_line(out, "load=0", "a failed load")
    expect_fields(out, 1, path=c.path("b.mcd"), present=1)
    # A configured card that does not exist yet opens as a new empty card, not written.
    out = c.run("open\nviews\n", slot1=c.path("missing.mcd"))
    expect_fields(out, 1, path=c.path("missing.mcd"), present=1, valid=1, free=15, saves=0,
                  error="")
    expect(not os.path.exists(c.path("missing.mcd")), "nothing is written on opening")
    with open(c.path("short.mcd"), "wb") as f:
        f.write(b"\0" * (card_fixtures.SIZE - 1))
    out = c.run("open\nload 0 %s/short.mcd\nviews\nstate\n" % t)
    expect_line(out, "load=0", "a short card")
    expect_fields(out, 0, path=c.path("a.mcd"))
    expect(notices(out) == ["%s/short.mcd is not a memory card image (131071 bytes, a card has "
                            "131072)." % t], "short card notice", "\n".join(out))
    out = c.run("open\n", extra=("--card-service", "null-open"))
    expect_line(out, "open=0 notice=Cannot create card service", "a service that cannot open")
    out = c.run("open\n", extra=("--model", "opened_in_game=1"))
    expect_line(out, "open=0", "refused while the game runs")

    dirty_both = "open\ndrag 0 0 1 1\nselect 0 1\ndo request-delete 0\ndo delete-confirm\n"
    for close, exit_ready in (("close-manager", 0), ("close-launcher", 1)):
        out = c.run(dirty_both + "do %s\nstate\ndo keep-editing\nstate\ndo %s\ndo discard\nstate\n"
                    "do discard\nstate\n" % (close, close))
        states = [fields(line) for line in out if line.startswith("state ")]
        expect([(s["guard"], s["open"]) for s in states[:2]] == [("3:0" if exit_ready == 0 else
                                                                  "4:0", "1"), ("0:0", "1")],
               "the guard asks for card 1, keep editing drops it", "\n".join(out))
        expect(states[2]["guard"].endswith(":1"), "then card 2", "\n".join(out))
        expect(states[3]["open"] == "0" and states[3]["exit_ready"] == str(exit_ready),
               "both discarded: closed", "\n".join(out))

    out = c.run("open\ndo request-save 1\ndrag 0 0 1 1\ndo save-confirm\nstate\nselect 0 0\n"
                "do request-delete 0\ncmd 1 0 0 0 1 -1\ndo delete-confirm\nstate\nviews\n")
    n = notices(out)
    expect(n[0] == "Draft changed after confirmation was opened; review and save again.",
           "save revision check", str(n))
    expect(sha(c.path("b.mcd")) == card_fixtures.FORMATTED_SHA256, "b.mcd unchanged")
    expect(n[1] == "Save selection changed; select it again", "delete revision check", str(n))
    expect_fields(out, 0, saves=2)

    # "Copy to Card 2" into an empty slot (its card a folder, which no card can be read from)
    # opens a card there first, then copies.
    out = c.run("open\nselect 0 0\ndo copy-selected 0\nstate\ndo run-picker\nstate\nviews\n",
                slot1=t, env={"FAKE_ZENITY_PRINT": c.path("b.mcd")})
    states = [fields(line) for line in out if line.startswith("state ")]
    expect(states[0]["picker"] == "1", "the copy asks for a card first", "\n".join(out))
    expect(notices(out)[1] == "Save copied to the other card draft. Use Save Card to write it.",
           "then copies", "\n".join(out))
    expect_fields(out, 1, path=c.path("b.mcd"), saves=1, dirty=1)

    # Refresh re-reads a clean card at once and asks first for a dirty one.
    out = c.run("open\ndo refresh 0\nstate\nselect 0 0\ndo copy-selected 0\ndo refresh 1\n"
                "state\n")
    states = [fields(line) for line in out if line.startswith("state ")]
    expect(states[0]["guard"] == "0:0" and states[1]["guard"] == "2:1", "refresh guard",
           "\n".join(out))

    # Save As through its dialog asks for confirmation with the chosen target.
    shm = other_volume_folder(t)
    if shm is not None:
        try:
            os.mkdir(c.path("bk1"))
            out = c.run("open\ncmd 8 0 0 0 0 -1 %s/bk1\ncmd 9 0 0 0 0 -1 %s\n"
                        "do request-save-as 0\ndo run-picker\nstate\ndo save-confirm\nstate\n"
                        "views\n" % (t, shm), env={"FAKE_ZENITY_PRINT": c.path("new")})
            states = [fields(line) for line in out if line.startswith("state ")]
            expect(states[0]["save_prompt"] == "1", "the Save As confirmation", "\n".join(out))
            expect(notices(out)[1] == "Memory Card 1 saved. Backups verified.", "saved as",
                   "\n".join(out))
            expect(sha(c.path("new.mcd")) == card_fixtures.CARD_A_SHA256, "new.mcd written")
            expect_fields(out, 0, path=c.path("new.mcd"))
        finally:
            shutil.rmtree(shm, ignore_errors=True)

    out = c.run("open\ndo request-open 0\ndo request-open 1\nstate\n")
    expect(notices(out) == ["A file selection is already pending"], "one pending request",
           "\n".join(out))
    expect(fields(line_starting(out, "state "))["picker"] == "1", "the first request stays")


def case_dialogs(c):
    t = c.t
    long_start = "/" + "x" * 32767
    out = c.run("dialog 0 %s/a.mcd\ndialog 1 %s\ndialog 0 a.mcd\ndialog 0 %s\n"
                "fit abcdefghij 60\nfit ÄÄÄÄÄÄÄÄ 60\nfit abcdef 20\n" % (t, t, long_start))
    expect_line(out, "dialog mode=open title=Open Card folder=%s name=%s/a.mcd ext=mcd confirm=0 "
                "filters=PS1 memory cards|*.mcd;*.mcr;*.mc;*.srm;All files|*.*" % (t, t),
                "open dialog")
    expect_line(out, "mode=save title=Save Card As folder=%s name= ext=mcd confirm=1" % t,
                "a folder as start")
    expect_line(out, "folder= name=a.mcd", "a bare name")
    expect(fields(out[3].replace("folder=/", "folder=x")).get("name") == "",
           "a start path of 32768 bytes leaves the name empty", out[3][:200])
    for text in ("fit=abc...", "fit=ÄÄÄ...", "fit=..."):
        expect_line(out, text, "fit")

    def pick(script, **env):
        return c.run(script, env={k: str(v) for k, v in env.items()})

    out = pick("pick 0 %s/a.mcd\n" % t, FAKE_ZENITY_PRINT=c.path("c.mcd"))
    expect_line(out, "pick path=%s/c.mcd error=" % t, "a chosen file")
    out = pick("pick 0 %s/a.mcd\n" % t, FAKE_ZENITY_EXIT=1)
    expect_line(out, "pick path= error=", "a cancel")
    out = pick("pick 0 %s/a.mcd\n" % t, FAKE_ZENITY_EXIT=5)
    expect_line(out, "pick path= error=The file dialog failed (code 5). No card was changed.",
                "a failure")
    open(c.path("d.mcd"), "w").close()
    if os.path.exists(c.log):
        os.remove(c.log)
    out = pick("pick 1 %s/a.mcd\n" % t, FAKE_ZENITY_PRINT=c.path("d"), FAKE_ZENITY_QUESTION=1)
    expect_line(out, "pick path= error=", "a declined replace question")
    calls = c.zenity_calls()
    expect(len(calls) == 2 and calls[1][0] == "--question" and
           "--text=d.mcd already exists. Replace it?" in calls[1], "the replace question",
           str(calls))
    out = pick("pick 1 %s/a.mcd\n" % t, FAKE_ZENITY_PRINT=c.path("e"))
    expect_line(out, "pick path=%s/e.mcd error=" % t, "the default extension")
    nobin = c.path("nobin")
    os.mkdir(nobin)
    out = c.run("pick 0 %s/a.mcd\n" % t, path=nobin)
    expect_line(out, "pick path= error=The file dialog failed (code 127). No card was changed.",
                "no zenity")


CASES = {"reading": case_reading, "broken": case_broken, "export": case_export_notice,
         "saving": case_saving, "onedisk": case_one_disk, "rules": case_rules,
         "dialogs": case_dialogs}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    if args.probe:
        args.probe = private_executable(args.probe)
    folder = tempfile.mkdtemp(prefix="card_manager_")
    try:
        CASES[args.case](Case(os.path.abspath(args.probe), folder))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("PASS", args.case)


if __name__ == "__main__":
    main()
