"""End-to-end cases of a player's own BIOS: the program builds a BIOS module from the image on its
first start, loads it from the cache afterwards and explains every refusal.

The player's image is our own BIOS forged to carry a known model's CRC-32 (its last four bytes,
zero and unused, rewritten). The program folder is a fresh copy of the build's, with the overlay
toolchain copied beside it, so modules are built and cached only in the test's own folders.
"""

import glob
import os
import shutil
import subprocess
import sys
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, HERE)
from forge_bios_crc import forge  # noqa: E402
from no_compiler_path import path_without_compilers, without_compiler_list  # noqa: E402
from startup_cases import (EXECUTING, Run, debug_request, edit_game_toml, expect,  # noqa: E402
                           expect_in_order, env_with, free_port, layout, run, run_case_main, run_until)

SCPH1001_CRC = 0x37157331
# A module build takes a few tens of seconds on a busy machine (the player is told about a minute),
# and several minutes when every core is taken by other builds: the bound only ends a hang.
BUILD_TIMEOUT = 600
PREPARING = ("Preparing your BIOS: SCPH-1001 is not part of this build, so it will be compiled from "
             "your own image now. This happens once and can take a minute; the game starts when it "
             "finishes.\n")
ACCEPTED = ("SCPH-1001 (512 KB, built on first use), SCPH-5500 (512 KB, built on first use), "
            "SCPH-5501 (512 KB, built on first use), SCPH-5552 (512 KB, built on first use)")
BUILD_LINES = ("dump:", "emit:", "compile:", "self-check:", "PSX_BIOS_MODULE_PUBLISHED")


def program_folder(args, root):
    """The program's folder with its overlay toolchain copied beside it (links to system programs
    kept as links)."""
    fw = layout(args, root)
    shutil.copytree(os.path.join(args.build, "overlay_toolchain"), os.path.join(root, "overlay_toolchain"),
                    symlinks=True)
    return fw


def forged_image(root, folder, crc, name):
    with open(os.path.join(root, "bios", "OpenBIOS.BIN"), "rb") as f:
        data = forge(f.read(), crc)
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def module_path(root):
    """The one cache folder of this program's modules and the SCPH-1001 module in it."""
    arch = os.path.join(root, "cache", "bios", "linux-x64")
    folders = os.listdir(arch) if os.path.isdir(arch) else []
    expect(len(folders) == 1 and folders[0].startswith("bm2_") and folders[0].endswith("_f2"),
           f"one module cache folder, got {folders}")
    return os.path.join(arch, folders[0], "SCPH1001_37157331.so")


def start(fw, cwd, bios):
    return run_until([fw, "--headless", "--no-launcher", "--bios", bios], cwd, EXECUTING,
                     timeout=BUILD_TIMEOUT)


def plant_foreign_module(root, path):
    """A library with the four exports that answers another code generator's hash."""
    source = os.path.join(root, "foreign.c")
    with open(source, "w") as f:
        f.write("unsigned psx_bios_module_abi(void) { return 0x00020002u; }\n"
                "unsigned psx_bios_module_codegen_hash(void) { return 0x12345678u; }\n"
                "int psx_bios_module_init(void* a, void* b) { return a && b; }\n"
                "void* psx_bios_module_backend(void) { return 0; }\n")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    r = run(["cc", "-shared", "-fPIC", "-o", path, source], root)
    expect(r.code == 0, "the foreign module must build", r)


