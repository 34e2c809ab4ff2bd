#!/usr/bin/env python3
"""The launcher's mod provider end to end through modrt: its slots, the records of fixture
packages, the change frame (install, remove, enable, feature changes, texture-pack paths), the
preview diagnostics after a commit, the HD texture requests, the committed disc changes as the
disc interface reads them, and the netplay feature lists.
Fixtures are made in the current (fresh) working folder and copied before each run."""

import argparse
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import zipfile
import zlib


def fail(message, out=""):
    print("FAIL:", message)
    print(out)
    sys.exit(1)


def run(args, root, command, *rest, stdin=None):
    p = subprocess.run([args.modrt, root, "G", args.disc, command] + list(rest), input=stdin,
                       capture_output=True, text=True, timeout=120)
    return p.returncode, p.stdout, p.stderr


def script(args, root, lines):
    code, out, err = run(args, root, "provider", "-", stdin="\n".join(lines) + "\n")
    if code != 0:
        fail("provider exit %d" % code, out + err)
    return out, err


def expect_lines(out, wanted, what):
    lines = out.splitlines()
    for want in wanted:
        if want not in lines:
            fail("%s: missing %r" % (what, want), out)


def block(out, head):
    """The lines of the getter `head` up to the next command line."""
    lines = out.splitlines()
    if head not in lines:
        fail("no %r" % head, out)
    start = lines.index(head) + 1
    end = start
    while end < len(lines) and lines[end].startswith("  "):
        end += 1
    return lines[start:end]


def write(path, text, mode="w"):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, mode) as f:
        f.write(text)


def manifest(pid, version, body="", keys="", features=True):
    text = ('format_version = 13\nid = "%s"\nversion = "%s"\nname = "Package %s"\n%s'
            '[[target]]\ngame_id = "*"\n' % (pid, version, pid, keys))
    return text + body


def feature(fid, extra=""):
    return '[[feature]]\nid = "%s"\nname = "Feature %s"\n%s' % (fid, fid, extra)


def package(root, pid, version, body, origin="installed", keys=""):
    write(os.path.join(root, origin, pid, version, "manifest.toml"),
          manifest(pid, version, body, keys))


def make_f1(root):
    shutil.rmtree(root, ignore_errors=True)
    links = "".join('[[author_link]]\nname = "l%d"\nurl = "https://example.org/%d"\n' % (k, k)
                    for k in range(10))
    keys = 'author = "Ann"\ndescription = "%s"\n' % ("d" * 700)
    body = (feature("f") + feature("h", "hidden = true\n") +
            '[[option]]\nfeature = "f"\nid = "c"\nlabel = "C"\ntype = "boolean"\n'
            'default = false\n'
            '[[option]]\nfeature = "f"\nid = "o"\nlabel = "O"\ntype = "choice"\ndefault = "a"\n'
            'disabled_by = "c"\n[[option.choice]]\nvalue = "a"\nlabel = "A"\n'
            '[[option.choice]]\nvalue = "b"\nlabel = "B"\n' + links)
    package(root, "p", "1.0.0", body, keys=keys)
    for version in ("1.9.0", "1.10.0"):
        package(root, "q", version, feature("g"))
    package(root, "r", "1.0.0", "", origin="bundled")


