"""A player's enhancements and mods through the real program under Xvfb, one case a run: the
post-processing card's anti-aliasing and bloom change the picture, the bezel card draws the
bundled artwork around a pillarboxed picture, "Show advanced options" reveals the advanced cards
(whose switch then reaches mods/state.toml), each profile card switches exactly its own list of
features and options, a package the player installs through the Mods page, in use, is
removed there and from the store on disk, and that page's search and status line."""
import os
import sys
import tomllib
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import player_paths_xvfb as pp  # noqa: E402
import player_run as pr  # noqa: E402

ui_shot = pr.ui_shot
# The demo's 3D scene is up by then; a loaded machine may take minutes to get there.
SHOT_FRAME = 150
# Bounds for a loaded machine: the session reaching that frame, the picture it takes there, the
# launcher's window, and what a click writes on disk.
FRAME_WAIT = pr.BOOT_TIMEOUT
SHOT_WAIT = 60
LAUNCHER_WAIT = pr.WINDOW_TIMEOUT
DISK_WAIT = 60
# Wheel turns that scroll the Enhancements page to its end.
WHEEL_STEPS = 30

POST = ("psx.enhancement.post-processing", "post-processing")
BEZEL = ("psx.presentation.bezel", "bezel")


def state_text(features):
    """mods/state.toml switching on each (package, feature, {option: value})."""
    lines = ["format_version = 2"]
    for package, feature, values in features:
        lines += ["[[feature]]", f'package_id = "{package}"', f'id = "{feature}"',
                  "enabled = true"]
        if values:
            lines.append("[feature.values]")
            lines += [f'{k} = "{v}"' for k, v in values.items()]
    return "\n".join(lines) + "\n"


def session_shot(args, folder, name, features, settings=None):
    """Starts the session through the launcher's PLAY with `features` on; the window's picture
    (a PNG's pixels) and the session's log."""
    root = os.path.join(folder, name)
    fw = pr.program_folder(args, root)
    with open(os.path.join(root, "mods", "state.toml"), "w") as f:
        f.write(state_text(features))
    if settings:
        with open(os.path.join(root, "settings.toml"), "w") as f:
            f.write(settings)
    run = pr.Run(fw)
    try:
        pr.expect(run.booted(), f"{name}: the session starts", run.tail)
        # The pictures are compared at one point of the demo, not after a time: a loaded machine
        # may still be before its 3D scene when the time is up.
        at = ui_shot.wait_for(lambda: run.ask("frame")["frame"] >= SHOT_FRAME, FRAME_WAIT)
        pr.expect(at, f"{name}: the session reaches frame {SHOT_FRAME}", run.tail)
        shot = os.path.join(run.folder, "shot.png")
        reply = run.ask("present_shot", path="shot.png")
        # The picture is written whole under its name.
        pr.expect(reply.get("ok") and ui_shot.wait_for(lambda: os.path.exists(shot), SHOT_WAIT),
                  f"{name}: the picture is taken ({reply})", run.tail)
        return pp.png_pixels(shot), run.text()
    finally:
        run.stop()


def colours(picture):
    _, _, data = picture
    return len({data[i:i + 3] for i in range(0, len(data), 3)})


def case_post(args, folder):
    # Nearest-scaled console pixels hold few colours; anti-aliasing blends edges and bloom
    # blends glow into the 3D faces, each adding thousands.
    off, log = session_shot(args, folder, "off", [])
    pr.expect("fenwarp: host enhancements:\n" in log, "without effects the log names none", log)
    rows = [("fxaa_hq", {"antialiasing": "fxaa_hq", "bloom": "off", "shader": "on"}, 10),
            ("bloom", {"antialiasing": "off", "bloom": "on", "bloom_strength": "200"}, 20)]
    base = colours(off)
    for name, values, factor in rows:
        on, log = session_shot(args, folder, name, [(*POST, values)])
        pr.expect("fenwarp: host enhancements: Post-processing\n" in log,
                  f"{name}: the log names post-processing", log)
        got = colours(on)
        pr.expect(got > factor * base, f"{name}: the picture changes ({base} -> {got} colours)")
    pr.expect("geometry correction on" in log and "(for bloom)" in log,
              "bloom has the 3D depths it needs", log)


