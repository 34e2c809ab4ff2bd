"""The launcher's Enhancements and Mods pages under Xvfb through launcher-probe with the scripted
mod provider (--provider) and with the mod runtime's own (--mods-root): the profile cards and what
a profile click switches, the feature cards with their companions and the advanced group, the Mods
page's panes, search and packages view, and the folder URLs without a window. Each case runs in a
fresh temporary folder with a tall launcher window; the script re-runs itself under xvfb-run."""
import argparse
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import launcher_panels_xvfb as lp  # noqa: E402
import launcher_screens_xvfb as ls  # noqa: E402
import ui_shot  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from private_exe import private_executable  # noqa: E402

SCREEN = "-screen 0 2560x2000x24"
# A bound for a loaded machine: what a click or a key changes on the page.
SHORT_WAIT = 30
PANEL = (31, 29, 26)

# The 16 known features and the two companions, by package and feature id.
KNOWN = [
    ("marrowline.enhancement.widescreen", "widescreen"),
    ("marrowline.enhancement.wide-edges", "wide-edges"),
    ("marrowline.enhancement.wide-sky", "wide-sky"),
    ("psx.enhancement.internal-resolution", "internal-resolution"),
    ("marrowline.enhancement.hq-textures", "hq-textures"),
    ("marrowline.enhancement.draw-distance", "draw-distance"),
    ("psx.enhancement.pgxp", "pgxp"),
    ("marrowline.enhancement.fps60", "fps60"),
    ("marrowline.enhancement.smooth-motion", "smooth-motion"),
    ("psx.enhancement.enhanced-audio", "enhanced-audio"),
    ("psx.enhancement.image-filtering", "image-filtering"),
    ("psx.enhancement.post-processing", "post-processing"),
    ("psx.enhancement.crt-filter", "crt-filter"),
    ("psx.presentation.bezel", "bezel"),
    ("psx.feature.rewind", "rewind"),
    ("psx.enhancement.hd-textures", "hd-textures"),
    ("psx.enhancement.8mb-ram", "8mb-ram"),
    ("psx.integration.debug-server", "debug-server"),
]
OPTIONS = {
    "widescreen": [("aspect", 1, "16:9", ["4:3", "16:9", "21:9"])],
    "draw-distance": [("distance", 1, "original", ["original", "1.25", "3.0"])],
    "internal-resolution": [("resolution", 1, "1x", ["1x", "5x", "8x"])],
    "image-filtering": [("dithering", 1, "on", ["on", "off"])],
    "pgxp": [(name, 0, "false", []) for name in ("geometry", "perspective", "cpu_mode",
                                                 "culling")],
}


def enhancements_script(on=("draw-distance",)):
    lines = []
    for package, feature in KNOWN:
        enabled = 1 if feature in on else 0
        lines.append(f'feature package_id={package} id={feature} name="{feature}" '
                     f'enabled={enabled}')
        for option, kind, value, choices in OPTIONS.get(feature, []):
            lines.append(f'option id={option} label="{option}" type={kind} value="{value}"')
            lines += [f'choice value="{c}" label="{c}"' for c in choices]
    lines.append('feature package_id=zz.extra id=extra name="Extra thing"')
    lines.append('feature package_id=zz.hid id=hid name="Hidden thing" hidden=1 enabled=1')
    return "\n".join(lines) + "\n"