def case_getters(args):
    make_f1("f1")
    out, _ = script(args, "f1", ["slots", "hide 1", "slots", "package-count", "package 3",
                                 "package 0", "package 2", "version-count q", "version q 0",
                                 "version q 1", "feature-count", "feature 0", "feature 1",
                                 "feature 2", "feature 3", "foption p f 1",
                                 "fset p f c true", "foption p f 1", "option p 1"])
    expect_lines(out, ["slots 011111111111111111111100111100v00100", "hide=0 background=0",
                       "hide=1 background=0", "package-count=3", "package 3 -> 0",
                       "version-count=2", "feature-count=4"], "getters")
    p0 = block(out, "package 0 -> 1")
    for want in ["  id=p", "  link_count=8", "  links[7]=l7|https://example.org/7",
                 "  description=" + "d" * 511, "  enabled=0", "  removable=1"]:
        if want not in p0:
            fail("package 0: " + want, out)
    if any(line.startswith("  links[8]") for line in p0):
        fail("package 0 lists a ninth link", out)
    if "  removable=0" not in block(out, "package 2 -> 1"):
        fail("bundled package removable", out)
    expect_lines("\n".join(block(out, "version q 0 -> 1")), ["  version=1.10.0", "  selected=1"],
                 "version q 0")
    expect_lines("\n".join(block(out, "version q 1 -> 1")), ["  version=1.9.0", "  selected=0"],
                 "version q 1")
    names = [(block(out, "feature %d -> 1" % i)[1], block(out, "feature %d -> 1" % i)[0])
             for i in range(4)]
    if names != [("  package_id=p", "  id=f"), ("  package_id=p", "  id=h"),
                 ("  package_id=q", "  id=g"), ("  package_id=r", "  id=legacy")]:
        fail("feature order %r" % names, out)
    f0 = block(out, "feature 0 -> 1")
    if "  author=Ann" not in f0 or "  option_count=2" not in f0:
        fail("feature 0 author and options", out)
    if "  hidden=1" not in block(out, "feature 1 -> 1"):
        fail("feature 1 hidden", out)
    options = [i for i, line in enumerate(out.splitlines()) if line == "foption p f 1 -> 1"]
    lines = out.splitlines()
    first = lines[options[0] + 1:options[0] + 16]
    second = lines[options[1] + 1:options[1] + 16]
    for want in ["  id=o", "  type=1", "  value=a", "  disabled=0"]:
        if want not in first:
            fail("foption before: " + want, out)
    if "  disabled=1" not in second:
        fail("foption after fset c true", out)


def archive(path, pid, version, body):
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("manifest.toml", manifest(pid, version, body))


def case_changes(args):
    make_f1("f1")
    out, _ = script(args, "f1", ["fset p f o z"])
    expect_lines(out, ["fset -> 0 error=invalid feature option value"], "bad option value")
    if os.path.exists(os.path.join("f1", "state.toml")):
        fail("a refused change wrote state.toml")
    archive(os.path.abspath("q-1.11.0.psxmod"), "q", "1.11.0", feature("g"))
    out, _ = script(args, "f1", [
        "enable p 1", "enable r 1", "package 2", "rt-enable r legacy 0", "package 2",
        "fenable q g 1", "package 1", "remove q 1.10.0", "install " + os.path.abspath("q-1.11.0.psxmod"),
        "version q 0", "hd-dump 1", "hd-reload"])
    expect_lines(out, ["enable -> 0 error=feature-style packages must be enabled per feature",
                       "enable -> 1 error=", "rt-enable -> 1 error=",
                       "remove -> 1 error=",
                       "install -> 1 error=", "hd-dump -> 0", "hd-reload -> 0"], "changes")
    enabled = [line for line in out.splitlines() if line.startswith("  enabled=")]
    if enabled[:2] != ["  enabled=1", "  enabled=0"]:
        fail("package r enabled by enable, disabled by rt-enable: %r" % enabled, out)
    v0 = block(out, "version q 0 -> 1")
    if "  version=1.11.0" not in v0 or "  selected=1" not in v0:
        fail("the installed version is selected", out)
    # A package the player installed can be removed while one of its features is on.
    q = block(out, "package 1 -> 1")
    if "  id=q" not in q or "  enabled=1" not in q or "  removable=1" not in q:
        fail("the installed package in use is removable", out)
    _, _, err = run(args, "f1", "provider", "-", stdin="hd-reload\n")
    if not any(line.startswith("fenwarp: HD textures: ") for line in err.splitlines()):
        fail("reload failure on standard error", err)


def case_diagnostics(args):
    make_f1("f2")
    package("f2", "a", "1.0.0",
            feature("f") + '[[requirement]]\nfeature = "f"\npackage = "b"\nrequires_feature = "t"\n')
    message = "a/f requires b/t, but package b is not in this build's mod catalog"
    out, _ = script(args, "f2", ["fenable a f 1", "diag-count a f", "fenable a f 0",
                                 "commit " + args.disc, "fenable a f 1", "diag a f 0",
                                 "diag b t 0", "feature 0", "commit " + args.disc])
    expect_lines(out, ["diag-count=0", "commit -> 1 error=", "commit -> 0 error=" + message],
                 "diagnostics")
    expect_lines("\n".join(block(out, "diag a f 0 -> 1")),
                 ["  severity=2", "  subject=requirement:b/t", "  message=" + message,
                  "  other_package=b", "  other_feature=t"], "diag a f")
    expect_lines("\n".join(block(out, "diag b t 0 -> 1")),
                 ["  other_package=a", "  other_feature=f"], "diag b t")
    expect_lines("\n".join(block(out, "feature 0 -> 1")),
                 ["  id=f", "  package_id=a", "  status=" + message, "  has_diagnostic=1"],
                 "feature a/f")


