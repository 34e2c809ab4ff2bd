"""The netplay screens under Xvfb, driven through launcher-probe's scripted fake back end: the mode
choice and the lobby browser's layouts, hosting and joining a LAN lobby, and the lobby page with
its seats and match start. Each case runs in a fresh temporary folder that is the probe's working
folder; the script re-runs itself under xvfb-run. Cases that need free UDP ports report themselves
skipped when another program holds one."""
import argparse
import atexit
import os
import shutil
import socket
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))

import launcher_screens_xvfb as ls  # noqa: E402
import ui_shot  # noqa: E402

SCREEN = "-screen 0 1920x1080x24"
SKIP = 77
PANEL = (31, 29, 26)
PANEL_RAISED = (46, 42, 36)
CONTROL = (39, 36, 32)
LEAVE_RED = (184, 51, 61)
GOOD = ["--verdict", "SLUS-00001,NTSC-U,1,content"]
BASE = ["--setting", "nickname=Ann", "--game", "player_count=2"]
# A bound for a loaded machine: what a click, a hover or the fake back end brings.
WAIT = 30


def folder(width):
    t = ls.fresh()
    atexit.register(shutil.rmtree, t, ignore_errors=True)
    with open(os.path.join(t, "launcher-window.ini"), "w") as f:
        f.write(f"# Launcher dimensions in logical UI units.\nlogical_width={width}\n"
                "logical_height=880\n")
    return t


def script(t, name, lines):
    path = os.path.join(t, name)
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def probe(args, t, extra, seconds=30):
    return ls.Probe(args, t, extra=[*GOOD, *BASE, *extra], seconds=seconds)


def window(p, name):
    found = ui_shot.wait_for(lambda: p.dump().get(name), WAIT)
    ls.expect(found is not None, f"the window {name}", p.texts)
    return found[0]


def items(p, label, in_window=None):
    return [i for name, (_, its) in p.dump().items() if in_window in (None, name) for i in its
            if i.label == label]


def body(p):
    return window(p, "body")


def baseline(p):
    _, y, _, h = body(p)
    return y + h + 8 + 1.5 + 22.25


def hold_ports(ports):
    """UDP sockets bound to the ports, or None (the case is skipped) when one is taken."""
    held = []
    for port in ports:
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            s.bind(("0.0.0.0", port))
        except OSError:
            s.close()
            for h in held:
                h.close()
            return None
        held.append(s)
    return held


def release(held):
    for s in held:
        s.close()


def skip(why):
    print("SKIP:", why)
    sys.exit(SKIP)


def hover(p, at):
    """Rests the pointer at `at`. A warp to a window position moves the pointer without a motion
    event, so a small relative move (a real motion) follows it."""
    subprocess.run(["xdotool", "mousemove", "--window", p.wid, *map(str, at)],
                   timeout=ui_shot.SYNC_TIMEOUT)
    for step in ("1", "-1"):
        subprocess.run(["xdotool", "mousemove_relative", "--", step, "0"],
                       timeout=ui_shot.SYNC_TIMEOUT)
    ui_shot.frames(p.wid, ui_shot.POINTER_FRAMES)


def size(box):
    return box[2] - box[0] + 1, box[3] - box[1] + 1


def case_mode(args):
    for width, card_w, step in ((1100, 420, 444), (900, 411, 435)):
        t = folder(width)
        f1 = script(t, "F1", ["set is_connected 1", "set account_available 0",
                              "online Bob|b1|DE|0|0|0|", "online Cy|c1|FR|0|1|1|Cy's room"])
        p = probe(args, t, ["--netplay", f1, "--view", "8"])
        cards = ui_shot.wait_for(lambda: len(items(p, "##card")) == 2 and items(p, "##card"), WAIT)
        ls.expect(cards, "two mode cards", p.texts)
        ls.expect(all((c.w, c.h) == (card_w, 150) for c in cards), f"cards {card_w} x 150",
                  lambda: str([(c.w, c.h) for c in cards]))
        ls.expect(cards[1].x0 - cards[0].x0 == step, f"cards {step} apart")
        if width == 1100:
            # The dump names the cards in the frame that lays them out; the picture follows.
            def panels():
                shot = p.shot()
                areas = [shot.area(PANEL, (c.x0 + 10, c.y0 + 10)) for c in cards]
                return all(a and 416 <= size(a[0])[0] <= 418 and 146 <= size(a[0])[1] <= 148
                           for a in areas)
            ls.expect(ui_shot.wait_for(panels, WAIT), "one panel area inside each card")
            hover(p, cards[1].centre())

            def raised():
                shot = p.shot()
                hot = shot.area(PANEL_RAISED, (cards[1].x0 + 10, cards[1].y0 + 10))
                return (hot and 414 <= size(hot[0])[0] <= 416 and 144 <= size(hot[0])[1] <= 146
                        and shot)
            shot = ui_shot.wait_for(raised, WAIT)
            ls.expect(shot, "the hovered card is raised")
            cold = shot.area(PANEL, (cards[0].x0 + 10, cards[0].y0 + 10))
            ls.expect(cold is not None, "the other card stays panel-coloured")
            ui_shot.click(p.wid, *cards[0].centre())
            ls.expect(p.waits_for("np set_list_mode 1", WAIT), "LAN browsing", p.stdout)
            ls.expect(p.waits_for("np refresh_lobby_list", WAIT), "a list refresh", p.stdout)
            ls.expect(ui_shot.wait_for(lambda: "No lobbies yet - host one." in p.texts(), WAIT),
                      "the empty list", p.texts)
            ls.expect("Join Direct" in p.texts(), "Join Direct in the footer", p.texts)
            lobbies = window(p, "netplay_lobbies")
            ls.expect(lobbies[2] == body(p)[2], "the list is as wide as the body",
                      lambda: f"{lobbies} {body(p)}")
            ls.expect("netplay_online" not in p.dump(), "no players-online panel")
        p.proc.kill()
        p.finish()


