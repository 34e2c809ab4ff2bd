// The dynamic-resolution controller script: one command per line, run through one controller
// with default parameters.
//   init direct|rt FLOOR CEILING LEVEL
//   sample T PERIOD FRAME BUSY [skip]                      (direct)
//   sample T PERIOD FRAME GPU_FRAMES BUSY WAIT [FG] [skip] (render thread)
//   samples N T0 DT <the fields of one sample after T>     repeats at T0, T0 + DT, ...
//   hold T S | force L | arm | cost S | state | blocked L T
// A sample that changes the level prints `t=<T> level <a> -> <b> "<reason>"`.
#pragma once

#include <cstdio>
#include <iosfwd>

// Runs the script from `in`, printing to `out`; failed lines are reported on standard error.
// Returns 0, or 1 when a line could not run.
int dynres_script_run(std::istream& in, std::FILE* out);
