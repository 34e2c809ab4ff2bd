"""Profiling end to end: the host timing rings through hosttime-probe, the host-time commands of
a psxcore host session and the profiling and probe commands of a psxcore session, through
tools/dbg.py."""

import argparse
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))

from debug_acceptance import (DEMO_FILLED_FRAME, HOST, START_LIMIT, Session,  # noqa: E402
                              free_port, wait_frame)
from psxcore_run import expect, run_case  # noqa: E402

SDL_DUMMY = {"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"}
SPAN_SLOTS = 65536
LAUNCH_CAPACITY = 256


def probe(args, folder, script):
    """The probe's output lines for one fresh run of `script`."""
    run = subprocess.run([args.probe], input=script, capture_output=True, text=True, cwd=folder,
                         timeout=120)
    expect(run.returncode == 0, f"{script!r}: {run.returncode} {run.stderr}")
    return run.stdout.splitlines()


def case_span_and_stamp_rings(args, folder):
    rows = [
        ("record 16 49 7\n", ["total=0"]),
        ("record 16 50 7\nspan 0\n",
         ["total=1", "span 0 kind=disc_read dur=50 frame=0 arg=7 emu=0"]),
        ("record 16 4294967296 0\nspan 0\n",
         ["total=1", "span 0 kind=disc_read dur=4294967295 frame=0 arg=0 emu=0"]),
        ("stamp 5 7 9\nrecord 3 60 1\nspan 0\n",
         ["stamps=1", "total=1", "span 0 kind=publish_commit dur=60 frame=5 arg=1 emu=1"]),
        ("stamp 5 7 9\nrecord-worker 4 70 2\nspan 0\n",
         ["stamps=1", "total=1", "span 0 kind=loader_rescan dur=70 frame=5 arg=2 emu=0"]),
        ("record-worker 4 70 2\nspan 0\n",
         ["total=1", "span 0 kind=loader_rescan dur=70 frame=0 arg=2 emu=0"]),
        (f"fill {SPAN_SLOTS + 1} 16 50\nspan 0\nspan 1\nspan {SPAN_SLOTS}\nspan {SPAN_SLOTS + 1}\n",
         [f"total={SPAN_SLOTS + 1}", "span 0 none",
          "span 1 kind=disc_read dur=50 frame=0 arg=0 emu=0",
          f"span {SPAN_SLOTS} kind=disc_read dur=50 frame=0 arg=0 emu=0",
          f"span {SPAN_SLOTS + 1} none"]),
        ("kind-name 17\nkind-name 0\nkind-name 16\nkind-name 12\n",
         ["?", "none", "disc_read", "ac_child"]),
        ("stamp-get 0\nspan 0\n", ["stamp 0 none", "span 0 none"]),
    ]
    for script, want in rows:
        got = probe(args, folder, script)
        expect(got == want, f"{script!r}: {got} != {want}")
    got = probe(args, folder, "stamp 5 7 9\nstamp-get 0\nstamp-get 1\n")
    expect(got[0] == "stamps=1" and got[2] == "stamp 1 none", got)
    expect(got[1].startswith("stamp 0 frame=5 insns=7 checks=9 faults="), got)
    faults = int(got[1].split("faults=")[1].split()[0])
    expect(faults > 0 and " kib=" in got[1], got)
    bad = subprocess.run([args.probe], input="span\nnosuch 1\n", capture_output=True, text=True,
                         cwd=folder, timeout=60)
    expect(bad.returncode == 1 and bad.stderr.count("cannot run") == 2, bad)
    expect(os.listdir(folder) == [], os.listdir(folder))


