"""Run-time text translation end to end through xlate-probe, and the program on the demo disc.

Probe cases write translation tables into a fresh folder and run one script per expectation
(switches that are read once run in processes of their own). The program case lays the program
out as the start-up cases do, adds translations/demo.toml beside game.toml and reads the demo's
"tty: " lines.
"""

import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "startup"))
import startup_cases  # noqa: E402  (the program's folder layout)

TABLE = '[[entry]]\nsrc_hex = "82A082A2"\nen = "Hi"\n'
SOURCE = "ram 0x800FFFFF 0082A082A200\nreg 4 0x80100000\nreg 29 0x801FFF00\n"
# Only catches a run that never prints its texture line: a loaded machine may start slowly.
RUN_LIMIT = 120
TEXTURE_LINE = b"DEMO: texture "
DEMO_FORMAT = "44454D4F3A2073746172742C2076626C616E6B206576656E742025780A"


def fail(message, output=""):
    print("FAIL:", message)
    print(output)
    sys.exit(1)


def tables(folder, files):
    base = tempfile.mkdtemp(dir=folder)
    os.makedirs(os.path.join(base, "translations"))
    for name, text in files.items():
        with open(os.path.join(base, "translations", name), "w") as f:
            f.write(text)
    return base


def probe(args, folder, files, script, env=None, lang=None):
    """Runs the script over a base folder holding `files`; (stdout lines, stderr lines)."""
    base = tables(folder, files) if files is not None else tempfile.mkdtemp(dir=folder)
    path = os.path.join(base, "script.txt")
    with open(path, "w") as f:
        f.write(script)
    e = {k: v for k, v in os.environ.items() if not k.startswith("PSX_")}
    e.update(env or {})
    cmd = [args.probe, base] + (["--lang", lang] if lang is not None else []) + [path]
    p = subprocess.run(cmd, capture_output=True, text=True, timeout=60, env=e)
    if p.returncode != 0:
        fail("probe failed: " + " ".join(cmd), p.stdout + p.stderr)
    return p.stdout.splitlines(), p.stderr.splitlines()


def expect(got, want, name):
    if got != want:
        fail(f"{name}: got {got!r}, expected {want!r}")


def case_redirect(args, folder):
    script = SOURCE + "call\nregs\nstr 4\npeek 0x80100000 5\njson stats\n"
    out, _ = probe(args, folder, {"t.toml": TABLE}, script)
    expect(out[0], "a0=801ff600 a1=00000000 a2=00000000 a3=00000000 sp=801fff00", "regs")
    expect(out[1], "r4: 82 67 82 89 00", "the copy")
    expect(out[2], "82 A0 82 A2 00", "the guest's own text")
    expect(out[3], '{"lang":"en","apply":true,"capture":false,"table_entries":1,'
           '"distinct_captured":0,"calls":1,"hits":1,"glyph_labels":0,"glyph_patched":0,'
           '"glyph_pending":0,"vram_patches":0,"vram_applied":0,"msg_inplace":0,'
           '"msg_inplace_patched":0,"msg_inplace_pending":0}', "stats")
    out, _ = probe(args, folder, {"t.toml": TABLE}, script, {"PSX_XLATE_LE": "1"})
    expect(out[1], "r4: 67 82 89 82 00", "low byte first")
    out, _ = probe(args, folder, {"t.toml": TABLE}, "json stats\n", lang='a"b')
    expect(json.loads(out[0])["lang"], 'a"b', "an escaped language")


def case_terminators(args, folder):
    ffff = '[[entry]]\nsrc_hex = "82A082A2"\nterm = "ffff"\nen = "A\\nB"\n'
    nul = '[[entry]]\nsrc_hex = "82A082A2"\nen = "A\\nB"\n'
    control = '[[entry]]\nsrc_hex = "82A00382A2"\nen = "Hi"\n'
    cases = [
        ("FF FF source", ffff, "ram 0x800FFFFF FF82A082A2FFFF\n", {}, "r4: 82 60 FE FF 82 61 FF FF"),
        ("NUL source", nul, "ram 0x800FFFFF 0082A082A200\n", {}, "r4: 82 60 82 61 00"),
        ("control byte", control, "ram 0x800FFFFF 0082A00382A200\n", {}, "r4: 82 A0 03 82 A2 00"),
        ("control byte allowed", control, "ram 0x800FFFFF 0082A00382A200\n",
         {"PSX_XLATE_ALLOW_NUL": "1"}, "r4: 82 67 82 89 00"),
    ]
    for name, table, ram, env, want in cases:
        out, _ = probe(args, folder, {"t.toml": table},
                       ram + "reg 4 0x80100000\nreg 29 0x801FFF00\ncall\nstr 4\n", env)
        expect(out[0], want, name)