def case_browser(args):
    for width, wide in ((928, True), (927, False)):
        t = folder(width)
        f1 = script(t, "F1", ["set is_connected 1", "set account_available 0",
                              "online Bob|b1|DE|0|0|0|", "online Cy|c1|FR|0|1|1|Cy's room"])
        p = probe(args, t, ["--netplay", f1, "--view", "3", "--model", "browse_mode=2"])
        lobbies = window(p, "netplay_lobbies")
        _, _, bw, bh = body(p)
        if wide:
            online = window(p, "netplay_online")
            chat = window(p, "netplay_server_chat")
            ls.expect(lobbies[2] == 560, "the list is 560 wide", str(lobbies))
            ls.expect(online[2] == 300 and online[0] == lobbies[0] + 580, "players online",
                      str(online))
            ls.expect(chat[2:] == (560, 230), "the server chat", str(chat))
            ls.expect(lobbies[3] == bh - 248, "the list's height", f"{lobbies} {bh}")
        else:
            ls.expect(lobbies[2] == bw == 879, "the list takes the body", f"{lobbies} {bw}")
            ls.expect("netplay_online" not in p.dump(), "no players-online panel")
        p.proc.kill()
        p.finish()
    t = folder(755)
    f1 = script(t, "F1", ["set is_connected 1", "set account_available 0"])
    p = probe(args, t, ["--netplay", f1, "--view", "3", "--model", "browse_mode=2"])
    actions = ui_shot.wait_for(lambda: p.item("Actions"), WAIT)
    ls.expect(actions and (actions.w, actions.h) == (160, 46), "Actions 160 x 46", str(actions))
    ls.expect(actions.x0 == body(p)[0] and abs(actions.y0 - baseline(p)) <= 1, "Actions at B",
              lambda: f"{actions.x0},{actions.y0} {body(p)}")
    ui_shot.click(p.wid, *actions.centre())
    menu = window(p, "##np_footer_scroll")
    ls.expect(menu[2:] == (220, 168), "the footer menu", str(menu))
    for text in ("Host Lobby", "Network Settings", "Refresh"):
        ls.expect(ui_shot.wait_for(lambda: text in p.texts(), WAIT), text, p.texts)
    p.proc.kill()
    p.finish()


END_FIELDS = ["--print-model", "lobby_endpoint", "--print-model", "lobby_player_limit"]


def write_settings(t, port):
    os.makedirs(os.path.join(t, "saves", "netplay"), exist_ok=True)
    with open(os.path.join(t, "saves", "netplay", "network settings"), "w") as f:
        f.write(f"lobby_url=lobby.example\npreferred_ip=192.168.1.20\npreferred_port={port}\n")


