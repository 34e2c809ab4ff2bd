"""End-to-end cases of the code-generation host.

fw-fixture is copied into a temporary folder laid out like the build folder; a project tree T
(game.toml, tools/codegen/fenwarp_cli.py, generated/) is made in another temporary folder and
named by FENWARP_PROJECT_ROOT. Runs that must find no tree run from a third folder.
"""

import argparse
import json
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "startup"))
from startup_cases import env_with, expect, fixture, run  # noqa: E402

DISPATCH = "generated/SLUS_000.01_dispatch.cpp"
GAME_TOML = '[game]\nname = "Fenwarp Demo"\nid = "SLUS-00001"\n'
NO_TOOLCHAIN_NOTE = ("No working toolchain found. Run tools/setup.sh (cmake, ninja, g++, the "
                     "mipsel cross compiler), or set MORRANT_TOOLCHAIN_DIR.")


def make_tree(folder, dispatch=True, toml=GAME_TOML):
    tree = os.path.join(folder, "T")
    os.makedirs(os.path.join(tree, "tools", "codegen"))
    os.makedirs(os.path.join(tree, "generated"))
    with open(os.path.join(tree, "game.toml"), "w") as f:
        f.write(toml)
    with open(os.path.join(tree, "tools", "codegen", "fenwarp_cli.py"), "w") as f:
        f.write("import sys\nsys.exit(0)\n")
    if dispatch:
        with open(os.path.join(tree, DISPATCH), "w") as f:
            f.write("// psx_game_unit\n")
    return tree


def tree_env(tree, extra=None):
    env = {"FENWARP_PROJECT_ROOT": tree, "FENWARP_BUILD_DIR": os.path.join(tree, "build")}
    env.update(extra or {})
    return env


def launcher(fw, cwd, script, env):
    path = os.path.join(cwd, "launcher.txt")
    with open(path, "w") as f:
        f.write(script)
    full = {"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy", "FW_FAKE_LAUNCHER": path}
    full.update(env)
    return run([fw, "--launcher", "--headless"], cwd, env=full)


def case_selfcheck(args, root, cwd, work):
    fw = fixture(args, root)
    r = run([fw, "--setup-selfcheck"], cwd, env={"FENWARP_PROJECT_ROOT": ""})
    expect(r.code == 1 and r.out == '{"error": "project root not found"}\n', "no tree", r)
    tree = make_tree(work)
    r = run([fw, "--setup-selfcheck"], cwd, env=tree_env(tree))
    lines = r.out.split("\n")
    expect(r.code == 0 and lines[0] == "{" and lines[-2] == "}" and lines[-1] == "",
           "the report's frame", r)
    report = json.loads(r.out)
    want = [("display_name", "Fenwarp Demo"), ("project_root", tree), ("expected_bios_stem", ""),
            ("expected_bios_id", ""), ("expected_bios_crc32", None), ("game_dispatch", DISPATCH),
            ("game_dispatch_present", True), ("bios_backends_present", True),
            ("sources_missing", False), ("overlay_cache_configured", False),
            ("toolchain_ready", True), ("toolchain_note", "")]
    expect(list(report.items()) == want, f"the report {report}", r)
    with open(os.path.join(tree, "game.toml"), "a") as f:
        f.write("overlay_cache = false\n  overlay_cache\t= true\n")
    r = run([fw, "--setup-selfcheck"], cwd, env=tree_env(tree))
    expect(json.loads(r.out)["overlay_cache_configured"] is True, "the last line wins", r)
    os.remove(os.path.join(tree, DISPATCH))
    r = run([fw, "--setup-selfcheck"], cwd, env=tree_env(tree))
    expect(r.code == 2 and json.loads(r.out)["sources_missing"] is True, "no dispatch unit", r)
    # A tree found by walking up from the working folder must be the user's own.
    below = os.path.join(tree, "a", "b")
    os.makedirs(below)
    r = run([fw, "--setup-selfcheck"], below, env={"FENWARP_PROJECT_ROOT": ""})
    expect(r.code == 2 and json.loads(r.out)["project_root"] == tree, "found upward", r)
    os.chmod(tree, 0o777)
    try:
        r = run([fw, "--setup-selfcheck"], below, env={"FENWARP_PROJECT_ROOT": ""})
    finally:
        os.chmod(tree, 0o700)
    expect(r.code == 1 and f"fenwarp: not trusting {tree}/game.toml for code generation: "
           in r.err, "a group-writable tree is not trusted", r)
    # A control character in the root's path still gives valid JSON.
    odd = make_tree(os.path.join(work, "odd\tname"))
    r = run([fw, "--setup-selfcheck"], cwd, env=tree_env(odd))
    expect(r.code == 0 and json.loads(r.out)["project_root"] == odd, "an escaped path", r)


