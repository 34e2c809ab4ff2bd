#!/usr/bin/env python3
"""A PSX_*/FENWARP_* name without a row in the switch registry does not compile; one with a row,
a name outside those prefixes and a configured run-time name do."""
import argparse
import pathlib
import subprocess
import sys
import tempfile

PROLOGUE = '#include "platform/platform_env.h"\n'
CASES = [
    # (body, compiles)
    ('bool f() { return platform_env_flag("PSX_FORCE_INTERP", false); }', True),
    ('const char* f() { return platform_env_raw("HOME"); }', True),
    ('const char* f(const char* n) { return platform_env_raw(PlatformEnvName::configured(n)); }',
     True),
    ('constexpr const char* k = "FENWARP_XDELTA3";\nconst char* f() { return platform_env_raw(k); }',
     True),
    ('bool f() { return platform_env_flag("PSX_NO_SUCH_SWITCH", false); }', False),
    ('std::string f() { return platform_env_string("FENWARP_NO_SUCH_SWITCH", ""); }', False),
    ('const char* f(const char* n) { return platform_env_raw(n); }', False),
]
REFUSAL = "platform_env_switch_has_no_row_in_platform_switches_def"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--compiler", required=True)
    parser.add_argument("--include", required=True)
    args = parser.parse_args()
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        for number, (body, compiles) in enumerate(CASES):
            source = pathlib.Path(tmp) / f"case{number}.cpp"
            source.write_text(PROLOGUE + body + "\n")
            run = subprocess.run([args.compiler, "-std=c++20", "-fsyntax-only", "-I", args.include,
                                  str(source)], capture_output=True, text=True, check=False)
            ok = (run.returncode == 0) == compiles
            if ok and "_NO_SUCH_SWITCH" in body:
                ok = REFUSAL in run.stderr  # refused for the missing row, not for another fault
            if not ok:
                failures += 1
                print(f"FAIL case {number} (should {'' if compiles else 'not '}compile):\n{body}\n"
                      f"{run.stderr[-2000:]}")
    print(f"{len(CASES)} cases, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