def case_bios_module_first_start(args, root, cwd):
    fw = program_folder(args, root)
    bios = forged_image(root, cwd, SCPH1001_CRC, "SCPH1001.BIN")
    probe = start(fw, cwd, os.path.join(cwd, "missing.bin"))
    expect(EXECUTING in probe.out, "the bundled BIOS runs when the named one is missing", probe)
    expect(not os.path.exists(os.path.join(root, "cache")), "no module for a missing image", probe)
    r = start(fw, cwd, bios)
    path = module_path(root)
    expect(os.path.isfile(path), "the module is in the cache", r)
    expect(PREPARING in r.err, "the preparation report", r)
    expect_in_order(r, [f"psx_bios_module: building SCPH1001 backend from {bios} with gcc (one-time; "
                        "this can take a while)\n", *BUILD_LINES,
                        f"psx_bios_module: loaded {path} (SCPH-1001, CRC 37157331)\n",
                        f"fenwarp runtime: loading BIOS from {bios}\n", "image=SCPH-1001", EXECUTING])
    leftovers = [n for n in os.listdir(os.path.dirname(path)) if n != os.path.basename(path)]
    expect(not leftovers, f"nothing but the module is left in the cache folder: {leftovers}", r)

    # The second start loads the cached module: no report, no build.
    r = start(fw, cwd, bios)
    expect(PREPARING not in r.err and "building" not in r.out and "PSX_BIOS_MODULE_PUBLISHED" not in r.out,
           "no build on the second start", r)
    expect_in_order(r, [f"psx_bios_module: loaded {path} (SCPH-1001, CRC 37157331)\n", "image=SCPH-1001",
                        EXECUTING])

    # A module of another code generator is refused, deleted and rebuilt.
    os.remove(path)
    plant_foreign_module(root, path)
    r = start(fw, cwd, bios)
    expect_in_order(r, [f"psx_bios_module: cached module {path} rejected: codegen hash 12345678 != host ",
                        " (rebuilding)\n", "PSX_BIOS_MODULE_PUBLISHED",
                        f"psx_bios_module: loaded {path} (SCPH-1001, CRC 37157331)\n", EXECUTING])


def case_bios_module_tcc(args, root, cwd):
    """A program folder whose toolchain names no g++ and a search path with no C++ compiler (a C
    compiler alone, which cannot build the C++ tier): the module is built with the toolchain's tcc,
    from C, the session runs on it, and a state saved on it loads."""
    fw = program_folder(args, root)
    without_compiler_list(os.path.join(root, "overlay_toolchain"))
    bios = forged_image(root, cwd, SCPH1001_CRC, "SCPH1001.BIN")
    path = path_without_compilers(os.path.join(root, "bin"))
    os.symlink(shutil.which("gcc"), os.path.join(path, "cc"))
    r = run_until([fw, "--headless", "--no-launcher", "--bios", bios], cwd, EXECUTING, env={"PATH": path},
                  timeout=BUILD_TIMEOUT)
    module = module_path(root)
    expect_in_order(r, [f"psx_bios_module: building SCPH1001 backend from {bios} with tcc (one-time; "
                        "this can take a while)\n", "--compiler' 'tcc' '--tcc'", "compile: ModuleSCPH1001_bios.c",
                        "PSX_BIOS_MODULE_PUBLISHED", f"psx_bios_module: loaded {module} (SCPH-1001, CRC 37157331)\n",
                        "image=SCPH-1001", EXECUTING])
    expect(os.path.isfile(module), "the module is in the cache", r)
    reply, status, r = savestate_session(fw, cwd, bios, "save", 0, {"PATH": path})
    expect(reply.get("ok") is True and status.get("last_ok") == 1, f"the save: {reply} {status}", r)
    expect(len(glob.glob(os.path.join(root, "scph1001", "state_*_slot00.pst"))) == 1, "the slot file", r)
    reply, status, r = savestate_session(fw, cwd, bios, "load", 0, {"PATH": path})
    expect(status.get("last_op") == "load" and status.get("last_ok") == 1, f"the state loads: {status}", r)
    expect("PSX_BIOS_MODULE_PUBLISHED" not in r.out, "the cached module serves the later sessions", r)


def savestate_session(fw, cwd, bios, op, slot, env=None):
    """One session over the debug server that saves or loads a slot; the status it ends with."""
    port = free_port()
    proc = subprocess.Popen([fw, "--headless", "--no-launcher", "--bios", bios, "--debug-port", str(port)],
                            cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            env=env_with({"PSX_DEBUG_SERVER": "1", **(env or {})}))
    try:
        # The first session builds the module before its debug server opens.
        reply = debug_request(port, f'{{"cmd":"savestate","id":1,"op":"{op}","slot":{slot}}}',
                              wait=BUILD_TIMEOUT)
        deadline = time.monotonic() + BUILD_TIMEOUT
        status = debug_request(port, '{"cmd":"savestate_status","id":2}')
        while status.get("last_op") != op and time.monotonic() < deadline:
            time.sleep(0.05)
            status = debug_request(port, '{"cmd":"savestate_status","id":2}')
    finally:
        debug_request(port, '{"cmd":"quit"}')
        out, err = proc.communicate(timeout=BUILD_TIMEOUT)
    return reply, status, Run(proc.returncode, out, err)