def case_block(args, root, cwd, work):
    fw = fixture(args, root)
    tree = make_tree(work)
    r = launcher(fw, cwd, "result 1\n", tree_env(tree))
    for line in ("setup_offered=1", "setup_generates=0", "generate_offered=1",
                 "generate_title=Generate BIOS + game C & rebuild",
                 "disc_prepare_title=Generate & rebuild\u2026", "rebuild_after_prepare=1",
                 "relaunch_after_build=1", "toolchain_offered=1", "toolchain_ensure=set",
                 "toolchain_ready=set", "persist_setup=set", "pgo_optimize=set",
                 "disc_count=0"):
        expect(f"in {line}\n" in r.out, f"in {line}", r)
    r = launcher(fw, cwd, "result 1\n", {"FENWARP_PROJECT_ROOT": ""})
    expect("in setup_offered=1\n" in r.out and "in generate=null\n" in r.out
           and "in persist_setup=null\n" in r.out, "no tree", r)
    r = launcher(fw, cwd, "result 1\n", tree_env(tree, {"FENWARP_FORCE_SETUP": "0"}))
    expect("in setup_generates=0\n" in r.out, "FENWARP_FORCE_SETUP=0 forces nothing", r)
    r = launcher(fw, cwd, "result 1\n", tree_env(tree, {"FENWARP_FORCE_SETUP": "1"}))
    expect("in setup_required=1\n" in r.out and "in setup_generates=1\n" in r.out, "forced", r)
    discs = "".join(f'  "disc{i}.cue",\n' for i in range(1, 10))
    with open(os.path.join(tree, "game.toml"), "w") as f:
        f.write(GAME_TOML + f"discs = [\n{discs}]\n")
    r = launcher(fw, cwd, "result 1\n", tree_env(tree))
    expect("in disc_count=8\n" in r.out and "in persist_setup_discs=set\n" in r.out, "nine", r)
    with open(os.path.join(tree, "game.toml"), "w") as f:
        f.write(GAME_TOML + 'discs = ["one.cue"]\n')
    r = launcher(fw, cwd, "result 1\n", tree_env(tree))
    expect("in disc_count=0\n" in r.out, "one disc", r)
    build = os.path.join(tree, "build")
    os.makedirs(build)
    for folder in (tree, cwd, build):
        with open(os.path.join(folder, "bios.cfg"), "w") as f:
            f.write("old.bin\n")
    r = launcher(fw, cwd, 'call persist_setup demo/demo.cue ""\nresult 1\n', tree_env(tree))
    for folder in (tree, cwd, build):
        expect(open(os.path.join(folder, "disc.cfg")).read() == "demo/demo.cue\n"
               and not os.path.exists(os.path.join(folder, "bios.cfg")),
               f"the sidecars in {folder}", r)
    with open(os.path.join(tree, "game.toml"), "w") as f:
        f.write(GAME_TOML + 'discs = ["one.cue", "two.cue"]\n')
    r = launcher(fw, cwd, "call persist_setup_discs - a.cue b.cue\nresult 1\n", tree_env(tree))
    r = launcher(fw, cwd, "result 3\n", tree_env(tree))
    expect(r.code == 1 and "fenwarp-codegen: relaunch requested but no path\n" in r.err,
           "a relaunch without a rebuilt program", r)
    expect(open(os.path.join(tree, "disc.cfg")).read() == "a.cue\nb.cue\n", "a disc set", r)


