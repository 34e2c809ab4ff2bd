#!/usr/bin/env python3
"""modrt end to end: the disc layer of a 1,000-sector ISO through the disc interface, the launch
timing ring, override arming that clashes, the title netplay commit under a profile, hook
dispatch, live options, commands and mod snapshots through test plugins, the scope digest and the
parsers. Fixtures are made in the current (fresh) working folder."""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys


def fail(message, out=""):
    print("FAIL:", message)
    print(out)
    sys.exit(1)


def run(args, *argv):
    p = subprocess.run([args.modrt] + list(argv), capture_output=True, text=True, timeout=60)
    return p.returncode, p.stdout, p.stderr


def resource(rid, data, name):
    return ('[[resource]]\nfeature = "f"\nid = "%s"\nlabel = "%s"\ndefault = "%s"\nsize = %d\n'
            'sha256 = "%s"\n' % (rid, rid, name, len(data), hashlib.sha256(data).hexdigest()))


def make_root(folder, values, plugin="test.disc-layer", package="p"):
    """The package, feature f enabled with the option values, the plugin and three verified files."""
    shutil.rmtree(folder, ignore_errors=True)
    pkg = os.path.join(folder, "installed", package, "1.0.0")
    os.makedirs(pkg)
    blocks = bytearray()
    for s in range(15):
        b = bytearray([s + 1]) * 2336
        b[0:8] = b"\0\0\x08\0\0\0\x08\0"
        blocks += b
    files = {"extent": bytes(blocks), "audio": bytes(300 * 2352), "file": b"BOOT = cdrom:\\NEW.EXE;1\n"}
    manifest = ('format_version = 13\nid = "%s"\nversion = "1.0.0"\nname = "P"\n[[target]]\n'
                'game_id = "*"\n[[feature]]\nid = "f"\nname = "F"\n' % package)
    for option in ("extents", "cdda", "replace"):
        manifest += ('[[option]]\nfeature = "f"\nid = "%s"\nlabel = "%s"\ntype = "choice"\n'
                     'default = ""\n' % (option, option))
        for value in ("", "10,5", "100,200", "SYSTEM.CNF"):
            manifest += '[[option.choice]]\nvalue = "%s"\nlabel = "%s"\n' % (value, value or "none")
    for rid, data in files.items():
        with open(os.path.join(pkg, rid + ".bin"), "wb") as f:
            f.write(data)
        manifest += resource(rid, data, rid + ".bin")
    manifest += '[[plugin]]\nfeature = "f"\nid = "%s"\n' % plugin
    with open(os.path.join(pkg, "manifest.toml"), "w") as f:
        f.write(manifest)
    state = ('format_version = 2\n[[package]]\nid = "%s"\nenabled = true\n[[feature]]\n'
             'package_id = "%s"\nid = "f"\nenabled = true\n[feature.values]\n' % (package, package))
    for k, v in values.items():
        state += '"%s" = "%s"\n' % (k, v)
    with open(os.path.join(folder, "state.toml"), "w") as f:
        f.write(state)
    return folder, files


def make_settings_root(folder):
    """Package s with the feature main whose options speed and a.b are the title's settings."""
    shutil.rmtree(folder, ignore_errors=True)
    pkg = os.path.join(folder, "installed", "s", "1.0.0")
    os.makedirs(pkg)
    manifest = ('format_version = 13\nid = "s"\nversion = "1.0.0"\nname = "S"\n[[target]]\n'
                'game_id = "*"\n[[feature]]\nid = "main"\nname = "Main"\n')
    for option, default in (("speed", 2), ("a.b", 0)):
        manifest += ('[[option]]\nfeature = "main"\nid = "%s"\nlabel = "%s"\ntype = "integer"\n'
                     'min = 0\nmax = 9\ndefault = %d\n' % (option, option, default))
    with open(os.path.join(pkg, "manifest.toml"), "w") as f:
        f.write(manifest)
    with open(os.path.join(folder, "state.toml"), "w") as f:
        f.write("format_version = 2\n")
    return folder


def title_cases(args, iso):
    """The host's settings fingerprint from its offer, the joiner's commit against it, and the
    package-negotiating commit handing over to the profile."""
    root = make_settings_root("root_title")
    profile = ["--profile", "t1", "--settings", "s", "main"]
    offer = ["--offer", "s", "1.0.0", "main=speed~3"]
    code, out, err = run(args, root, "GAME", iso, "netplay", "settings-fp", *profile, *offer)
    # Every option of the feature, by byte order of the ids, offer values over the defaults.
    text = "psx-trusted-settings-v1\ns\n1.0.0\nmain\na.b=0\nspeed=3\n"
    host = hashlib.sha256(text.encode()).hexdigest()
    if "settings_fp=" + host not in out.splitlines():
        fail("settings fingerprint of the offer", out + err)
    code, out, err = run(args, root, "GAME", iso, "netplay", "title", *profile, *offer, "--fp", host)
    lines = out.splitlines()
    if ("result=1" not in lines or "fenwarp: title netplay profile t1 (test.view)" not in lines
            or "session_plan_fp=" not in lines or not any(len(l) == 69 for l in lines if l.startswith("plan="))):
        fail("title commit agreeing with the host", out + err)
    code, out, err = run(args, root, "GAME", iso, "netplay", "title", *profile, *offer, "--fp", "0" * 64)
    lines = out.splitlines()
    if ("result=0" not in lines or "plan=" not in lines or
            "error: Title netplay settings fingerprint does not match the host offer" not in lines):
        fail("title commit against another host", out + err)
    code, out, err = run(args, root, "GAME", iso, "netplay", "negotiated", "--profile", "t1")
    lines = out.splitlines()
    if "result=1" not in lines or "plan=t1" not in lines:
        fail("negotiated commit under a title profile", out + err)