def case_hosting(args):
    held = hold_ports([65535])
    if held is None:
        skip("UDP port 65535 is taken")
    release(held)
    t = folder(1100)
    write_settings(t, 70000)
    f2 = script(t, "F2", ["address 192.168.1.20|eth0", "address 10.0.0.5|wlan0"])
    p = probe(args, t, ["--netplay", f2, "--model", "browse_mode=1", "--view", "3"])
    for line in ('np set_lobby_server "lobby.example"', "np enable_feature_a 1",
                 "np enable_feature_b 1"):
        ls.expect(p.waits_for(line, WAIT), line, p.stdout)
    host = ui_shot.wait_for(lambda: p.item("Host Lobby"), WAIT)
    ls.expect(host and (host.w, host.h) == (190, 46), "Host Lobby 190 x 46", str(host))
    ui_shot.click(p.wid, *host.centre())
    window(p, "Host Lobby")
    ls.expect(ui_shot.wait_for(lambda: "(this game is 2-player)" in p.texts(), WAIT),
              "the player note", p.texts)
    create = ui_shot.wait_for(lambda: p.item("Create Lobby", "Host Lobby"), WAIT)
    ls.expect(create and (create.w, create.h) == (150, 34), "Create Lobby 150 x 34", str(create))
    ls.expect(ui_shot.settled_layout(p.win, p.wid, WAIT), "the dialog settles")
    inner = p.shot().pixel(*create.centre())
    ls.expect(inner != CONTROL, "Create Lobby is disabled", str(inner))
    ui_shot.click(p.wid, *create.centre())
    # A hosting that the click started would be asked for in the frames that took it.
    ui_shot.frames(p.wid, ui_shot.PAGE_FRAMES)
    ls.expect("np host_lobby" not in p.stdout(), "no lobby hosted on port 70000", p.stdout)
    p.proc.kill()
    p.finish()

    held = hold_ports([65535])
    if held is None:
        skip("UDP port 65535 is taken")
    t = folder(1100)
    write_settings(t, 65535)
    f2 = script(t, "F2", ["address 192.168.1.20|eth0", "address 10.0.0.5|wlan0"])
    p = probe(args, t, ["--netplay", f2, "--model", "browse_mode=1", "--view", "3",
                        *END_FIELDS], seconds=12)
    p.click("Host Lobby")
    create = ui_shot.wait_for(lambda: p.item("Create Lobby", "Host Lobby"), WAIT)
    ls.expect(create is not None, "Create Lobby", p.texts)
    ls.expect(ui_shot.wait_for(lambda: p.shot().pixel(*create.centre()) == CONTROL, WAIT),
              "Create Lobby is enabled")
    ui_shot.click(p.wid, *create.centre())
    taken = "Port 65535 is already in use. Choose a different port for this LAN lobby."
    ls.expect(ui_shot.wait_for(lambda: taken in p.texts(), WAIT), "the port is taken", p.texts)
    ls.expect("np host_lobby" not in p.stdout(), "no lobby hosted on a taken port", p.stdout)
    release(held)
    ui_shot.click(p.wid, *create.centre())
    want = ['np set_rollback', 'np set_prediction', 'np set_input_delay',
            'np host_lobby "Ann\'s Lobby" "192.168.1.20:65535" "" settings 1 2']
    for line in want:
        ls.expect(p.waits_for(line, WAIT), line, p.stdout)
    ls.expect(ui_shot.wait_for(lambda: "lobby_seats" in p.dump(), WAIT), "the lobby page",
              p.texts)
    # The lobby page can show a frame before the dialog's window is gone.
    ls.expect(ui_shot.wait_for(lambda: "Host Lobby" not in p.dump(), WAIT), "the dialog closed")
    with open(os.path.join(t, "saves", "netplay", "network settings"), "rb") as f:
        saved = f.read()
    ls.expect(saved == b"lobby_url=lobby.example\npreferred_ip=192.168.1.20\n"
              b"preferred_port=65535\n", "the settings file", repr(saved))
    out = p.finish()
    for line in ("lobby_endpoint=192.168.1.20:65535", "lobby_player_limit=2"):
        ls.expect(line in out.splitlines(), line, out)


def row_join(p):
    """The first row's Join button (the column header bears the same label)."""
    found = [i for i in items(p, "Join", "netplay_lobbies") if (i.w, i.h) == (64, 24)]
    return found[0] if found else None


def case_joining(args):
    t = folder(1100)
    f3 = script(t, "F3", ["lobby lan:10.0.0.9:7777|Bob's Lobby|US|0|1|4|0|0|0|0|12|0"])
    held = hold_ports(range(7778, 7810))
    if held is None:
        skip("a UDP port of 7778..7809 is taken")
    p = probe(args, t, ["--netplay", f3, "--model", "browse_mode=1", "--view", "3",
                        *END_FIELDS], seconds=12)
    join = ui_shot.wait_for(lambda: row_join(p), WAIT)
    ls.expect(join and (join.w, join.h) == (64, 24), "Join 64 x 24", str(join and join.__dict__))
    ui_shot.click(p.wid, *join.centre())
    busy = "No free UDP port near 7778. Try again."
    ls.expect(ui_shot.wait_for(lambda: busy in p.texts(), WAIT), "no free guest port", p.texts)
    # The failure is the click's answer; a join would have been asked for in the same frames.
    ui_shot.frames(p.wid, ui_shot.PAGE_FRAMES)
    ls.expect("np join_lobby" not in p.stdout(), "no join without a port", p.stdout)
    release(held)
    join = ui_shot.wait_for(lambda: row_join(p), WAIT)
    ui_shot.click(p.wid, *join.centre())
    ls.expect(p.waits_for('np join_lobby "lan:10.0.0.9:7777" "" "0.0.0.0:7778"', WAIT),
              "the join", p.stdout)
    ls.expect(ui_shot.wait_for(lambda: "lobby_seats" in p.dump(), WAIT), "the lobby page",
              p.texts)
    out = p.finish()
    for line in ("lobby_endpoint=10.0.0.9:7777", "lobby_player_limit=4"):
        ls.expect(line in out.splitlines(), line, out)