def case_host_time_commands(args, folder):
    os.mkdir(os.path.join(folder, "cards"))
    with Session(args, folder, free_port(), env=SDL_DUMMY, extra=HOST) as s:
        wait_frame(s, DEMO_FILLED_FRAME)
        wall = s.json('{"cmd":"frame_wall_ring","id":1,"n":1}')
        expect(list(wall) == ["id", "ok", "total", "oldest", "from", "now_us", "stride", "f"], wall)
        expect(wall["total"] > 0 and wall["oldest"] == 0 and wall["from"] == 0, wall)
        expect(wall["stride"] == 6 and len(wall["f"]) == 6 and wall["now_us"] > 0, wall)
        stamps = s.json('{"cmd":"frame_wall_ring","id":1,"n":50}')["f"]
        frames = stamps[0::6]
        walls = stamps[1::6]
        expect(frames == sorted(frames) and walls == sorted(walls), stamps)
        later = s.json(f'{{"cmd":"frame_wall_ring","id":1,"from":{wall["total"] + 1000}}}')
        expect(later["f"] == [] and later["from"] == wall["total"] + 1000, later)

        spans = s.json('{"cmd":"host_span_ring","id":2,"from":1000000000}')
        expect(list(spans) == ["id", "ok", "total", "oldest", "now_us", "events"], spans)
        expect(spans["events"] == [], spans)
        listed = s.json('{"cmd":"host_span_ring","id":2,"n":1}')
        expect(len(listed["events"]) <= 1, listed)
        for event in listed["events"]:
            expect(len(event) == 7 and isinstance(event[1], str), event)

        expect(s.ask('{"cmd":"host_profile","id":3}') ==
               b'{"id":3,"ok":true,"supported":0,"seq":0,"image_base":"0x0","samples":0,'
               b'"unbinned":0,"top":[],"modules":[]}\n', "host_profile")
        expect(s.ask('{"cmd":"host_profile","id":3,"top":0,"frames":5,"pass":1}') ==
               b'{"id":3,"ok":true,"supported":0,"seq":0,"image_base":"0x0","samples":0,'
               b'"unbinned":0,"top":[],"modules":[]}\n', "host_profile filtered")

        reply = s.ask('{"cmd":"host_launch_timings","id":4,"count":1000}')
        expect(reply.startswith(b'{"id":4,"ok":true,"clock":"steady_us",'
                                b'"nested_durations_overlap":true,"capacity":256,"total":'), reply)
        timings = json.loads(reply)
        expect(len(timings["entries"]) <= LAUNCH_CAPACITY and timings["overwritten"] >= 0, timings)


def case_profiling_commands(args, folder):
    with Session(args, folder, free_port()) as s:
        wait_frame(s, DEMO_FILLED_FRAME)
        exact = [
            ('{"cmd":"vk_perf","id":1}', b'{"id":1,"ok":true,"vk_perf":[]}\n'),
            ('{"cmd":"xprobe_watch","id":2}',
             b'{"id":2,"ok":true,"count":0,"watching":[],"note":"no targets watched - the xprobe '
             b'watched dump will be empty regardless of what the game calls; pass targets=0x... '
             b'to watch"}\n'),
            ('{"cmd":"xprobe_arm","id":3,"frame_trip":5}',
             b'{"id":3,"ok":true,"frame_trip":5,"stk_kb":0,"warmup":0}\n'),
        ]
        for request, reply in exact:
            got = s.ask(request)
            expect(got == reply, f"{request}: {got!r}")
        watched = s.json('{"cmd":"xprobe_watch","id":4,"targets":"0x80010000,0x80020000"}')
        expect(watched["count"] == 2 and "note" not in watched and
               watched["watching"] == ["0x00010000", "0x00020000"], watched)
        cleared = s.json('{"cmd":"xprobe_watch","id":4,"targets":""}')
        expect(cleared["count"] == 0 and "note" in cleared, cleared)

        before = s.json('{"cmd":"idle_skip","id":5}')
        expect(list(before) == ["id", "ok", "enabled", "skips", "cycles_skipped", "last_pc",
                                "last_quantum"], before)
        after = s.json('{"cmd":"idle_skip","id":5,"enable":2}')
        expect(after["enabled"] == before["enabled"], (before, after))

        window = s.json('{"cmd":"lockstep","id":6}')["lockstep"]
        half = s.json('{"cmd":"lockstep","id":6,"lo":1,"record_only":-1}')["lockstep"]
        expect(isinstance(half, dict) and half.get("window") == window.get("window"),
               (window, half))
        expect(isinstance(s.json('{"cmd":"lockstep_func","id":7}')["lockstep_func"], dict),
               "lockstep_func")

        reply = s.ask('{"cmd":"warm_cd_route","id":8}')
        expect(reply.startswith(b'{"id":8,"ok":true,') and reply.endswith(b"}\n\n") and
               reply.count(b"\n") == 2, reply)
        json.loads(reply)
        for request in ('{"cmd":"data_shards","id":9}', '{"cmd":"vsync_query_hle","id":10}'):
            expect(s.json(request)["ok"] is True, request)
        expect(isinstance(s.json('{"cmd":"stack_profile","id":11}')["sp"], (dict, list)), "sp")
        # The probe's report is pretty-printed over several lines.
        xprobe = json.loads(s.ask('{"cmd":"xprobe","id":12}'))
        expect(xprobe["xprobe"]["frame_trip"] == 5, xprobe)

        expect(s.ask('{"cmd":"ce_profile","id":13}') ==
               b'{"id":13,"ok":true,"ce":{"cur_frame":4294967295,"cur_entries":0,"cur_max_kb":0,'
               b'"trip":{"frame":0,"kb":0,"base":"0x0","dealloc":"0x0","sp":"0x0"},"frames":[]}}\n',
               "ce_profile")
        for request in ('{"cmd":"xlate","id":14}', '{"cmd":"xlate","id":14,"sub":"todo"}'):
            reply = s.ask(request)
            expect(reply.startswith(b'{"id":14,"ok":true,"xlate":'), reply)
            json.loads(reply)

        check_phase_sampler(s)
        check_profile_rings(s, folder)

        expect(s.ask('{"cmd":"quit","id":9}') == b'{"id":9,"ok":true}\n', "quit")
        expect(s.program.wait() == 0, "quit exit status\n" + s.program.describe())
        expect(s.program.report()["ce_profile"]["cur_frame"] == 4294967295, "report ce_profile")