def case_loop_breaker(args, root, cwd, work):
    fw = fixture(args, root)
    tree = make_tree(work, dispatch=False)
    stamp = os.path.join(tree, ".fenwarp_last_generate")
    with open(stamp, "w") as f:
        f.write(f"{int(time.time()) - 60}\n")
    r = launcher(fw, cwd, "result 1\n", tree_env(tree))
    note = ("fenwarp-codegen: A Generate completed here recently, yet the launcher still cannot "
            f"find {DISPATCH}. generated/ contains: no *_dispatch.cpp at all. Running Generate "
            "again will very likely loop \u2014 please report this to the port maintainer: the "
            "project's boot-EXE names disagree.\n")
    expect(note in r.err and "in setup_required=1\n" in r.out, "the loop-breaker note", r)
    with open(stamp, "w") as f:
        f.write(f"{int(time.time()) - 7 * 3600}\n")
    r = launcher(fw, cwd, "result 1\n", tree_env(tree))
    expect("fenwarp-codegen:" not in r.err, "a stamp seven hours old", r)
    with open(os.path.join(tree, DISPATCH), "w") as f:
        f.write("// psx_game_unit\n")
    r = launcher(fw, cwd, "result 1\n", tree_env(tree))
    expect(not os.path.exists(stamp), "present sources clear the stamp", r)


FAKE_CLI = """import json, os, sys
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "calls.jsonl"), "a") as f:
    f.write(json.dumps(sys.argv[1:]) + "\\n")
if sys.argv[1] == "update-disc-set":
    doomed = os.path.join(here, "remove.txt")
    if os.path.exists(doomed):
        os.remove(open(doomed).read())
    code = os.path.join(here, "disc_set_code.txt")
    sys.exit(int(open(code).read()) if os.path.exists(code) else 0)
with open(os.path.join(here, "argv.json"), "w") as f:
    json.dump([sys.executable] + sys.argv, f)
with open(os.path.join(here, "env.json"), "w") as f:
    json.dump(os.environ.get("FENWARP_TOOLCHAIN_DIR"), f)
sys.stdout.write(open(os.path.join(here, "prints.txt")).read())
sys.stdout.flush()
sys.exit(int(open(os.path.join(here, "code.txt")).read()))
"""