def case_bios_module_savestates(args, root, cwd):
    fw = program_folder(args, root)
    bios = forged_image(root, cwd, SCPH1001_CRC, "SCPH1001.BIN")
    # A state saved on the player's BIOS lands in its own folder.
    reply, status, r = savestate_session(fw, cwd, bios, "save", 0)
    expect(reply.get("ok") is True and status.get("last_ok") == 1, f"the save: {reply} {status}", r)
    mine = glob.glob(os.path.join(root, "scph1001", "state_*_slot00.pst"))
    expect(len(mine) == 1 and os.path.getsize(mine[0]) > 0 and not os.path.exists(os.path.join(root, "openbios")),
           f"the slot file in scph1001/: {mine}", r)
    reply, status, r = savestate_session(fw, cwd, bios, "load", 0)
    expect(status.get("last_op") == "load" and status.get("last_ok") == 1, f"its own state loads: {status}", r)
    # A state of the bundled BIOS put into that folder is not loaded on the player's BIOS.
    reply, status, r = savestate_session(fw, cwd, os.path.join(root, "bios", "OpenBIOS.BIN"), "save", 1)
    theirs = glob.glob(os.path.join(root, "openbios", "state_*_slot01.pst"))
    expect(status.get("last_ok") == 1 and len(theirs) == 1, f"the bundled BIOS's save: {status}", r)
    shutil.copy(theirs[0], os.path.join(root, "scph1001", os.path.basename(theirs[0])))
    reply, status, r = savestate_session(fw, cwd, bios, "load", 1)
    expect(status.get("last_op") == "load" and status.get("last_ok") == 0,
           f"the bundled BIOS's state is refused: {reply} {status}", r)


def case_bios_module_refusals(args, root, cwd):
    fw = program_folder(args, root)
    bios = forged_image(root, cwd, SCPH1001_CRC, "SCPH1001.BIN")
    toolchain = os.path.join(root, "overlay_toolchain")
    # A compiler that fails, and a truncated module in the cache: the module is refused and
    # deleted, the build fails, and the bundled BIOS stands in.
    failing = os.path.join(root, "failing-cc")
    with open(failing, "w") as f:
        f.write("#!/bin/sh\necho 'cc: cannot compile' >&2\nexit 3\n")
    os.chmod(failing, 0o755)
    with open(os.path.join(toolchain, "compiler.txt"), "w") as f:
        f.write(failing + "  \r\n")
    r = start(fw, cwd, bios)
    expect(PREPARING in r.err and "BIOS Not Prepared: Could not build a backend for this BIOS: "
           "bios_module_build.py exited 1 (see log above)\n\nSee the log beside the executable. Clear the "
           "BIOS field to play on the bundled OpenBIOS.\n" in r.err, "the failed build's report", r)
    expect(f"fenwarp runtime: loading BIOS from {root}/bios/OpenBIOS.BIN\n" in r.out and EXECUTING in r.out,
           "the bundled BIOS runs after a failed build", r)
    path = module_path(root)
    expect(not os.path.exists(path), "a failed build leaves no module", r)
    with open(path, "wb") as f:
        f.write(b"\x7fELF")
    r = start(fw, cwd, bios)
    expect_in_order(r, [f"psx_bios_module: cached module {path} rejected: dlopen failed: ", " (rebuilding)\n",
                        "bios_module_build.py"])
    expect(not os.path.exists(path), "the truncated module is deleted", r)

    # Without the bundled BIOS as a stand-in the program stops.
    edit_game_toml(root, "[recompiler]", "[runtime]\nopenbios = false\n\n[recompiler]")
    r = run([fw, "--headless", "--no-launcher", "--bios", bios], cwd, timeout=BUILD_TIMEOUT)
    expect(r.code == 1 and "BIOS Not Prepared" in r.err and "fenwarp: no BIOS selected; exiting.\n" in r.err,
           "no stand-in without openbios", r)

    # An image of no known model is refused with the list of what this build accepts.
    other = os.path.join(cwd, "other.bin")
    data = bytes(range(256)) * 2048
    with open(other, "wb") as f:
        f.write(data)
    r = run([fw, "--headless", "--no-launcher", "--bios", other], cwd)
    expect(r.code == 1 and f"BIOS Mismatch: That BIOS (524288 bytes, CRC32 {zlib.crc32(data):08X}) is not "
           f"an image this build was compiled from.\n\nThis build accepts: {ACCEPTED}\n\n" in r.err,
           "the mismatch report lists the four models", r)
    # So are an empty file and one above 8 MiB.
    empty = os.path.join(cwd, "empty.bin")
    open(empty, "wb").close()
    r = run([fw, "--headless", "--no-launcher", "--bios", empty], cwd)
    expect(r.code == 1 and "BIOS Mismatch: That BIOS (0 bytes, CRC32 00000000)" in r.err, "an empty file", r)
    huge = os.path.join(cwd, "huge.bin")
    with open(huge, "wb") as f:
        f.truncate(0x800001)
    r = run([fw, "--headless", "--no-launcher", "--bios", huge], cwd)
    # A file that large is not read at all, so it has no CRC-32 to show.
    expect(r.code == 1 and "BIOS Mismatch: That BIOS (8388609 bytes, CRC32 00000000)" in r.err,
           "a file above 8 MiB", r)