def png(width, height):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + b"\x80" * (width * 4) for _ in range(height))
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw)) +
            chunk(b"IEND", b""))


TEXTURE = "texupload-P4-00000000000000AB-00000000000000CD-64x64-0-0-256x64-P0-15"


def case_texture_pack(args):
    root = "f3"
    make_f1(root)
    package(root, "hd", "1.0.0",
            feature("t") + '[[option]]\nfeature = "t"\nid = "replacements"\nlabel = "R"\n'
            'type = "boolean"\ndefault = "true"\n'
            '[[resource]]\nfeature = "t"\nid = "pack"\nlabel = "Pack"\nformat = "folder"\n'
            'texture_game_id = "ABCD-12345"\n')
    outer = os.path.abspath("outer")
    pack = os.path.join(outer, "abcd_123.45")
    write(os.path.join(pack, "replacements", TEXTURE + ".png"), png(512, 128), "wb")
    missing = os.path.abspath("missing")
    shutil.rmtree(missing, ignore_errors=True)
    error = "No texture pack installed - selected folder is missing."
    out, _ = script(args, root, [
        "fpath hd t pack " + outer, "resource hd t 0", "fpath hd t pack " + missing,
        "fset hd t replacements false"])
    expect_lines(out, ["fpath -> 1 error=", "fpath -> 0 error=" + error, "fset -> 1 error="],
                 "texture pack")
    expect_lines("\n".join(block(out, "resource hd t 0 -> 1")),
                 ["  path=" + pack,
                  "  state=Installed - 1 validated images; target ABCD-12345. Asset coverage "
                  "depends on the pack.", "  ok=1"], "resource")
    # With replacements off the path is stored unvalidated; the package manager still wants an
    # existing folder, which then goes away before replacements are turned on again.
    os.makedirs(missing)
    out, _ = script(args, root, ["fpath hd t pack " + missing])
    expect_lines(out, ["fpath -> 1 error="], "unvalidated path")
    os.rmdir(missing)
    out, _ = script(args, root, ["fset hd t replacements true", "foption hd t 0"])
    expect_lines(out, ["fset -> 0 error=" + error], "replacements on")
    if "  value=false" not in block(out, "foption hd t 0 -> 1"):
        fail("refused replacements left the value", out)


def case_hd_pack_missing(args):
    """The HD texture plugin over a pack resource without a path (a file resource, for which the
    runtime makes no default folder) leaves the session alone."""
    root = "hd-missing"
    shutil.rmtree(root, ignore_errors=True)
    package(root, "hm", "1.0.0",
            feature("t") + '[[resource]]\nfeature = "t"\nid = "pack"\nlabel = "Pack"\n'
            '[[plugin]]\nfeature = "t"\nid = "psx.hd-textures"\n')
    write(os.path.join(root, "state.toml"),
          'format_version = 2\n[[package]]\nid = "hm"\nenabled = true\n[[feature]]\n'
          'package_id = "hm"\nid = "t"\nenabled = true\n')
    code, out, err = run(args, root, "report")
    if "fenwarp: HD textures require a selected pack folder" not in err.splitlines():
        fail("no pack chosen: exit %d" % code, out + err)