def make_test_plugin_root(folder, enabled):
    """Packages test.hooks (feature f), test.hooks2 (g) and test.snap (s), each naming its own
    plugin; f and g have the option o (a, yes, no). `enabled` lists the packages switched on, in
    plan order."""
    shutil.rmtree(folder, ignore_errors=True)
    features = {"test.hooks": "f", "test.hooks2": "g", "test.snap": "s"}
    for package, feature in features.items():
        pkg = os.path.join(folder, "installed", package, "1.0.0")
        os.makedirs(pkg)
        manifest = ('format_version = 13\nid = "%s"\nversion = "1.0.0"\nname = "P"\n[[target]]\n'
                    'game_id = "*"\n[[feature]]\nid = "%s"\nname = "F"\n' % (package, feature))
        if package != "test.snap":
            manifest += ('[[option]]\nfeature = "%s"\nid = "o"\nlabel = "o"\ntype = "choice"\n'
                         'default = "a"\n' % feature)
            for value in ("a", "yes", "no"):
                manifest += '[[option.choice]]\nvalue = "%s"\nlabel = "%s"\n' % (value, value)
        manifest += '[[plugin]]\nfeature = "%s"\nid = "%s"\n' % (feature, package)
        with open(os.path.join(pkg, "manifest.toml"), "w") as f:
            f.write(manifest)
    state = "format_version = 2\n"
    for package in enabled:
        state += ('[[package]]\nid = "%s"\nenabled = true\n[[feature]]\npackage_id = "%s"\n'
                  'id = "%s"\nenabled = true\n' % (package, package, features[package]))
    with open(os.path.join(folder, "state.toml"), "w") as f:
        f.write(state)
    return folder


def expect_lines(what, out, wanted, prefixes=()):
    lines = out.splitlines()
    for want in wanted:
        if want not in lines:
            fail("%s: %s" % (what, want), out)
    for prefix in prefixes:
        if not any(l.startswith(prefix) for l in lines):
            fail("%s: a line beginning %s" % (what, prefix), out)


def hook_cases(args, iso):
    """Hook dispatch, live options, commands and mod snapshots through the test plugins."""
    both = make_test_plugin_root("root_hooks", ["test.hooks", "test.hooks2"])
    code, out, err = run(args, both, "GAME", iso, "hooks")
    expect_lines("both hook plugins", out + err, [
        "counters entry=4 guest=1 insn=3 pcm=1",
        "entry 80020000 -> 1 r2=1111 pc=80010040",  # the second plugin's filter never runs
        "entry 80020100 -> 0 r2=2222 pc=0",
        "entry a0020000 -> 1 r2=1111 pc=80010040",
        "entry 80020004 -> 0 r2=0 pc=0",
        "guest 8f000000 -> 1 r2=3333 pc=80010040",
        "insn 80030000 -> r3=10",
        "insn 80030000 -> r3=0",  # the word at pc changed: the hook stays quiet
        "mem 80030004 80100000 -> 80100100",
        "counter mod.memory_address.bad_alignment=1",
        "pcm 100 -200 -> 202 -398",
        "replace 00040000 -> 1 r2=5555 pc=80010040",
        "replace a0040000 -> 1 r2=5555 pc=80010040",
    ], ["guest 8f000004 -> 0", "guest cf000000 -> 0", "replace 80040002 -> 0"])
    second = make_test_plugin_root("root_hooks2", ["test.hooks2"])
    code, out, err = run(args, second, "GAME", iso, "hooks")
    expect_lines("the second hook plugin alone", out + err, [
        "counters entry=2 guest=0 insn=1 pcm=1", "entry 80020000 -> 1 r2=4444 pc=80010040"])
    none = make_test_plugin_root("root_hooks_none", [])
    code, out, err = run(args, none, "GAME", iso, "hooks")
    expect_lines("no hook plugin", out + err, ["counters entry=0 guest=0 insn=0 pcm=0"])

    code, out, err = run(args, both, "GAME", iso, "live", "test.hooks", "f", "o", "yes", "no")
    expect_lines("live change taken, then refused", out + err,
                 ["live yes -> 1 now=yes", "live no -> 0 now=yes"])
    code, out, err = run(args, both, "GAME", iso, "live", "test.hooks2", "g", "o", "yes")
    expect_lines("no live callback", out + err, ["live yes -> 0 now=a"])
    code, out, err = run(args, both, "GAME", iso, "cmd", "test.echo", "a b")
    expect_lines("command", out + err, ["result=7 reply=a b"])
    code, out, err = run(args, both, "GAME", iso, "cmd", "nope")
    expect_lines("unknown command", out + err, ["result=-1 reply="])

    snap = make_test_plugin_root("root_snap", ["test.snap"])
    code, out, err = run(args, snap, "GAME", iso, "snapshot")
    expect_lines("snapshot provider active", out + err, [
        "ready=1 cookie=1fb237c2 size=41 block=4d534e500100000001000000000000000100000009000000"
        "04000000746573742e736e617041424344",
        "validate=1", "matches 1fb237c2=1 00000000=0"])
    code, out, err = run(args, none, "GAME", iso, "snapshot")
    expect_lines("snapshot provider inactive", out + err, [
        "ready=1 cookie=00000000 size=0 block=", "matches 1fb237c2=0 00000000=1"])