def case_generate(args, root, cwd, work):
    fw = fixture(args, root)
    tree = make_tree(work, dispatch=False)
    cli = os.path.join(tree, "tools", "codegen")
    with open(os.path.join(cli, "fenwarp_cli.py"), "w") as f:
        f.write(FAKE_CLI)
    disc = os.path.join(args.build, "demo", "demo.cue")
    env = tree_env(tree, {"TMPDIR": cwd})
    rows = [('{"event":"phase","phase":"emit","pct":0.5}\n', 0,
             ["progress 0.02 Starting fenwarp generate\u2026\n", "progress 0.50 emit\n",
              "progress 1.00 Generate complete\n", "result 1\n"]),
            ('{"event":"log","message":""}\n', 0, ["result 1\n"]),
            ('{"event":"error","message":"bad dump"}\n', 3,
             ["progress -1.00 bad dump\n", "result 0\n",
              "err Disc verification failed: bad dump\n"]),
            ("", 3, ["err Disc verification failed (wrong dump).\n"]),
            ("boom\n", 2, ["err fenwarp generate failed (exit 2): boom\n"])]
    stamp = os.path.join(tree, ".fenwarp_last_generate")
    for prints, code, wanted in rows:
        with open(os.path.join(cli, "prints.txt"), "w") as f:
            f.write(prints)
        with open(os.path.join(cli, "code.txt"), "w") as f:
            f.write(str(code))
        if os.path.exists(stamp):
            os.remove(stamp)
        r = launcher(fw, cwd, f"call generate {disc}\nresult 1\n", env)
        for line in wanted:
            expect(line in r.out, f"{prints!r}, {code}: {line!r}", r)
        if prints.startswith('{"event":"log"'):
            expect("progress -1.00" not in r.out, "an empty log line reports nothing", r)
        expect(os.path.exists(stamp) == (code == 0), f"the stamp after exit {code}", r)
        if code == 0:
            expect(abs(int(open(stamp).read()) - time.time()) <= 5, "the stamp's time", r)
    argv = json.load(open(os.path.join(cli, "argv.json")))
    expect(argv[2:] == ["generate", "--project-root", tree, "--config",
                        os.path.join(tree, "game.toml"), "--disc", disc, "--gen-marker",
                        "SLUS_000.01_dispatch.cpp", "--json-progress"]
           and argv[1] == os.path.join(cli, "fenwarp_cli.py"), f"the arguments {argv}")
    os.remove(os.path.join(cli, "argv.json"))
    r = launcher(fw, cwd, f"call generate {disc}\nresult 1\n",
                 tree_env(tree, {"TMPDIR": work}))
    expect(f"err This game is running from a temporary folder ({tree}), usually because "
           in r.out and not os.path.exists(os.path.join(cli, "argv.json")),
           "a tree in the temporary folder", r)
    # /tmpx is not below /tmp: only whole path components count.
    other = make_tree(os.path.join(work, "sub"))
    r = launcher(fw, cwd, f"call generate {disc}\nresult 1\n",
                 tree_env(other, {"TMPDIR": os.path.join(work, "su")}))
    expect("temporary folder" not in r.out and "result 1\n" in r.out, "a name prefix", r)