LOBBY = ["set in_lobby 1", "set is_host 1", "set room_size 4",
         "member 0|Ann self=1 host=1 ready=1 latency=-1", "member 1|Bob ready=1 latency=75 country=DE",
         "member 9|Zed ready=1", "launch 7|0"]


def case_lobby(args):
    for width in (1100, 900):
        t = folder(width)
        f4 = script(t, "F4", LOBBY)
        p = probe(args, t, ["--netplay", f4, "--model", "rollback=1"])
        seats = window(p, "lobby_seats")
        side = window(p, "lobby_side")
        if width == 1100:
            ls.expect(seats[2] == 652 and side[2] == 380 and side[0] == seats[0] + 672,
                      "the two panels side by side", f"{seats} {side}")
        else:
            ls.expect(seats[2] == 852 and side[2:] == (852, 320) and side[1] > seats[1],
                      "the panels one below the other", f"{seats} {side}")
        p.proc.kill()
        p.finish()
    for rollback, lines, absent in (
            (1, ["np set_rollback 1", "np set_input_delay 5", "np set_prediction 9",
                 "np set_mods_ready 1", "np request_start settings", "np launch_taken"], None),
            (0, ["np set_rollback 0", "np set_input_delay 6"], "np set_prediction")):
        t = folder(1100)
        f4 = script(t, "F4", LOBBY)
        p = probe(args, t, ["--netplay", f4, "--model", f"rollback={rollback}", "--print",
                            "netplay_launch.ready"])
        for text in ("PLAYERS", "2 / 4 seated", "Bob", "Open slot",
                     "Host has selected OpenBIOS for this session."):
            ls.expect(ui_shot.wait_for(lambda: text in p.texts(), WAIT), text, p.texts)
        ls.expect("Zed" not in p.texts(), "the member beyond the seats is not shown")
        leave = p.item("Leave Lobby")
        play = p.item("PLAY")
        b = baseline(p)
        bx, _, bw, _ = body(p)
        ls.expect(leave and (leave.x0, leave.w, leave.h) == (bx, 150, 46) and
                  abs(leave.y0 - b) <= 1, "Leave Lobby at B", str(leave and leave.__dict__))
        ls.expect(play and (play.x0, play.w, play.h) == (bx + bw - 210, 210, 46),
                  "PLAY at the right", str(play and play.__dict__))
        if rollback:
            red = p.shot().area(LEAVE_RED, leave.centre())
            ls.expect(red and 147 <= size(red[0])[0] <= 149 and 43 <= size(red[0])[1] <= 45,
                      "Leave Lobby is red", str(red))
        ui_shot.click(p.wid, *play.centre())
        out = p.finish()
        at = 0
        for line in lines:
            found = out.find(line, at)
            ls.expect(found >= 0, f"{line} in order", out)
            at = found
        if absent:
            ls.expect(absent not in out, f"no {absent}", out)
        if rollback:
            ls.expect("result=0 out=" in out and "game.cue" in out, "closed with PLAY", out)
            ls.expect("netplay_launch.ready=1" in out, "the launch record", out)
    t = folder(1100)
    f4 = script(t, "F4", LOBBY)
    p = probe(args, t, ["--netplay", f4, "--print-model", "in_lobby"], seconds=8)
    p.click("Leave Lobby")
    ls.expect(p.waits_for("np leave_lobby", WAIT), "leave_lobby", p.stdout)
    ls.expect(ui_shot.wait_for(lambda: "netplay_lobbies" in p.dump(), WAIT), "the browser",
              p.texts)
    out = p.finish()
    ls.expect("in_lobby=0" in out, "out of the lobby", out)


CASES = {"mode": case_mode, "browser": case_browser, "hosting": case_hosting,
         "joining": case_joining, "lobby": case_lobby}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    ui_shot.run_case(CASES, args, SCREEN, "LOBBY_XVFB_INNER")


if __name__ == "__main__":
    main()