def case_bezel(args, folder):
    # Fullscreen on the 16:9 screen pillarboxes the 4:3 picture; the bars show the artwork.
    settings = "[video]\nfullscreen = 1\n"
    bars = (40, 400, 200, 700)
    plain, _ = session_shot(args, folder, "plain", [], settings)
    framed, log = session_shot(args, folder, "framed", [(*BEZEL, {})], settings)
    pr.expect("bezel artwork enabled with no image selected" not in log, "the card has an image",
              log)
    pr.expect("fenwarp: bezel artwork 320x180 from " in log, "the bundled artwork loads", log)

    def mean(picture):
        width, _, data = picture
        total, count = 0, 0
        for y in range(bars[1], bars[3], 10):
            for x in range(bars[0], bars[2], 10):
                at = (y * width + x) * 3
                total += data[at] + data[at + 1] + data[at + 2]
                count += 1
        return total / count

    pr.expect(mean(plain) < 10, f"without the bezel the bars are black ({mean(plain)})")
    pr.expect(mean(framed) > 100, f"with the bezel the bars show the artwork ({mean(framed)})")


def launcher_run(args, root, env=None):
    fw = pr.program_folder(args, root)
    run = pr.Run(fw, "wait:100000", play=False, env=env)
    wid = ui_shot.window_id("Launcher", LAUNCHER_WAIT)
    pr.expect(wid is not None, "the launcher window opens", run.tail)
    ui_shot.focus(wid)
    ui_shot.frames(wid, ui_shot.PAGE_FRAMES)
    return run, wid


def page(wid, place):
    """A click that opens a page (a tab, a view, a revealed part), then the page settled."""
    ui_shot.click(wid, *place)
    ui_shot.frames(wid, ui_shot.PAGE_FRAMES)


def wheel_down(wid):
    ui_shot.wheel_down(wid, 550, 500, WHEEL_STEPS)


def features_in_state(root):
    path = os.path.join(root, "mods", "state.toml")
    if not os.path.exists(path):
        return {}
    with open(path, "rb") as f:
        doc = tomllib.load(f)
    return {(e["package_id"], e["id"]): e for e in doc.get("feature", [])}


# The Enhancements tab, the page's end, its "Show advanced options" button and then the Debug
# server card's switch.
ENHANCEMENTS_TAB = (773, 47)
SHOW_ADVANCED = (131, 532)
DEBUG_SWITCH = (494, 471)
DEBUG = ("psx.integration.debug-server", "debug-server")


def case_advanced(args, folder):
    root = os.path.join(folder, "advanced")
    run, wid = launcher_run(args, root)
    try:
        page(wid, ENHANCEMENTS_TAB)
        wheel_down(wid)
        page(wid, SHOW_ADVANCED)
        wheel_down(wid)
        ui_shot.click(wid, *DEBUG_SWITCH)
        on = ui_shot.wait_for(
            lambda: features_in_state(root).get(DEBUG, {}).get("enabled") is True, DISK_WAIT)
        pr.expect(on, "the revealed Debug server card switches on in mods/state.toml",
                  lambda: str(features_in_state(root)))
    finally:
        run.stop()


# The three profile cards at the top of the Enhancements page, and what each switches: a
# feature's wanted state and its options' values.
PROFILE_CARDS = {"Original": (195, 153), "Recommended": (549, 153), "Maximum": (904, 153)}
M = "marrowline.enhancement."
P = "psx.enhancement."
PROFILE_OFF = [(M + "widescreen", "widescreen"), (M + "wide-edges", "wide-edges"),
               (M + "wide-sky", "wide-sky"), (M + "hq-textures", "hq-textures"),
               (M + "fps60", "fps60"), (M + "smooth-motion", "smooth-motion"),
               (P + "internal-resolution", "internal-resolution"), (P + "pgxp", "pgxp"),
               (P + "enhanced-audio", "enhanced-audio"), (P + "image-filtering", "image-filtering")]