def case_generate_choices(args, root, cwd, work):
    """The disc set recorded before generate, and the BIOS image handed to the generator."""
    fw = fixture(args, root)
    # The launcher offers a disc set only for a game whose game.toml lists one.
    tree = make_tree(work, dispatch=False, toml=GAME_TOML + 'discs = ["a.cue", "b.cue"]\n')
    cli = os.path.join(tree, "tools", "codegen")
    with open(os.path.join(cli, "fenwarp_cli.py"), "w") as f:
        f.write(FAKE_CLI)
    for name, text in (("prints.txt", ""), ("code.txt", "0")):
        with open(os.path.join(cli, name), "w") as f:
            f.write(text)
    env = tree_env(tree, {"TMPDIR": cwd})
    calls = os.path.join(cli, "calls.jsonl")
    toml = os.path.join(tree, "game.toml")
    recording = "progress 0.03 Recording the disc set\u2026\n"
    failed = "progress 0.03 Could not record every disc \u2014 continuing with the boot disc.\n"

    def generate(discs, disc_set_code=0, bios="-"):
        if os.path.exists(calls):
            os.remove(calls)
        with open(os.path.join(cli, "disc_set_code.txt"), "w") as f:
            f.write(str(disc_set_code))
        setup = f"call persist_setup_discs {bios} {' '.join(discs)}\n" if discs else ""
        r = launcher(fw, cwd, f"{setup}call generate a.cue\nresult 1\n", env)
        return r, [json.loads(line) for line in open(calls)]

    # (discs chosen, disc-set exit code, whether the script runs, the progress line it gives)
    rows = [(["a.cue", "b$%.cue", "c'.cue"], 0, True, recording),
            (["a.cue", "b.cue"], 1, True, failed),
            (["a.cue"], 0, False, None),
            (["a.cue", '""', "c.cue"], 0, False, None),
            ([], 0, False, None)]
    for discs, code, runs, line in rows:
        r, seen = generate(discs, code)
        expect("result 1\n" in r.out, f"generate goes on: {discs}, {code}", r)
        wanted = ["update-disc-set", "--game-toml", toml] + discs
        expect((seen[0] == wanted) == runs and seen[-1][0] == "generate"
               and len(seen) == (2 if runs else 1), f"the disc-set call {discs}: {seen}", r)
        if line is not None:
            expect(line in r.out and r.out.index(line) < r.out.index("result 1\n"), line, r)
        else:
            expect("progress 0.03" not in r.out, f"no disc-set step for {discs}", r)

    # The BIOS: a staged image, else the first bios.cfg naming an existing file.
    image = os.path.join(work, "my$bios.bin")
    shutil.copyfile(args.fixture_bios, image)

    def bios_arg(r):
        argv = json.load(open(os.path.join(cli, "argv.json")))
        return argv[argv.index("--bios") + 1] if "--bios" in argv else None

    r, _ = generate(["a.cue", "b.cue"], bios=image)
    expect(bios_arg(r) == image and f"bios={image}\n" in r.err, "a staged BIOS", r)
    for folder in (tree, cwd, os.path.join(tree, "build")):
        if os.path.isdir(folder):
            expect(open(os.path.join(folder, "bios.cfg")).read() == image + "\n",
                   f"bios.cfg in {folder}", r)
    os.remove(image)
    r, _ = generate(["a.cue", "b.cue"], bios=image)
    expect(bios_arg(r) is None, "a BIOS choice naming no image hands none on", r)
    staged = os.path.join(work, "staged.bin")
    shutil.copyfile(args.fixture_bios, staged)
    r = launcher(fw, cwd, f"call persist_setup_discs {staged} a.cue b.cue\n"
                 f"call generate a.cue\nresult 1\n", env)
    expect("result 1\n" in r.out, "a staged BIOS that exists", r)
    # Staged, then deleted while the disc set is recorded: generate refuses.
    with open(os.path.join(cli, "remove.txt"), "w") as f:
        f.write(staged)
    r = launcher(fw, cwd, f"call persist_setup_discs {staged} a.cue b.cue\n"
                 f"call generate a.cue\nresult 1\n", env)
    os.remove(os.path.join(cli, "remove.txt"))
    expect(f"err Staged BIOS not found: {staged}\n" in r.out and "result 0\n" in r.out,
           "a staged BIOS deleted", r)
    # No choice in this run: the sidecars, the project root's first, a missing image skipped.
    cwd_image = os.path.join(cwd, "cwd.bin")
    shutil.copyfile(args.fixture_bios, cwd_image)
    for folder in (tree, cwd):
        for stale in glob_sidecars(folder):
            os.remove(stale)
    with open(os.path.join(tree, "bios.cfg"), "w") as f:
        f.write(os.path.join(work, "missing.bin") + " \t\r\n")
    with open(os.path.join(cwd, "bios.cfg"), "w") as f:
        f.write("cwd.bin\n")
    r, _ = generate([])
    expect(bios_arg(r) == cwd_image, "a sidecar naming a missing image is skipped", r)
    root_image = os.path.join(tree, "root.bin")
    shutil.copyfile(args.fixture_bios, root_image)
    with open(os.path.join(tree, "bios.cfg"), "w") as f:
        f.write("root.bin\n")
    r, _ = generate([])
    expect(bios_arg(r) == root_image, "the project root's sidecar first", r)
    os.remove(os.path.join(tree, "bios.cfg"))
    os.remove(os.path.join(cwd, "bios.cfg"))
    r, _ = generate([])
    expect(bios_arg(r) is None and "bios=(OpenBIOS)\n" in r.err, "no sidecar: built-in", r)

    # A toolchain folder the generator reports reaches the next child, not the process.
    bin_dir = os.path.join(work, "tc", "bin")
    os.makedirs(bin_dir)
    with open(os.path.join(cli, "prints.txt"), "w") as f:
        f.write(json.dumps({"event": "result", "toolchain_bin": bin_dir},
                           separators=(",", ":")) + "\n")
    r = launcher(fw, cwd, "call generate a.cue\ncall generate a.cue\nresult 1\n",
                 tree_env(tree, {"TMPDIR": cwd, "FENWARP_TOOLCHAIN_DIR": ""}))
    expect(r.out.count("result 1\n") == 2
           and json.load(open(os.path.join(cli, "env.json"))) == os.path.join(work, "tc"),
           "FENWARP_TOOLCHAIN_DIR for the next child", r)