def write(t, name, text):
    path = os.path.join(t, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def mp_lines(p):
    return [line for line in p.stdout().splitlines() if line.startswith("mp ")]


def wait_lines(p, count):
    ui_shot.wait_for(lambda: len(mp_lines(p)) >= count, SHORT_WAIT)
    # Frames after the last call, in which a further call would show.
    ui_shot.frames(p.wid)
    return mp_lines(p)


def items(dump, label):
    return [i for _, listed in dump.values() for i in listed if i.label == label]


def card(dump, package, feature):
    found = dump.get(f"##card_{package}_{feature}")
    return found[0] if found else None


def case_enhancements(args):
    t = lp.folder(1100)
    script = write(t, "e.mods", enhancements_script())
    p = lp.probe(args, t, ["--provider", script, "--view", "10"])
    ls.expect(lp.has_text(p, "Current profile: Original"), "the Original profile", p.texts)
    dump = p.dump()
    profiles = items(dump, "##profile")
    ls.expect(len(profiles) == 3 and len({i.y0 for i in profiles}) == 1
              and all(i.w in (342, 343) and i.h == 66 for i in profiles)
              and all(11 <= profiles[n + 1].x0 - profiles[n].x1 <= 13 for n in range(2)),
              "three profile cards on one line", str(profiles))
    # Each unselected card is one `panel` area inside its 1-pixel outline; the selected one is
    # filled otherwise.
    shot = p.shot()
    filled = [shot.area(PANEL, seed=prof.padding()) for prof in profiles]
    sizes = [(a[0][2] - a[0][0] + 1, a[0][3] - a[0][1] + 1) if a else None for a in filled]
    ls.expect(sizes[0] is None or not 64 <= sizes[0][1] <= 66, "the selected card", str(sizes))
    ls.expect(all(s and 340 <= s[0] <= 343 and 64 <= s[1] <= 66 for s in sizes[1:]),
              "the two unselected profile cards", str(sizes))
    body = dump["body"][0]
    wide = card(dump, "marrowline.enhancement.widescreen", "widescreen")
    res = card(dump, "psx.enhancement.internal-resolution", "internal-resolution")
    ls.expect(wide and wide[0] == body[0] and wide[2] == 520, "the Widescreen card", str(wide))
    ls.expect(res and res[0] == body[0] + 532 and res[1] == wide[1] and res[3] == wide[3],
              "the resolution card beside it", str(res))
    for hidden in ("wide-edges", "wide-sky", "hid", "hd-textures", "8mb-ram", "debug-server"):
        ls.expect(not any(name.startswith("##card_") and name.endswith("_" + hidden)
                          for name in dump), f"no card for {hidden}")
    extra = card(dump, "zz.extra", "extra")
    cards = [v[0] for name, v in dump.items() if name.startswith("##card_")]
    ls.expect(extra and extra[2] == 520 and extra[3] in (58, 59)
              and all(c[1] < extra[1] for c in cards if c is not extra),
              "the OTHER card last", str(extra))
    rewind = card(dump, "psx.feature.rewind", "rewind")
    advanced = p.item("Show advanced options")
    ls.expect(advanced and advanced.h == 34 and rewind[1] + rewind[3] <= advanced.y0
              and advanced.y1 <= extra[1], "the advanced button between EXTRAS and OTHER",
              str(advanced))

    second = profiles[1]
    ui_shot.click(p.wid, *second.centre())
    expected = [
        "mp feature_enable marrowline.enhancement.widescreen widescreen 1",
        "mp feature_enable marrowline.enhancement.wide-edges wide-edges 1",
        "mp feature_enable marrowline.enhancement.wide-sky wide-sky 1",
        "mp feature_enable marrowline.enhancement.hq-textures hq-textures 1",
        'mp feature_set_option marrowline.enhancement.draw-distance draw-distance distance "1.25"',
        "mp feature_enable marrowline.enhancement.fps60 fps60 1",
        "mp feature_enable psx.enhancement.internal-resolution internal-resolution 1",
        'mp feature_set_option psx.enhancement.internal-resolution internal-resolution resolution'
        ' "5x"',
        "mp feature_enable psx.enhancement.image-filtering image-filtering 1",
        'mp feature_set_option psx.enhancement.image-filtering image-filtering dithering "off"',
        "mp feature_enable psx.enhancement.pgxp pgxp 1",
        'mp feature_set_option psx.enhancement.pgxp pgxp geometry "true"',
        'mp feature_set_option psx.enhancement.pgxp pgxp perspective "true"',
        'mp feature_set_option psx.enhancement.pgxp pgxp cpu_mode "true"',
    ]
    ls.expect(wait_lines(p, len(expected)) == expected, "the Recommended profile's calls",
              p.stdout)
    ls.expect(lp.has_text(p, "Current profile: Recommended"), "Recommended is current", p.texts)
    lp.click(p, "##on", "##card_marrowline.enhancement.widescreen_widescreen")
    off = [f"mp feature_enable marrowline.enhancement.{f} {f} 0"
           for f in ("widescreen", "wide-edges", "wide-sky")]
    ls.expect(wait_lines(p, len(expected) + 3)[len(expected):] == off, "the companions follow",
              p.stdout)
    p.finish()

    # A companion already in the wanted state is left alone.
    script = write(t, "e2.mods", enhancements_script(("draw-distance", "widescreen",
                                                      "wide-edges")))
    p = lp.probe(args, t, ["--provider", script, "--view", "10"])
    lp.click(p, "##on", "##card_marrowline.enhancement.widescreen_widescreen")
    ls.expect(wait_lines(p, 2) == off[:2], "no call for the companion already off", p.stdout)
    # With the Recommended options shown the page is taller than the window: the advanced group
    # is opened in this shorter one, once the Widescreen card lost its option.
    ls.expect(ui_shot.settled_layout(p.win, p.wid, ls.CLICK_WAIT), "the page settles", p.texts)
    lp.click(p, "Show advanced options", None)
    ls.expect(ui_shot.wait_for(lambda: card(p.dump(), "psx.enhancement.hd-textures",
                                            "hd-textures"), SHORT_WAIT)
              and card(p.dump(), "psx.enhancement.8mb-ram", "8mb-ram")
              and card(p.dump(), "psx.integration.debug-server", "debug-server"),
              "the advanced cards")
    p.finish()

    p = lp.probe(args, t, ["--provider", os.path.join(t, "e.mods"), "--view", "10",
                           "--language", "pt"], seconds=3)
    p.finish()
    ls.expect("Perfil atual: Original" in p.texts(), "the Portuguese profile line", p.texts)
    shutil.rmtree(t)


MODS = """package id=pk.a name="Alpha Pack" version=1.0.0 enabled=1
package id=pk.b name="Bravo" version=2.0 enabled=0
feature package_id=pk.a id=first name="First" group=Graphics
feature package_id=pk.a id=beta name="Beta Thing" group=Graphics channel=1
feature package_id=pk.b id=second name="Second"
feature package_id=pk.b id=secret name="Secret Hidden" hidden=1
ignored message="bad manifest one" subject="/mods/one.psxmod"
ignored message="bad manifest two"
"""


def mods_run(args, t, script, extra=()):
    p = lp.probe(args, t, ["--provider", script, "--view", "4", *extra], seconds=3)
    p.finish()
    return ui_shot.read_dump(p.win), p.texts()


def case_mods(args):
    t = lp.folder(1100)
    script = write(t, "m.mods", MODS)
    dump, text = mods_run(args, t, script)
    body = dump["body"][0]
    listing, detail = dump["##mod_feature_list"][0], dump["##mod_feature_detail"][0]
    ls.expect(listing[0] == body[0] and listing[2] == 330, "the feature list", str(listing))
    ls.expect(detail[0] == body[0] + 346 and detail[2] == body[2] - 346, "the detail pane",
              str(detail))
    for want in ("2 mod packages could not be loaded",
                 "These are not installed. Fix the manifest and restart, or run: psxmod validate "
                 "<path>", "Features", "Installed packages", "Graphics", "General", "EXP"):
        ls.expect(want in text, f"the text {want}", text)
    ls.expect("Secret Hidden" not in text, "no hidden feature", text)

    _, text = mods_run(args, t, script, ["--model", "mod_search=EXP", "--model",
                                         "selected_mod_feature=1"])
    ls.expect("Beta Thing" in text and "First" not in text, "the channel word matches", text)
    _, text = mods_run(args, t, script, ["--model", "mod_search=zzz"])
    ls.expect("No matching features." in text, "nothing matches", text)

    dump, text = mods_run(args, t, script, ["--model", "mods_view=1"])
    ls.expect(dump.get("##mod_list") and dump["##mod_list"][0][2] == 300 and "##mod_detail" in dump,
              "the packages view", str(dump.keys()))
    ls.expect("Alpha Pack" in text and "1.0.0" in text, "the package", text)

    script = write(t, "m2.mods", MODS + "without feature_enable\n")
    dump, text = mods_run(args, t, script)
    lines = text.splitlines()
    ls.expect("Features" not in lines and "##mod_list" in dump, "only the packages view", text)
    ls.expect("1.0.0  [enabled]" in lines and "2.0  [disabled]" in lines, "the package tags",
              text)

    os.makedirs(os.path.join(t, "My Pack"))

    def command(*words):
        return subprocess.run([args.probe, *words], capture_output=True, text=True, cwd=t,
                              timeout=SHORT_WAIT).stdout.strip()
    ls.expect(command("dir-path-url", "C:\\Mods\\My Pack") == "url=file:///C:/Mods/My%20Pack",
              "a drive path")
    ls.expect(command("dir-path-url", "\\\\server\\share") == "url=file://server/share",
              "a network path")
    ls.expect(command("dir-url", os.path.join(t, "My Pack"))
              == "url=file://" + os.path.abspath(t) + "/My%20Pack", "an existing folder")
    ls.expect(command("dir-url", os.path.join(t, "none"))
              == "error=The selected folder does not exist.", "a missing folder")
    ls.expect(command("dir-url", "") == "error=No folder selected.", "an empty path")
    shutil.rmtree(t)


OPTIONS_SCRIPT = """feature package_id=pk.o id=opts name="Options" enabled=1
option id=count label=Count type=2 minimum=0 maximum=100 step=10 value=50
option id=keys label=Keys type=4 value="key:4,none,mouse:3"
option id=name label=Name type=3 value=abc
"""


def type_into(p, item, text):
    x, y = item.padding()
    ui_shot.click(p.wid, x, y)
    ui_shot.key(p.wid, "ctrl+a")
    ui_shot.key(p.wid, *text)


def case_options(args):
    t = lp.folder(1100)
    script = write(t, "o.mods", OPTIONS_SCRIPT)
    p = lp.probe(args, t, ["--provider", script, "--view", "4", "--model",
                           "selected_mod_feature=0"])
    lines = p.texts().splitlines()
    ls.expect(all(c in lines for c in ("A", "Add...", "Right mouse")), "the binding captions",
              p.texts)
    pane = p.dump()["##mod_feature_detail"][0]
    number = p.item("##integer", "##mod_feature_detail")
    field = p.item("##text", "##mod_feature_detail")
    ls.expect(number and number.x0 == pane[0] + 260, "the number field", str(pane))
    ls.expect(field and field.x0 == pane[0] + 260 and field.w == 230, "the text field")
    calls = 0
    for typed, committed in (("37", "30"), ("250", "100")):
        type_into(p, number, typed)
        ui_shot.key(p.wid, "Return")
        calls += 1
        ls.expect(wait_lines(p, calls)[-1]
                  == f'mp feature_set_option pk.o opts count "{committed}"', f"{typed} snapped",
                  p.stdout)
    lp.click(p, "A", "##mod_feature_detail")
    ls.expect(lp.has_text(p, "Press..."), "the binding capture", p.texts)
    ui_shot.key(p.wid, "f")
    calls += 1
    ls.expect(wait_lines(p, calls)[-1]
              == 'mp feature_set_option pk.o opts keys "key:9,none,mouse:3"', "the captured key",
              p.stdout)
    slot = p.item("Right mouse", "##mod_feature_detail")
    ui_shot.click(p.wid, *slot.centre(), rest=None, button=3)
    calls += 1
    ls.expect(wait_lines(p, calls)[-1] == 'mp feature_set_option pk.o opts keys "key:9"',
              "the third slot cleared", p.stdout)
    subprocess.run(["xdotool", "mousemove", "--window", p.wid, *lp.REST], timeout=SHORT_WAIT)
    type_into(p, field, "xyz")
    ui_shot.frames(p.wid, ui_shot.PAGE_FRAMES)
    ls.expect(len(mp_lines(p)) == calls, "nothing while typing", p.stdout)
    ui_shot.key(p.wid, "Return")
    calls += 1
    ls.expect(wait_lines(p, calls)[-1] == 'mp feature_set_option pk.o opts name "xyz"',
              "the text after Return", p.stdout)
    ui_shot.frames(p.wid, ui_shot.PAGE_FRAMES)
    ls.expect(len(mp_lines(p)) == calls, "the text committed once", p.stdout)
    p.finish()
    shutil.rmtree(t)


def case_runtime(args):
    """The mod runtime's own provider over a copy of the build's mods folder: the provider saves
    the selections at each change."""
    t = lp.folder(1100)
    root = os.path.join(t, "mods")
    shutil.copytree(os.path.join(args.build, "mods"), root)
    p = lp.probe(args, t, ["--mods-root", root, "--view", "10"])
    lp.click(p, "##on", "##card_marrowline.enhancement.widescreen_widescreen")
    modctl = os.path.join(args.build, "bin", "modctl")

    def enabled():
        state = subprocess.run([modctl, "state", root], capture_output=True, text=True,
                               timeout=SHORT_WAIT).stdout.splitlines()
        on = set()
        for n, line in enumerate(state):
            if line.startswith("package ") and n + 1 < len(state) \
                    and state[n + 1].strip().endswith("enabled true"):
                on.add(line.split()[1])
        return on
    wanted = {f"marrowline.enhancement.{f}" for f in ("widescreen", "wide-edges", "wide-sky")}
    ls.expect(ui_shot.wait_for(lambda: wanted <= enabled(), SHORT_WAIT),
              "the three features saved on", lambda: str(enabled()))
    p.finish()
    shutil.rmtree(t)


CASES = {"enhancements": case_enhancements, "mods": case_mods, "options": case_options,
         "runtime": case_runtime}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--build", default="")
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    if args.probe:
        args.probe = private_executable(args.probe)
    ui_shot.run_case(CASES, args, SCREEN, "LMODPAGES_INNER")


if __name__ == "__main__":
    main()