# The launcher's script: the settings page, Browse in the BIOS row (the fake zenity answers with
# the player's image), Prepare BIOS in "Switch BIOS?", the job awaited, then PLAY.
LAUNCHER_PREPARE = ("wait:40;view:settings;wait:20;click:989,452;wait:40;click:266,549;wait:20;wait-ready;"
                    "wait:40;click:971,819;wait:900")


def launcher_session(fw, cwd, answer, wanted, script=LAUNCHER_PREPARE):
    """The program's launcher under its own X server, driven by `script`, until the session prints
    `wanted` (or ends); its whole output."""
    fake = os.path.join(cwd, "fakebin")
    os.makedirs(fake, exist_ok=True)
    with open(os.path.join(fake, "zenity"), "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "{answer}"\nexit 0\n')
    os.chmod(os.path.join(fake, "zenity"), 0o755)
    env = {"ZOV_SCRIPT": script, "ZOV_FORCE_USABLE_BOUNDS": "1920x1080", "SDL_AUDIODRIVER": "dummy",
           "PATH": fake + os.pathsep + os.environ["PATH"]}
    return run_until(["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24", fw, "--window-title", "fw-bios"],
                     os.path.dirname(fw), wanted, env=env, timeout=BUILD_TIMEOUT)


def case_bios_module_launcher(args, root, cwd):
    """Prepare BIOS in the launcher of a program folder with no project root around it."""
    fw = program_folder(args, root)
    bios = forged_image(root, cwd, SCPH1001_CRC, "SCPH1001.BIN")
    r = launcher_session(fw, cwd, bios, EXECUTING)
    path = module_path(root)
    expect_in_order(r, [f"psx_bios_module: building SCPH1001 backend from {bios} with gcc", *BUILD_LINES,
                        f"psx_bios_module: loaded {path} (SCPH-1001, CRC 37157331)\n",
                        f"fenwarp runtime: loading BIOS from {bios}\n", "image=SCPH-1001", EXECUTING])
    expect(open(os.path.join(root, "bios.cfg")).read() == bios + "\n", "the choice is remembered", r)
    # The next launch plays on the remembered BIOS from the cache, with no build.
    r = launcher_session(fw, cwd, bios, EXECUTING, script="wait:40;click:971,819;wait:900")
    expect("building" not in r.out and "PSX_BIOS_MODULE_PUBLISHED" not in r.out, "no build on the next launch", r)
    expect_in_order(r, [f"psx_bios_module: loaded {path} (SCPH-1001, CRC 37157331)\n", "image=SCPH-1001", EXECUTING])

    # A preparation that fails (in another player's folder) leaves the choice as it was: PLAY
    # runs the bundled BIOS.
    root = os.path.join(cwd, "second")
    fw = program_folder(args, root)
    failing = os.path.join(root, "failing-cc")
    with open(failing, "w") as f:
        f.write("#!/bin/sh\nexit 3\n")
    os.chmod(failing, 0o755)
    with open(os.path.join(root, "overlay_toolchain", "compiler.txt"), "w") as f:
        f.write(failing + "\n")
    r = launcher_session(fw, cwd, bios, EXECUTING)
    expect_in_order(r, ["bios_module_build.py", f"fenwarp runtime: loading BIOS from {root}/bios/OpenBIOS.BIN\n",
                        EXECUTING])
    expect(not glob.glob(os.path.join(root, "cache", "bios", "*", "*", "*.so")), "no module after a failed build", r)
    cfg = os.path.join(root, "bios.cfg")
    expect(not os.path.exists(cfg) or open(cfg).read().strip() == "", "the failed choice is not remembered", r)


def main():
    run_case_main(globals(), ("--program", "--build", "--fixture", "--fixture-bios"))


if __name__ == "__main__":
    main()