def glob_sidecars(folder):
    path = os.path.join(folder, "bios.cfg")
    return [path] if os.path.exists(path) else []


def case_real_generator(args, root, cwd, work):
    fw = fixture(args, root)
    tree = make_tree(work, dispatch=False)
    shutil.rmtree(os.path.join(tree, "tools", "codegen"))
    os.symlink(os.path.join(args.source, "tools", "codegen"), os.path.join(tree, "tools", "codegen"))
    disc = os.path.join(args.build, "demo", "demo.cue")
    env = tree_env(tree, {"TMPDIR": cwd})
    r = launcher(fw, cwd, f"call generate {disc}\nresult 1\n", env)
    fractions = [float(m) for m in re.findall(r"^progress (-?[0-9.]+) ", r.out, re.M)]
    expect("result 1\n" in r.out and any(0.02 <= f <= 1.0 for f in fractions), "generated", r)
    with open(os.path.join(tree, DISPATCH)) as f:
        expect("psx_game_unit" in f.read(), "the game unit", r)
    r = run([fw, "--setup-selfcheck"], cwd, env=env)
    expect(r.code == 0, "the self-check after generate", r)
    os.remove(os.path.join(tree, DISPATCH))
    with open(os.path.join(tree, "game.toml"), "w") as f:
        f.write(GAME_TOML.replace("SLUS-00001", "SLUS-99999"))
    r = launcher(fw, cwd, f"call generate {disc}\nresult 1\n", env)
    expect("err Disc verification failed: disc serial SLUS-00001 does not match game.toml id "
           "SLUS-99999\n" in r.out and not os.path.exists(os.path.join(tree, DISPATCH)),
           "another game's disc", r)


REBUILD_CLI = """import json, os, sys
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, sys.argv[1] + ".json"), "w") as f:
    json.dump({"argv": sys.argv[1:], "cwd": os.getcwd()}, f)
if sys.argv[1] == "rebuild":
    build = sys.argv[sys.argv.index("--build-dir") + 1]
    exe = os.path.join(build, "marrowline")
    with open(exe, "w") as f:
        f.write("#!/bin/sh\\n" + sys.executable + " -c 'import json, os, sys; "
                "json.dump({\\"argv\\": sys.argv[2:], \\"cwd\\": os.getcwd()}, "
                "open(sys.argv[1], \\"w\\"))' " + repr(os.path.join(here, "started.json")) +
                " \\"$@\\"\\n")
    os.chmod(exe, 0o755)
"""


def wait_for(path, seconds=30):
    end = time.time() + seconds
    while time.time() < end and not os.path.exists(path):
        time.sleep(0.2)
    return os.path.exists(path)


def rebuild_tree(work, cwd):
    """A tree whose path holds a space and a quote, with the recording fake CLI: the tree, the
    CLI's folder, the build folder and the environment naming them."""
    tree = make_tree(os.path.join(work, "it's here"))
    cli = os.path.join(tree, "tools", "codegen")
    with open(os.path.join(cli, "fenwarp_cli.py"), "w") as f:
        f.write(REBUILD_CLI)
    return tree, cli, os.path.join(tree, "build"), tree_env(tree, {"TMPDIR": cwd})