def case_two_registers(args, folder):
    table = TABLE + '[[entry]]\nsrc_hex = "82A482A6"\nen = "Yo"\n'
    out, _ = probe(args, folder, {"t.toml": table}, SOURCE +
                   "ram 0x80100010 82A482A600\nreg 5 0x80100010\ncall\nregs\nstr 4\nstr 5\n")
    expect(out[0], "a0=801ff600 a1=801ff3f8 a2=00000000 a3=00000000 sp=801fff00", "regs")
    expect(out[1], "r4: 82 67 82 89 00", "first copy")
    expect(out[2], "r5: 82 78 82 8F 00", "second copy")


def case_capture(args, folder):
    env = {"PSX_XLATE_CAPTURE": "1"}
    out, _ = probe(args, folder, None, SOURCE + "call 0x80012340\njson list\n", env)
    listed = json.loads(out[0])
    expect(len(listed), 1, "one captured text")
    expect(out[0].startswith('[{"hash":"8bd53861afcf9309","addr":"80100000",'), True, "record")
    for key, want in (("len", 4), ("count", 1), ("term", "nul"), ("xl", False),
                      ("hex", "82a082a2"), ("pc", "80012340")):
        expect(listed[0][key], want, key)
    out, _ = probe(args, folder, {"t.toml": TABLE}, SOURCE + "call\njson todo\n", env)
    expect(out[0], "[]", "todo with every text translated")


def case_patches(args, folder):
    label7 = ('[[glyph_label]]\naddr = 0x80100100\nsrc_hex = "41424344454647"\nen = "ABCD"\n')
    label8 = ('[[glyph_label]]\naddr = 0x80100100\nsrc_hex = "4142434445464748"\nen = "AB"\n')
    message = ('[[entry]]\nsrc_hex = "414243444546"\nram_addr = 0x80100200\nen = "ABCD"\n')
    # A width whose end wrapped round the 32-bit range passed the range check and asked for a
    # label of 4 GiB.
    wrapping = ('[[glyph_label]]\naddr = 0x80100100\nwidth = 4294967295\nsrc_hex = "414243"\n'
                'en = "AB"\n')
    cases = [
        ("label wider than RAM", wrapping, "ram 0x80100100 41424344\n", "peek 0x80100100 4",
         "41 42 43 44"),
        ("label width 7", label7, "ram 0x80100100 41424344454647\n", "peek 0x80100100 7",
         "60 82 61 82 62 82 47"),
        ("label width 8", label8, "ram 0x80100100 4142434445464748\n", "peek 0x80100100 8",
         "60 82 61 82 40 81 40 81"),
        ("in-place message", message, "ram 0x80100200 41424344454647\n", "peek 0x80100200 7",
         "60 82 61 82 62 82 00"),
    ]
    for name, table, ram, peek, want in cases:
        out, _ = probe(args, folder, {"t.toml": table}, ram + "reg 29 0x801FFF00\ncall\n" + peek +
                       "\n")
        expect(out[0], want, name)
    vpatch = '[[vram_patch]]\nx = 0\ny = 0\nw = 2\nh = 1\nsrc_hex = "11112222"\nen_hex = "33334444"\n'
    out, _ = probe(args, folder, {"t.toml": vpatch},
                   "vram 0 0 11112222\nupload 0 0 16 16\nvpeek 0 0 2\n")
    expect(out[0], "0x3333 0x4444", "patch applied by the upload")
    out, _ = probe(args, folder, {"t.toml": vpatch},
                   "vram 0 0 11112322\nupload 0 0 16 16\nvpeek 0 0 2\nvram 0 0 11112222\n"
                   "json vpatch\nvpeek 0 0 2\n")
    expect(out[0], "0x1111 0x2223", "one differing pixel")
    expect(out[1], '{"applied_now":1,"patches":[{"x":0,"y":0,"w":2,"h":1,"applied":1}]}',
           "vpatch")
    expect(out[2], "0x3333 0x4444", "patch applied by vpatch")