def make_iso(genisoimage):
    os.makedirs("iso_root", exist_ok=True)
    with open("iso_root/SYSTEM.CNF", "w") as f:
        f.write("BOOT = cdrom:\\X.EXE;1\n")
    subprocess.run([genisoimage, "-quiet", "-o", "iso1000.iso", "-V", "T", "iso_root"], check=True)
    os.truncate("iso1000.iso", 1000 * 2048)
    return os.path.abspath("iso1000.iso")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--modrt", required=True)
    ap.add_argument("--genisoimage", required=True)
    args = ap.parse_args()
    iso = make_iso(args.genisoimage)

    root, files = make_root("root_extents", {"extents": "10,5"})
    code, out, err = run(args, root, "GAME", iso, "disc", "--raw", "1000", "--file", "SYSTEM.CNF")
    lines = out.splitlines()
    for want in ("stock_sectors=1000 tracks=2 sectors=1015 extent_start=1000",
                 "raw 1000: 00ffffffffffffffffffff0000152502"):
        if want not in lines:
            fail("extents: " + want, out + err)
    stock = [l for l in lines if l.startswith("file SYSTEM.CNF: start=")]
    if not stock or "start=1015" in stock[0]:
        fail("without replace the stock file is read", out)

    root, files = make_root("root_cdda", {"cdda": "100,200"})
    code, out, err = run(args, root, "GAME", iso, "disc", "--cdda", "160")
    for want in ("cdda tracks=3 start1=0 start2=150 start3=250 leadout=450", "cdda 160: result=1 stock=0"):
        if want not in out.splitlines():
            fail("cdda: " + want, out + err)

    root, files = make_root("root_replace", {"extents": "10,5", "replace": "SYSTEM.CNF"})
    code, out, err = run(args, root, "GAME", iso, "disc", "--file", "SYSTEM.CNF")
    want = "file SYSTEM.CNF: start=1015 size=%d sha256=%s" % (
        len(files["file"]), hashlib.sha256(files["file"]).hexdigest())
    if want not in out.splitlines():
        fail("replaced file", out + err)

    root, files = make_root("root_clash", {}, plugin="test.override-clash")
    code, out, err = run(args, root, "GAME", iso, "report")
    if code != 1 or "fenwarp: Cannot arm function override test.override-clash:b (registration error 3)" not in err:
        fail("override clash", out + err)

    # A second commit reuses the first one's disc hash; a package id of 64 bytes is cut to 63 in
    # the plugin callback's timing record, which says so.
    long_id = "q" * 64
    root, files = make_root("root_commits", {}, package=long_id)
    code, out, err = run(args, root, "GAME", iso, "report", "--commits", "2")
    lines = out.splitlines()
    if code != 0 or "mod-report: counters startup.disc_hash=1" not in lines:
        fail("two commits hash the disc once", out + err)
    callback = [l for l in lines if "stage=plugin_callback" in l]
    if len(callback) != 1 or "truncated=1 package=%s feature=f" % long_id[:63] not in callback[0]:
        fail("long package id in the plugin callback record", out + err)

    title_cases(args, iso)
    hook_cases(args, iso)

    code, out, err = run(args, "timing-ring", "300", "10")
    if out.splitlines() != ["count=10 total=300 overwritten=44 first_seq=291", "stage16=unknown"]:
        fail("timing ring", out)
    code, out, err = run(args, "scope-digest", "0=3")
    if out.strip() != "b314b95fcce892c5d821c1210d2ff8148144ca662caa301d4578ecaca0c72870":
        fail("scope digest", out)
    for name, text, want in (("internal_resolution", "1080p", "1080"), ("resolution_min", "4K", "2160"),
                             ("supersample", "4.0001", "0"), ("rewind_interval", "5", "15")):
        code, out, err = run(args, "parse", name, text)
        if out.strip() != want:
            fail("parse %s %s" % (name, text), out + err)
    print("PASS")


if __name__ == "__main__":
    main()