def case_rebuild(args, root, cwd, work):
    fw = fixture(args, root)
    tree, cli, build, env = rebuild_tree(work, cwd)
    r = launcher(fw, cwd, "call rebuild\nresult 3\n", env)
    helper = os.path.join(build, "recomp_deferred_rebuild.sh")
    expect(f"out {helper}\n" in r.out and "result 1\n" in r.out
           and "fenwarp: relaunch after generate/rebuild\n" in r.out
           and "fenwarp-codegen: starting deferred rebuild helper\n" in r.err and r.code == 0,
           "the rebuild is scheduled", r)
    started = os.path.join(cli, "started.json")
    expect(wait_for(started), "the rebuilt program starts", r)
    rebuild = json.load(open(os.path.join(cli, "rebuild.json")))
    expect(rebuild["argv"] == ["rebuild", "--project-root", tree, "--config",
                               os.path.join(tree, "game.toml"), "--build-dir", build, "--target",
                               "marrowline", "--exe-basename", "marrowline", "--no-pgo",
                               "--prune-after", "build-intermediates"]
           and rebuild["cwd"] == tree, f"the rebuild's arguments {rebuild}")
    expect(json.load(open(os.path.join(cli, "ensure-toolchain.json")))["argv"] ==
           ["ensure-toolchain", "--project-root", tree], "the toolchain check")
    run_ = json.load(open(started))
    expect(run_ == {"argv": ["--launcher"], "cwd": tree}, f"the new program {run_}")
    log = open(os.path.join(build, "recomp_deferred_rebuild.log")).read()
    expect("Building...\n" in log and "Starting Fenwarp Demo...\n" in log, f"the log {log}")
    # Without the generated game unit the helper stops instead of starting a set-up loop.
    for name in ("started.json", "rebuild.json"):
        os.remove(os.path.join(cli, name))
    os.remove(os.path.join(build, "recomp_deferred_rebuild.log"))
    with open(os.path.join(cwd, "launcher.txt"), "w") as f:
        f.write("call rebuild\nresult 3\n")
    full = {"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy",
            "FW_FAKE_LAUNCHER": os.path.join(cwd, "launcher.txt")}
    full.update(env)
    proc = subprocess.Popen([fw, "--launcher", "--headless"], cwd=cwd, env=env_with(full),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    # The dispatch unit goes away while the program still runs: the helper checks after building.
    os.remove(os.path.join(tree, DISPATCH))
    out, err = proc.communicate(timeout=60)
    expect(proc.returncode == 0 and wait_for(os.path.join(cli, "rebuild.json")),
           f"the second rebuild ran: {out} {err}")
    log_path = os.path.join(build, "recomp_deferred_rebuild.log")
    end = time.time() + 30
    while time.time() < end and "missing" not in (open(log_path).read() if os.path.exists(
            log_path) else ""):
        time.sleep(0.2)
    log = open(log_path).read()
    expect("Build finished but the generated game code is missing:\n" in log
           and not os.path.exists(started), f"the helper stops: {log}")


def case_pgo_optimize(args, root, cwd, work):
    """"Optimize FMV Playback" schedules the same helper with the profile-guided build step."""
    fw = fixture(args, root)
    tree, cli, build, env = rebuild_tree(work, cwd)
    disc = os.path.join(work, "intro.cue")
    with open(disc, "w") as f:
        f.write("FILE \"intro.bin\" BINARY\n")
    refusals = (
        ("call pgo_optimize\nresult 1\n",
         "err Select a playable disc image before optimizing FMV.\n"),
        (f"call pgo_optimize {os.path.join(work, 'missing.cue')}\nresult 1\n",
         "err Select a playable disc image before optimizing FMV.\n"),
    )
    for script, line in refusals:
        r = launcher(fw, cwd, script, env)
        expect("result 0\n" in r.out and line in r.out, f"refused: {line}", r)
    r = launcher(fw, cwd, f"call pgo_optimize {disc}\nresult 3\n", env)
    helper = os.path.join(build, "recomp_deferred_rebuild.sh")
    expect(f"out {helper}\n" in r.out and "result 1\n" in r.out
           and "progress 0.40 Scheduling PGO optimize after exit\u2026\n" in r.out
           and "fenwarp-codegen: starting deferred rebuild helper\n" in r.err and r.code == 0,
           "the optimisation is scheduled", r)
    expect(wait_for(os.path.join(cli, "started.json")), "the optimised program starts", r)
    rebuild = json.load(open(os.path.join(cli, "rebuild.json")))
    expect(rebuild["argv"] == ["rebuild", "--project-root", tree, "--config",
                               os.path.join(tree, "game.toml"), "--build-dir", build, "--target",
                               "marrowline", "--exe-basename", "marrowline", "--disc", disc,
                               "--force-pgo", "--pgo-video"],
           f"the optimisation's arguments {rebuild}")
    log = open(os.path.join(build, "recomp_deferred_rebuild.log")).read()
    expect("PGO optimize (instrument + train + rebuild)...\n" in log
           and "Building...\n" not in log, f"the log {log}")
    os.remove(os.path.join(tree, DISPATCH))
    r = launcher(fw, cwd, f"call pgo_optimize {disc}\nresult 1\n", env)
    expect("err Generated game C is missing \u2014 finish Generate & rebuild in the setup wizard "
           "first.\n" in r.out, "no game code to optimise", r)


def write_exec(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, stat.S_IRWXU)


def case_toolchain(args, root, cwd, work):
    fw = fixture(args, root)
    tree = make_tree(work)
    r = launcher(fw, cwd, "call toolchain_ready\ncall toolchain_update\nresult 1\n", tree_env(tree))
    expect(r.out.count("result 1\n") == 1 and "result 0\n" in r.out, "the system toolchain", r)
    broken = os.path.join(work, "D")
    os.makedirs(os.path.join(broken, "bin"))
    with open(os.path.join(broken, "morrant-toolchain.json"), "w") as f:
        f.write('{"version":"1.0.15"}')
    os.symlink("/usr/bin/cmake", os.path.join(broken, "bin", "cmake"))
    os.symlink("/usr/bin/ld", os.path.join(broken, "bin", "ld"))
    write_exec(os.path.join(broken, "bin", "g++"), "#!/bin/sh\nexit 1\n")
    r = launcher(fw, cwd, "call toolchain_ready\ncall toolchain_repair_note\ncall "
                 "toolchain_update\nresult 1\n", tree_env(tree, {"MORRANT_TOOLCHAIN_DIR": broken}))
    expect(r.out.count("result 0\n") == 3 and f"out The toolchain at {broken}/bin cannot compile "
           "or link (path or library error). Run tools/setup.sh or set MORRANT_TOOLCHAIN_DIR.\n"
           in r.out and "out 1.0.15\n" in r.out and os.path.isdir(broken),
           "a broken toolchain folder is reported and kept", r)
    empty = os.path.join(work, "emptybin")
    os.makedirs(empty)
    no_cmake = {"PATH": empty, "MORRANT_TOOLCHAIN_DIR": ""}
    r = launcher(fw, cwd, "call ensure_toolchain 0\ncall ensure_toolchain 1\n"
                 "call ensure_toolchain 0 x.zip\ncall toolchain_update\nresult 1\n",
                 tree_env(tree, no_cmake))
    expect(r.out.count(f"err {NO_TOOLCHAIN_NOTE}\n") == 2
           and "err This build installs no toolchain packs; run tools/setup.sh.\n" in r.out
           and r.out.count("result 0\n") == 4, "no toolchain", r)
    cache = os.path.join(work, "K")
    os.makedirs(cache)
    os.symlink(os.path.join(work, "gone"), os.path.join(cache, "latest"))
    r = launcher(fw, cwd, "call toolchain_ready\ncall toolchain_repair_note\nresult 1\n",
                 tree_env(tree, {"MORRANT_TOOLCHAIN_CACHE": cache}))
    expect(not os.path.lexists(os.path.join(cache, "latest"))
           and "out Removed a broken toolchain link (compiler or linker failed a smoke test). "
           "Run tools/setup.sh to continue.\n" in r.out, "a dangling latest link", r)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--case", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--fixture", required=True)
    ap.add_argument("--fixture-bios", required=True)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as root, tempfile.TemporaryDirectory() as cwd, \
            tempfile.TemporaryDirectory() as work:
        globals()["case_" + args.case](args, root, cwd, os.path.realpath(work))
    print("PASS", args.case)


if __name__ == "__main__":
    main()