def loaded_line(err):
    lines = [line for line in err if line.startswith("[xlate]")]
    return lines


def case_tables(args, folder):
    fr = '[[entry]]\nsrc_hex = "82A082A2"\nfr = "Salut"\nen = "Hi"\n'
    fr5 = '[[entry]]\nsrc_hex = "82A082A2"\nfr = 5\nen = "Hi"\n'
    all_kinds = (TABLE + '[[glyph_label]]\naddr = 0x80100100\nsrc_hex = "4142"\nen = "AB"\n'
                 '[[vram_patch]]\nx = 0\ny = 0\nw = 1\nh = 1\nsrc_hex = "1111"\nen_hex = "2222"\n'
                 '[[msg_sep]]\naddr = 0x80100300\n')
    blank = '[[entry]]\nsrc_hex = "82A0 82A2"\nen = "Hi"\n'
    wide = '[[vram_patch]]\nx = 1000\ny = 0\nw = 30\nh = 1\nsrc_hex = "%s"\nen_hex = "%s"\n' % (
        "11" * 60, "22" * 60)
    inplace = '[[entry]]\nsrc_hex = "82A082A2"\nram_addr = 0x80100200\nen = "Hi"\n'
    b_wins = {"b.toml": '[[entry]]\nsrc_hex = "82A082A2"\nen = "Yo"\n', "a.toml": TABLE}
    run_copy = SOURCE + "call\nstr 4\n"
    # name, files, script, env, lang, wanted summary counts and state, wanted copy (or None)
    cases = [
        ("PSX_LANG=fr", {"t.toml": fr}, run_copy, {"PSX_LANG": "fr"}, None,
         "1 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace from 1 file(s)",
         "(lang=fr apply=on)", "r4: 82 72 82 81 82 8C 82 95 82 94 00"),
        ("fr = 5", {"t.toml": fr5}, "", {"PSX_LANG": "fr"}, None, "0 entries", "apply=off",
         None),
        ("--lang jp", {"t.toml": all_kinds}, "", {}, "jp",
         "1 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace", "(lang=jp apply=off)",
         None),
        ("--lang en", {"t.toml": all_kinds}, "", {}, "en",
         "1 entries + 1 glyph-labels + 1 vram-patches + 0 msg-inplace", "(lang=en apply=on)",
         None),
        ("blank in src_hex", {"t.toml": blank}, "", {}, None, "0 entries", "apply=off", None),
        ("b.toml read last", b_wins, run_copy, {}, None, "2 entries", "from 2 file(s)",
         "r4: 82 78 82 8F 00"),
        ("vram patch past the edge", {"t.toml": wide}, "", {}, None, "0 vram-patches",
         "apply=off", None),
        ("ram_addr", {"t.toml": inplace}, "", {}, None, "1 entries + 0 glyph-labels + "
         "0 vram-patches + 1 msg-inplace", "apply=on", None),
        ("invalid TOML", {"t.toml": "[[entry]\n", "u.toml": TABLE}, "", {}, None, "1 entries",
         "from 1 file(s)", None),
    ]
    for name, files, script, env, lang, counts, state, copy in cases:
        out, err = probe(args, folder, files, script, env, lang)
        summary = loaded_line(err)
        if len(summary) != 1 or counts not in summary[0] or state not in summary[0]:
            fail(f"{name}: summary {summary!r}, expected {counts!r} and {state!r}")
        if copy is not None:
            expect(out[0], copy, name)
    out, err = probe(args, folder, {"t.toml": TABLE}, "lang en\nlang fr\n")
    expect(len(loaded_line(err)), 2, "the same language set again loads nothing")
    out, err = probe(args, folder, None, "json stats\n")
    expect(loaded_line(err), [], "no translations folder")


