// psxcore's game-unit support: the exe-check command, the reference-image registration of the
// linked game unit, and the code-change counters.
#pragma once

// psxcore exe-check FILE: prints the parser's sentence; 0 for a valid image, 1 otherwise.
int psxcore_exe_check(int argc, char** argv);
// With a game unit linked in and no disc boot having armed the guard: its text is placed in RAM and
// registered as the reference image, with the text window from its load address and size, as
// start-up does for the boot executable.
void psxcore_game_register();
// Code-change tracking, kernel bless and interpreter counters as name=value lines.
void psxcore_dump_code_stats();