def check_phase_sampler(s):
    # The sampler fills whole seconds: the window holds samples once a second has passed
    # completely.
    end = time.monotonic() + START_LIMIT
    while True:
        p = s.json('{"cmd":"phase_profile","id":20,"window":100}')
        if p["samples"] > 0 and p["gpu_samples"] > 0:
            break
        expect(time.monotonic() < end, f"no whole second sampled: {p}")
        time.sleep(0.1)
    parts = sum(p[k] for k in ("interp_samples", "native_samples", "static_samples",
                               "gpu_samples", "other_samples"))
    expect(p["window_s"] == 62 and p["samples"] > 0 and p["samples"] == parts, p)
    expect(p["gpu_samples"] > 0 and p["samples_total"] >= p["samples"], p)
    hot = s.json('{"cmd":"phase_hot","id":21,"set":"sx","top":100}')
    counts = [e["samples"] for e in hot["top"]]
    expect(hot["set"] == "static" and len(counts) <= 64 and counts == sorted(counts, reverse=True),
           hot)
    expect(s.ask('{"cmd":"phase_hot","id":22}') ==
           b'{"id":22,"ok":true,"set":"native","phase_samples_total":0,"hash_drops":0,"top":[]}\n',
           "phase_hot without set")


def check_profile_rings(s, folder):
    expect(s.ask('{"cmd":"starv_ring","id":23}') ==
           b'{"id":23,"ok":true,"total":0,"returned":0,"entries":[]}\n', "starv_ring")
    raw = s.json('{"cmd":"latency","id":24,"raw":1}')
    plain = s.json('{"cmd":"latency","id":24}')
    expect("summary" in raw and "frames" in raw and list(plain) == ["id", "ok", "summary"],
           (raw, plain))
    grouped = s.json('{"cmd":"gcp_ring","id":25,"key":"ra","top":0}')
    expect(grouped["key"] == "ra" and grouped["rows"] > 0 and len(grouped["top"]) == 1, grouped)
    late = s.json('{"cmd":"gcp_ring","id":25,"key":"r","frame_lo":100000000}')
    expect(late["rows"] == 0 and late["top"] == [], late)
    csv = s.json('{"cmd":"gcp_ring","id":26,"path":"g.csv"}')
    expect("rows" in csv and "weight" in csv, csv)
    with open(os.path.join(folder, "g.csv")) as f:
        head = f.readline()
    expect(head.startswith("seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp"), head)
    expect(s.ask('{"cmd":"gcp_ring","id":27,"path":"../g.csv"}') ==
           b'{"id":27,"ok":false,"error":"cannot open path"}\n', "gcp_ring outside the folder")
    expect(not os.path.exists(os.path.join(folder, "..", "g.csv")) and
           "fenwarp: debug server refused path '../g.csv': only a bare file name is accepted\n"
           in s.program.err(), "the refusal line")
    expect(s.ask('{"cmd":"game_options","id":28}').startswith(b'{"id":28,"ok":true,"go":{"count":'),
           "game_options")


