"""fg-probe end to end: scripts on standard input or in a file, one fresh process per script,
and the exact lines they print."""

import argparse
import os
import subprocess
import sys
import tempfile


def run(probe, lines, via_file=False):
    script = "\n".join(lines) + "\n"
    if via_file:
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "script.txt")
            with open(path, "w", encoding="utf-8") as f:
                f.write(script)
            done = subprocess.run([probe, path], capture_output=True, text=True, timeout=60)
    else:
        done = subprocess.run([probe], input=script, capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise AssertionError(f"fg-probe failed ({done.returncode}): {done.stderr}")
    return done.stdout.splitlines()


def expect(probe, lines, wanted, via_file=False):
    got = run(probe, lines, via_file)
    if got != wanted:
        raise AssertionError(f"script {lines}\n got {got}\nwant {wanted}")


def arithmetic(probe):
    cases = [
        ("slots 0.0333333333 60", "slots=2"),
        ("slots 0.0333333333 59.94", "slots=2"),
        ("slots 0.0333333333 144", "slots=5"),
        ("slots 0.1 1000", "slots=64"),
        ("slots 0 144", "slots=0"),
        ("plan-hz 0.0333667 144", "plan_hz=149.85"),
        ("plan 0.0333667 149.85 0.006 0.004 0.85 15", "n=4"),
        ("plan 0.0333667 149.85 0.006 0.004 0.85 1", "n=1"),
        ("plan 0.0333667 40 0.006 0.004 0.85 15", "n=0"),
        ("step 0.0333667 144 4", "step_s=0.006944"),
        ("next-due 0 500 100", "due=600"),
        ("next-due 1000 1050 100", "due=1150"),
        ("next-due 1000 1049 100", "due=1100"),
        ("phase 0 985 1000", "phase=0.0000"),
        ("phase 0 984 1000", "phase=0.9840"),
        ("ticks 0.0333667 144 4", "phases=0.21 0.42 0.62 0.83"),
    ]
    for line, want in cases:
        expect(probe, [line], [want])
    # The same through a script file.
    expect(probe, [c[0] for c in cases[:3]], [c[1] for c in cases[:3]], via_file=True)


def records(probe):
    expect(probe, ["breaker-init 0.5 8 2", "breaker-trip 10 guest late",
                   "breaker-trip 10.2 guest late", "breaker-trip 11 queue backed up",
                   "breaker-trip 20 guest late", "breaker-open 20.4", "breaker-open 20.5"],
           ['reopen_at=10.500 backoff=0.500 trips=1 reason="guest late"',
            'reopen_at=10.500 backoff=0.500 trips=2 reason="guest late"',
            'reopen_at=12.000 backoff=1.000 trips=3 reason="queue backed up"',
            'reopen_at=20.500 backoff=0.500 trips=4 reason="guest late"',
            "open=0", "open=1"])
    for clamp, average in (("1", "0.006400"), ("0", "0.011200")):
        expect(probe, ["cost-init 2 16", "cost-add 0.004 0", f"cost-clamp {clamp}",
                       "cost-add 0.040 0", "cost"],
               [f"average={average} samples=2 cold_skipped=0 probes=0 hold=2.000 remeasure=0"])
    expect(probe, ["cost-init 2 16", "cost-cold 3"] + ["cost-add 0.004 0"] * 3 + ["cost"],
           ["average=0.000000 samples=0 cold_skipped=3 probes=0 hold=2.000 remeasure=0"])
    expect(probe, ["ceiling-init 15 2", "ceiling-trip 1 0", "ceiling-get 0"], ["ceiling=1"])
    expect(probe, ["ceiling-init 15 2", "ceiling-trip 6 0", "ceiling-get 0", "ceiling-get 4"],
           ["ceiling=5", "ceiling=7"])
    expect(probe, ["pace 0 0.015625 0.03125", "pace 0.046875 0.015625 0.03125",
                   "pace 0.0625 0.015625 0.03125", "pace 0.078126 0.015625 0.03125"],
           ["late=0", "late=0", "late=0", "late=1"])
    expect(probe, ["hash 811c9dc5 64636261", "hash 12345678"],
           ["hash=ce3479bd", "hash=12345678"])
    expect(probe, ["prims-add 1024", "prims-add 1"],
           ["count=1024 capacity=1024", "count=1025 capacity=2048"])


def fit_lines(probe, lines):
    return run(probe, lines + ["fit"])


def camera_fit(probe):
    shifted = ["grid A 9 7", "pose B 0 -94 0 0", "grid B 9 7"]
    expect(probe, shifted + ["fit"],
           ['fit ok=1 reason="" views=1 prims=96 camera=288 moving=0 follow=0 none=0',
            'view 0 points=63 pairs=63 inliers=63 ok=1 reason="" angle_deg=0.000 '
            'shift=94.000'])
    turned = fit_lines(probe, ["grid A 9 7", "pose B 2 0 0 0", "grid B 9 7"])
    assert turned[0].startswith("fit ok=1 "), turned
    assert " ok=1 " in turned[1], turned
    angle = float(turned[1].split("angle_deg=")[1].split()[0])
    assert 1.950 <= angle <= 2.050, turned
    for yaw, prefix in (("19.480565", "fit ok=1 "),
                        ("20.626481", 'fit ok=0 reason="camera turned too far"')):
        got = fit_lines(probe, ["grid A 9 7", f"pose B {yaw} 0 0 0", "grid B 9 7"])
        assert got[0].startswith(prefix), (yaw, got)
    got = fit_lines(probe, ["grid A 4 5", "pose B 0 -20 0 0", "grid B 4 5"])
    assert got[0].startswith('fit ok=0 reason="few pairs"'), got
    got = fit_lines(probe, ["grid A 4 4", "pose B 0 -20 0 0", "grid B 4 4"])
    assert got[0] == ('fit ok=1 reason="" views=1 prims=18 camera=0 moving=0 follow=0 '
                      'none=54'), got
    assert ' ok=0 reason="few pairs" ' in got[1] and got[1].startswith("view 0 "), got
    moved = ["grid A 10 10", "pose B 0 -30 0 0", "move B 51 10", "grid B 10 10"]
    got = fit_lines(probe, moved)
    assert got[0].startswith('fit ok=0 reason="few inliers"'), got
    assert " pairs=100 inliers=49 " in got[1], got
    got = run(probe, moved + ["fit reproject"])
    assert got[0].startswith("fit ok=1 "), got
    got = fit_lines(probe, ["grid A 9 7", "keyless B 10 10 20 20"])
    assert got[0].startswith('fit ok=0 reason="no projections"'), got
    views = []
    for i in range(5):
        for side in "AB":
            views += [f"area {side} 0 0 {100 + 20 * i} 200", f"grid {side} 3 3"]
    got = fit_lines(probe, views)
    assert got[0].startswith('fit ok=0 reason="too many views"'), got


def placement(probe):
    scene = ["grid A 9 7", "pose B 0 -94 0 0", "grid B 9 7", "keyless A 100 100 20 20"]
    lines = scene + ["keyless B 120 100 20 20", "fit"]
    got = run(probe, lines + ["place 0.5", "pos 0 0", "place 0", "pos 0 0", "place 1",
                              "pos 0 0", "hud 0.5 24", "pos 96 0"])
    assert got[2:] == ["clamped=0 spread=0", "x=-32.768 y=4.800 status=camera view=0",
                       "clamped=0 spread=0", "x=-44.800 y=4.800 status=camera view=0",
                       "clamped=0 spread=0", "x=-20.736 y=4.800 status=camera view=0",
                       "x=110.000 y=100.000 status=none view=-1"], got
    got = run(probe, scene + ["keyless B 130 100 20 20", "fit", "hud 0.5 24", "pos 96 0"])
    assert got[-1] == "x=130.000 y=100.000 status=none view=-1", got


def planning(probe):
    script = [
        ("set refresh 144", None), ("set guest 59.94", None), ("set flip_vb 2", None),
        ("set real_ema 0.0025", None), ("set swap_ema 0.001", None),
        ("real-frame 1.0", "n=1 slots=5 fit_s=0.0214 np=-"),
        ("sample 3.0 2.0", None),
        ("real-frame 1.1", "n=4 slots=5 fit_s=0.0214 np=-"),
        ("shown 1.15", None), ("late", None),
        ("real-frame 1.2", "n=0 slots=5 fit_s=0.0214 np=brk"),
        ("real-frame 1.8", "n=3 slots=5 fit_s=0.0214 np=-"),
        ("late", None),
        ("real-frame 3.0", "n=3 slots=5 fit_s=0.0214 np=-"),
        ("shown 3.9", None),
        ("real-frame 4.0 bp=9", "n=0 slots=5 fit_s=0.0214 np=brk"),
        ("real-frame 5.0 behind pending=2", "n=0 slots=5 fit_s=0.0214 np=stale"),
        ("hold-until 6.5 dynres stepped down", None),
        ("real-frame 6.0", "n=0 slots=5 fit_s=0.0214 np=held"),
        ("set forced 1", None),
        ("real-frame 6.1", "n=4 slots=5 fit_s=0.0214 np=-"),
        ("set forced 0", None),
        ("real-frame 7.0 lists=bad", "n=0 slots=5 fit_s=0.0214 np=-"),
        ("plan-stats", 'skipped=4 np=2,1,1,0 trips_late=1 trips_bp=1 trips_behind=0 '
                       'ignored_late=1 ignored_bp=0 ceiling=2 breaker_trips=2 '
                       'last_trip="queue backed up" last_hold="dynres stepped down" '
                       'cost_ms=3.000'),
    ]
    expect(probe, [s[0] for s in script], [s[1] for s in script if s[1] is not None])


def bad_lines(probe):
    done = subprocess.run([probe], input="slots x 60\nfrobnicate\nslots 0 144\n",
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 1, done
    assert done.stdout.splitlines() == ["slots=0"], done.stdout
    assert "line 1" in done.stderr and "line 2" in done.stderr, done.stderr


CASES = {"arithmetic": arithmetic, "records": records, "camera_fit": camera_fit,
         "placement": placement, "planning": planning, "bad_lines": bad_lines}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--case", required=True, choices=sorted(CASES))
    args = parser.parse_args()
    CASES[args.case](args.probe)
    print(f"{args.case}: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