def disc_digest(cue):
    """The content digest of a CUE sheet's image: its first FILE's bytes."""
    with open(cue) as f:
        name = next(line.split('"')[1] for line in f if line.startswith("FILE"))
    with open(os.path.join(os.path.dirname(cue), name), "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def disc_root(args, root, second_guard):
    """Package dp writes "5859" over "0000" at user offset 34,916 and "70" over the guard at
    34,923 (both in sector 17, whose bytes 7 to 2,047 are zero) and overlays "ABC" at 34,924."""
    shutil.rmtree(root, ignore_errors=True)
    body = feature("f")
    for offset, expected, replace in ((34916, "0000", "5859"), (34923, second_guard, "70")):
        body += ('[[patch]]\nfeature = "f"\ntarget = "disc_user"\noffset = %d\nexpected = "%s"\n'
                 'replace = "%s"\n' % (offset, expected, replace))
    body += ('[[overlay]]\nfeature = "f"\ntarget = "disc_user"\noffset = 34924\nfile = "abc.bin"\n'
             'sha256 = "%s"\nexpected_sha256 = "%s"\n' %
             (hashlib.sha256(b"ABC").hexdigest(), hashlib.sha256(b"\0\0\0").hexdigest()))
    write(os.path.join(root, "installed", "dp", "1.0.0", "manifest.toml"),
          manifest("dp", "1.0.0", body).replace(
              'game_id = "*"\n', 'game_id = "*"\ndisc_sha256 = "%s"\n' % disc_digest(args.disc)))
    write(os.path.join(root, "installed", "dp", "1.0.0", "abc.bin"), b"ABC", "wb")
    write(os.path.join(root, "state.toml"),
          'format_version = 2\n[[package]]\nid = "dp"\nenabled = true\n[[feature]]\n'
          'package_id = "dp"\nid = "f"\nenabled = true\n')


def case_disc(args):
    changed = "58590000000000704142430000000000"
    disc_root(args, "dp", "00")
    code, out, err = run(args, "dp", "disc", "--user", "17+100", "--raw", "17+124")
    expect_lines(out, ["user 17+100: " + changed, "raw 17+124: " + changed], "disc changes")
    disc_root(args, "dp-guard", "01")
    code, out, err = run(args, "dp-guard", "disc", "--user", "17+100")
    plan = [line.split("plan=")[1].split()[0] for line in out.splitlines()
            if line.startswith("mod-report: plan=")]
    if not plan:
        fail("no plan line", out + err)
    expect_lines(err, ["fenwarp: disc mod plan %s rejected at LBA 17+107 (expected-byte guard "
                       "failed; disc overlay disabled)" % plan[0]], "guard")
    expect_lines(out, ["user 17+100: " + "00" * 16], "nothing landed")


def case_csv(args):
    root = "csv"
    shutil.rmtree(root, ignore_errors=True)
    package(root, "n", "1.0.0",
            feature("hud") + '[[option]]\nfeature = "hud"\nid = "scale"\nlabel = "S"\n'
            'type = "integer"\nmin = 1\nmax = 4\ndefault = 1\n'
            '[[option]]\nfeature = "hud"\nid = "mode"\nlabel = "M"\ntype = "choice"\n'
            'default = "narrow"\n[[option.choice]]\nvalue = "narrow"\nlabel = "N"\n'
            '[[option.choice]]\nvalue = "wide"\nlabel = "W"\n')
    malformed = "error=n/hud: malformed option in netplay mod plan"
    cases = [
        ("", "hud", ["wants=1", "apply=1", "value scale=1", "value mode=narrow"]),
        ("ab", "a", ["wants=0"]),
        ("a,b=x~1", "a", ["wants=1"]),
        ("a,b=x~1", "b", ["wants=1"]),
        ("hud", "hud", ["wants=1", "apply=1", "value scale=1", "value mode=narrow"]),
        ("hud=scale~2+mode~wide", "hud", ["apply=1", "value scale=2", "value mode=wide"]),
        ("hud=scale2", "hud", ["apply=0", malformed]),
        ("hud=~2", "hud", ["apply=0", malformed]),
        ("hud=scale~2+", "hud", ["apply=1", "value scale=2"]),
        ("hud,hud=scale~2", "hud", ["apply=1", "value scale=2"]),
        ("hud=scale~2,hud=scale~3", "hud", ["apply=1", "value scale=2"]),
        ("hud=scale~9", "hud", ["apply=0", "error=invalid feature option value"]),
    ]
    for text, feat, wanted in cases:
        code, out, err = run(args, root, "csv", text, "n", feat)
        if code != 0:
            fail("csv %r exit %d" % (text, code), out + err)
        expect_lines(out, wanted, "csv %r %s" % (text, feat))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--modrt", required=True)
    parser.add_argument("--disc", required=True)
    args = parser.parse_args()
    for case in (case_getters, case_changes, case_diagnostics, case_texture_pack,
                 case_hd_pack_missing, case_disc, case_csv):
        case(args)
        print("ok", case.__name__)


if __name__ == "__main__":
    main()