def case_probe_commands(args, folder):
    with Session(args, folder, free_port()) as s:
        wait_frame(s, DEMO_FILLED_FRAME)
        s.check_rows([
            ('{"cmd":"cyc_watch","id":1}', '{"id":1,"ok":false,"error":"cyc_watch requires pc"}'),
            ('{"cmd":"cyc_watch","id":2,"pc":"80010000","n":5000,"end":"80000000"}',
             '{"id":2,"ok":true,"anchor":"0x80010000","anchor_phys":"0x00010000",'
             '"end":"0x80000000","end_phys":"0x00000000","region":0,"max_hits":1024}'),
            ('{"cmd":"pc_probe_arm","id":3}',
             '{"id":3,"ok":false,"error":"pc_probe_arm needs pcs=... and/or kv_intro=1..5"}'),
            ('{"cmd":"pc_probe_arm","id":4,"pcs":"0x80044580,0x80044580,0"}',
             '{"id":4,"ok":true,"armed":1,"n_pcs":1,"sample_max":32,"kv_intro":0}'),
            ('{"cmd":"mmio_dump","id":5}',
             '{"id":5,"ok":true,"total":0,"available":0,"entries":[],"emitted":0}'),
            ('{"cmd":"rtrace_dump","id":6}',
             '{"id":6,"ok":true,"total":0,"available":0,"entries":[],"emitted":0}'),
            ('{"cmd":"rtrace_stats","id":7}',
             '{"id":7,"ok":true,"total":0,"capacity":262144,"oldest_seq":0,"newest_seq":0,'
             '"ranges":2}'),
            ('{"cmd":"rtrace_arm","id":8,"lo":"1F801800"}',
             '{"id":8,"ok":false,"error":"missing hi"}'),
        ])
        dump = s.ask('{"cmd":"cyc_watch_dump","id":9}').replace(b"\n", b"")
        got = json.loads(dump)
        expect(got["armed"] == 1 and got["max_hits"] == 1024 and got["hits"] == 0 and
               got["entries"] == [], got)
        expect(s.ask('{"cmd":"cyc_watch_clear","id":10}') == b'{"id":10,"ok":true}\n', "clear")
        probes = json.loads(s.ask('{"cmd":"pc_probe_dump","id":11}').replace(b"\n", b""))
        expect(len(probes["slots"]) == 1 and probes["slots"][0]["pc"] == "0x00044580" and
               probes["slots"][0]["count"] == 0, probes)
        for slot in range(2, 8):
            got = s.json(f'{{"cmd":"rtrace_arm","id":12,"lo":"1F80180{slot}","hi":"1F8018FF"}}')
            expect(got["slot"] == slot and got["lo"] == f"0x1F80180{slot}", got)
        expect(s.ask('{"cmd":"rtrace_arm","id":13,"lo":"1","hi":"2"}') ==
               b'{"id":13,"ok":false,"error":"max ranges reached"}\n', "the eighth range")
        ranges = json.loads(s.ask('{"cmd":"rtrace_ranges","id":14}').replace(b"\n", b""))
        expect(ranges["count"] == 8 and [r["slot"] for r in ranges["ranges"]] == list(range(8)),
               ranges)
        for frame, frozen in ((0, 0), (1, 1)):
            got = s.json(f'{{"cmd":"capture_freeze","id":15,"frame":{frame}}}')
            expect(got["freeze_frame"] == frame and got["frozen"] == frozen and
                   got["cur_frame"] > 0, got)
        kept = s.json('{"cmd":"capture_freeze","id":16,"frame":-1}')
        expect(kept["freeze_frame"] == 1, kept)