PGXP_ON = {"geometry": "true", "perspective": "true", "cpu_mode": "true"}
RECOMMENDED = {
    (M + "widescreen", "widescreen"): {"aspect": "16:9"},
    (M + "wide-edges", "wide-edges"): {}, (M + "wide-sky", "wide-sky"): {},
    (M + "hq-textures", "hq-textures"): {},
    (M + "draw-distance", "draw-distance"): {"distance": "1.25"},
    (M + "fps60", "fps60"): {},
    (P + "internal-resolution", "internal-resolution"): {"resolution": "5x"},
    (P + "image-filtering", "image-filtering"): {"dithering": "off"},
    (P + "pgxp", "pgxp"): PGXP_ON}
PROFILES = {
    "Original": {(M + "draw-distance", "draw-distance"): {"distance": "original"}},
    "Recommended": RECOMMENDED,
    "Maximum": {**RECOMMENDED,
                (M + "draw-distance", "draw-distance"): {"distance": "3.0"},
                (M + "smooth-motion", "smooth-motion"): {"blend": "adaptive"},
                (P + "internal-resolution", "internal-resolution"): {"resolution": "8x"},
                (P + "enhanced-audio", "enhanced-audio"): {}},
}


def manifest_default(root, package, option):
    path = os.path.join(root, "mods", "bundled", package, "1.0.0", "manifest.toml")
    with open(path, "rb") as f:
        doc = tomllib.load(f)
    for entry in doc.get("option", []):
        if entry["id"] == option:
            return str(entry.get("default")).lower() if isinstance(entry.get("default"), bool) \
                else str(entry.get("default"))
    return None


def switched_on(root):
    return {key for key, entry in features_in_state(root).items() if entry.get("enabled") is True}


def case_profiles(args, folder):
    for name, wanted in PROFILES.items():
        root = os.path.join(folder, "profile-" + name)
        run, wid = launcher_run(args, root)
        try:
            page(wid, ENHANCEMENTS_TAB)
            ui_shot.click(wid, *PROFILE_CARDS[name])
            # The page saves the profile's switches at once: what it wrote is checked below.
            ui_shot.wait_for(lambda: switched_on(root) == set(wanted), DISK_WAIT)
        finally:
            run.stop()
        state = features_in_state(root)
        on = switched_on(root)
        pr.expect(on == set(wanted), f"{name}: switches on exactly its features: "
                  f"extra {sorted(on - set(wanted))}, missing {sorted(set(wanted) - on)}")
        for key in PROFILE_OFF:
            if key not in wanted and key in state:
                pr.expect(state[key].get("enabled") is False, f"{name}: {key} off")
        for key, options in wanted.items():
            stored = state[key].get("values", {})
            for option, value in options.items():
                got = stored.get(option, manifest_default(root, key[0], option))
                pr.expect(got == value, f"{name}: {key[1]} {option} = {value} (got {got})")
        print(f"ok: {name}")


def player_archive(folder):
    """The player's one-file package: a ".psxmod" whose feature is on from the start."""
    path = os.path.join(folder, "player-title.psxmod")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("manifest.toml",
                   'format_version = 13\nid = "player.title"\nversion = "1.0.0"\n'
                   'name = "Player title"\nauthor = "A player"\n'
                   'description = "Renames the demo."\n[[target]]\ngame_id = "*"\n'
                   '[[feature]]\nid = "title"\nname = "Title"\ndefault_enabled = true\n')
    return path


# The Mods tab and its "Install .psxmod" button; then the "Installed packages" view, the
# player's package in the list, its Remove button and the modal's Remove.
MODS_TAB = (977, 47)
INSTALL = (98, 180)
REMOVE_STEPS = [(163, 138), (100, 740), (428, 338), (605, 122)]


def case_remove(args, folder):
    # Installed through the Mods page, in use (its feature is on), then removed there.
    root = os.path.join(folder, "remove")
    store = os.path.join(root, "mods", "installed", "player.title", "1.0.0")
    run, wid = launcher_run(args, root, env=pp.fake_zenity(folder, player_archive(folder)))
    try:
        page(wid, MODS_TAB)
        ui_shot.click(wid, *INSTALL)
        installed = ui_shot.wait_for(
            lambda: os.path.exists(os.path.join(store, "manifest.toml")), DISK_WAIT)
        pr.expect(installed, "the Mods page installs the package into the store", run.tail)
        ui_shot.frames(wid, ui_shot.PAGE_FRAMES)
        for place in REMOVE_STEPS:
            page(wid, place)
        gone = ui_shot.wait_for(lambda: not os.path.exists(store), DISK_WAIT)
        pr.expect(gone, "the package leaves the store on disk", run.tail)
    finally:
        run.stop()
    pr.expect(os.path.isdir(os.path.join(root, "mods", "bundled")), "the bundled packages stay")
    left = features_in_state(root).get(("player.title", "title"), {})
    pr.expect(left.get("enabled") is not True, f"its feature is not left on: {left}")