def case_native(args, folder):
    def run(*argv):
        p = subprocess.run([args.probe] + list(argv), capture_output=True, text=True, timeout=60)
        return p.stdout.strip()

    expect(run("native-encode", "5", "2", "abc def"), "0010 0011 1012 0013 0014 6015", "encode")
    expect(run("native-encode", "5", "2", "abc\n"),
           "error: Translation ends with an empty line/page", "trailing line feed")
    sha = "ab" * 32
    def catalog(name, language, entries):
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            json.dump({"schema": 1, "language": language, "entries": entries}, f)
        return path
    entry = {"id": "m1", "original": "x", "translation": "y", "source_sha256": sha}
    pt = catalog("pt.json", "pt", [entry])
    expect(run("native-catalog", pt, "en"),
           "error: Expected native-text schema 1 and the selected language", "other language")
    expect(run("native-catalog", pt, ""), "ok entries=1", "any language")
    upper = catalog("upper.json", "pt", [dict(entry, source_sha256=sha.upper())])
    expect(run("native-catalog", upper, "pt"), "error: Missing source SHA-256: m1", "capitals")
    big = os.path.join(folder, "big.json")
    with open(big, "w") as f:
        f.write(" " * (8 * 1024 * 1024 + 1))
    expect(run("native-catalog", big, "pt"), "error: Translation catalog exceeds 8 MiB", "8 MiB")
    # An 8 x 12 atlas of two cells side by side (16 x 12 pixels, two per byte): the source glyph's
    # ink reaches row 9, the third row from the bottom.
    atlas = bytearray(16 * 12 // 2)
    for row in range(2, 10):
        atlas[row * 8 + 1] = 0x11
    path = os.path.join(folder, "atlas.bin")
    with open(path, "wb") as f:
        f.write(atlas)
    expect(run("native-compose", path, "16", "12", "8", "12", "0", "1", "6", "0"),
           "error: No native-font room for cedilla", "cedilla")
    expect(run("native-compose", path, "16", "12", "8", "12", "0", "1", "3", "0"), "ok", "turned")


def case_program(args, root, cwd):
    fw = startup_cases.layout(args, root)
    # This table takes the place of the demo's own.
    os.makedirs(os.path.join(root, "translations"), exist_ok=True)
    with open(os.path.join(root, "translations", "demo.toml"), "w") as f:
        f.write('[[entry]]\nsrc_hex = "%s"\nen = "Hi"\n' % DEMO_FORMAT)

    def run(env):
        """The run's standard error as bytes: the guest's "tty: " lines go there. The run ends
        once the demo has printed its texture line (its start line comes before)."""
        err_path = os.path.join(cwd, "stderr.txt")
        with open(err_path, "wb") as err_file:
            proc = subprocess.Popen([fw, "--headless"], cwd=cwd, stdout=subprocess.DEVNULL,
                                    stderr=err_file, env=startup_cases.env_with(env))
        end = time.monotonic() + RUN_LIMIT
        while TEXTURE_LINE not in open(err_path, "rb").read():
            if proc.poll() is not None or time.monotonic() > end:
                break
            time.sleep(0.1)
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=60)
        return open(err_path, "rb").read()

    err = run({})
    lines = err.split(b"\n")
    summary = [line for line in lines if line.startswith(b"[xlate]")]
    expect(summary, [("[xlate] loaded 1 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace "
                      "from 1 file(s) in %s/translations (lang=en apply=on)" % root).encode()],
           "summary")
    if any(line.startswith(b"tty: DEMO: start, vblank event") for line in lines):
        fail("the demo's text was not translated", err.decode("utf-8", "replace"))
    if not any(line.startswith(b"tty: \x82\x67\x82\x89DEMO: texture ") for line in lines):
        fail("no translated tty line", err.decode("utf-8", "replace"))
    err = run({"PSX_LANG": "jp"})
    lines = err.split(b"\n")
    if not any(line.startswith(b"[xlate]") and line.endswith(b"(lang=jp apply=off)")
               for line in lines) or b"\ntty: DEMO: start, vblank event " not in err:
        fail("PSX_LANG=jp", err.decode("utf-8", "replace"))
    os.rename(os.path.join(root, "translations"), os.path.join(root, "elsewhere"))
    if b"[xlate]" in run({}):
        fail("a summary without translations")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--case", required=True)
    ap.add_argument("--probe", required=True)
    ap.add_argument("--program")
    ap.add_argument("--build")
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as root, tempfile.TemporaryDirectory() as cwd:
        if args.case == "program":
            case_program(args, root, cwd)
        else:
            globals()["case_" + args.case](args, root)
    print("PASS", args.case)


if __name__ == "__main__":
    main()