FREEZE_CHECK_KEYS = [
    "id", "ok", "current_func", "last_store_pc", "total_checks", "dispatch_count", "in_exception",
    "post_exception_cooldown", "exception_entries", "exception_reentry_blocks", "sio_irq_pending",
    "sio_irq_countdown", "sio_stat", "sio_ctrl", "sio_card_active", "i_stat", "i_mask",
    "async_rfe_resume_pc", "dirty_safe_resume_pc", "async_rfe_set", "async_rfe_fire",
    "reach_dirty", "reach_traps", "reach_async", "dirty_ram_blocks", "dirty_ram_insns",
    "dirty_ram_aborts", "dirty_ram_guard_yields", "slice_fired", "slice_irq_taken", "slice_block",
    "slice_first_pc", "slice_first_insn", "slice_committed", "slice_istat", "slice_imask",
    "slice_sr", "slice_entry_deliverable", "fn_entry_total", "sio_irq_total", "sio_byte_seq",
    "mc_max_state", "mc_aborts", "mc_read_done", "tx_writes", "psx_cycle_count", "frame_count",
    "paused", "step_count", "run_to", "client_connected", "window", "recent_func_min",
    "recent_func_max", "recent_total", "pczero_count", "pczero_addr", "pczero_ra",
    "pczero_in_exc", "pczero_async_rfe", "pczero_dirty_safe", "nestgate_depth",
    "nestgate_rfepend", "nestgate_escreason", "nestgate_iec", "hist"]
IRQCTX_KEYS = [
    "seq", "cycle", "frame", "vblank", "d44", "cdrom_active", "dma_depth", "sr", "istat", "imask",
    "take_pc", "real_epc", "exit_pc", "exit_reason", "same_thread", "restored", "v0_exit",
    "v0_saved", "v1_exit", "v1_saved", "ra_exit", "ra_saved", "redirects", "entry_sp",
    "pump_site", "exit_cycle"]
IRQ_SOURCES = ["vblank", "gpu", "cdrom", "dma", "tmr0", "tmr1", "tmr2", "sio0", "sio1", "spu",
               "lightpen", "sw"]


def case_freeze_check_and_rings(args, folder):
    with Session(args, folder, free_port()) as s:
        wait_frame(s, DEMO_FILLED_FRAME)
        check = s.json('{"cmd":"freeze_check","id":1,"window":0}')
        expect(list(check) == FREEZE_CHECK_KEYS and len(FREEZE_CHECK_KEYS) == 66, list(check))
        expect(check["window"] == 1 and check["fn_entry_total"] == 0 and check["paused"] == 0 and
               check["step_count"] == 0 and check["run_to"] == 0 and
               check["client_connected"] == 0 and check["hist"] == [], check)
        reply = s.ask('{"cmd":"freeze_check","id":1}')
        expect(reply.endswith(b'"hist":[]}\n') and json.loads(reply)["window"] == 256, reply)

        disp = s.json('{"cmd":"disp_ring","id":2}')
        total = disp["total"]
        expect(total >= 64 and [e["seq"] for e in disp["entries"]] == list(range(total - 64, total)),
               disp)
        d44 = s.json('{"cmd":"d44_ring","id":3}')
        seqs = [e["seq"] for e in d44["entries"]]
        expect(len(seqs) == min(d44["total"], 32) and
               (not seqs or seqs[-1] == d44["total"] - 1), d44)
        late = s.ask('{"cmd":"irqctx_ring","id":4,"frame_lo":2000000000}')
        total = json.loads(late)["total"]
        expect(total > 0 and late == f'{{"id":4,"ok":true,"total":{total},"entries":[],'
               f'"emitted":0}}\n'.encode(), late)
        one = s.json('{"cmd":"irqctx_ring","id":5,"count":0}')
        expect(len(one["entries"]) == 1 and list(one["entries"][0]) == IRQCTX_KEYS and
               one["emitted"] == 1, one)
        stats = s.json('{"cmd":"irq_exc_stats","id":6}')
        expect(list(stats["src"]) == IRQ_SOURCES and stats["src"]["vblank"]["n"] > 0, stats)
        holds = s.json('{"cmd":"dma_hold_stats","id":7}')
        expect(list(holds)[2:] == ["frame", "count", "held_cycles", "host_us", "words", "steps",
                                   "exc_count", "exc_held_cycles", "exc_host_us",
                                   "host_draw_nodes", "host_draw_words"], holds)
        ring = s.json('{"cmd":"dma_hold_ring","id":8,"count":3}')
        expect(len(ring["entries"]) == ring["emitted"] <= 3, ring)
        sp = s.json('{"cmd":"sp_ring","id":9,"count":2}')
        expect(len(sp["entries"]) == min(sp["total"], 2), sp)


def main():
    parser = argparse.ArgumentParser()
    for name in ("--probe", "--psxcore", "--psxcore-boot", "--bios", "--disc", "--break-image",
                 "--case"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()
    return run_case(args.case, globals(), lambda case, folder: case(args, folder), "profiling-")


if __name__ == "__main__":
    sys.exit(main())