# The same page through the launcher's script: the "Installed packages" view, its search field
# (typed into after a click), the Install button, the first listed package, the detail pane's
# Remove and the modal's Remove.
SCRIPT_MODS_TAB = "click:977,47;wait:30;"
SCRIPT_PACKAGES = "click:237,138;wait:10;"
SCRIPT_SEARCH = "click:340,180;wait:5;"
SCRIPT_FEATURE_SEARCH = "click:469,180;wait:5;"
SCRIPT_INSTALL = "click:99,180;wait:60;"
SCRIPT_FIRST_PACKAGE = "click:167,269;wait:10;"
SCRIPT_REMOVE = "click:428,338;wait:10;click:606,122;wait:30;"
REMOVED = "Package removed. Changes apply when you press PLAY."


def detail_name(lines):
    """The name of the package the detail pane shows (the line two above its "by: "), or None."""
    return lines[lines.index("by: ") - 2] if "by: " in lines else None


def scripted_launcher(args, root, script, env=None):
    """The launcher in a fresh program folder under `root`, running `script` to its end."""
    run = pr.Run(pr.program_folder(args, root), script + "quit", play=False, env=env)
    try:
        pr.expect(run.proc.wait(timeout=LAUNCHER_WAIT) == 0, "the script runs to its end",
                  run.tail)
    finally:
        run.stop()
    return run


def texts_of(path):
    with open(path, encoding="utf-8") as f:
        return f.read().splitlines()


def case_remove_status(args, folder):
    # A search that hides the selected package (or feature) moves the selection to the first one
    # it lists; removing a package just installed says that it was removed, and a search that
    # lists nothing leaves the detail pane without a package.
    searched, features, removed = (os.path.join(folder, n) for n in
                                   ("searched.texts", "features.texts", "removed.texts"))
    scripted_launcher(args, os.path.join(folder, "search"),
                      SCRIPT_MODS_TAB + SCRIPT_PACKAGES + SCRIPT_SEARCH + "text:Bezel;wait:10;"
                      f"texts:{searched};")
    lines = texts_of(searched)
    pr.expect(detail_name(lines) == "Bezel",
              f"the search moves the detail pane to the package it lists: {detail_name(lines)}")
    scripted_launcher(args, os.path.join(folder, "features"),
                      SCRIPT_MODS_TAB + SCRIPT_FEATURE_SEARCH + "text:Bezel;wait:10;"
                      f"texts:{features};")
    source = next((t for t in texts_of(features) if t.startswith("From ")), None)
    pr.expect(source == "From Bezel 1.0.0",
              f"the search moves the detail pane to the feature it lists: {source}")
    root = os.path.join(folder, "remove")
    run = scripted_launcher(args, root, SCRIPT_MODS_TAB + SCRIPT_PACKAGES + SCRIPT_INSTALL +
                            SCRIPT_SEARCH + "text:Player title;wait:10;" + SCRIPT_FIRST_PACKAGE +
                            SCRIPT_REMOVE + f"texts:{removed};",
                            pp.fake_zenity(folder, player_archive(folder)))
    store = os.path.join(root, "mods", "installed", "player.title", "1.0.0")
    pr.expect(not os.path.exists(store), "the package leaves the store on disk", run.tail)
    lines = texts_of(removed)
    pr.expect(REMOVED in lines and not any(t.startswith("Package installed.") for t in lines),
              f"the status line says the package was removed: {lines}")
    pr.expect("No matching packages." in lines and detail_name(lines) is None,
              f"with nothing listed the detail pane shows no package: {lines}")


CASES = {"remove_status": case_remove_status, "post": case_post, "bezel": case_bezel, "advanced": case_advanced,
         "profiles": case_profiles, "remove": case_remove}


def main():
    return pr.run_case(__file__, CASES, "player-mods-")


if __name__ == "__main__":
    sys.exit(main())
