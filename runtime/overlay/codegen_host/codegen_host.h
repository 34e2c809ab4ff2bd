// The code-generation host's entry points for start-up.
#pragma once

#include "overlay/codegen_host/codegen_host_config.h"

struct RecompLauncherCGameInfo;

// Fills the game description's code-generation block from the project tree, if one is found;
// true when the launcher may offer regeneration (the generate callback is set).
bool psx_game_codegen_setup_apply(RecompLauncherCGameInfo* game_info);
// Answers "--setup-selfcheck" (a JSON report on standard output, then the process ends); returns
// at once without it.
void psx_game_codegen_forward_if_built(int argc, char** argv);
// After the launcher ended to relaunch a rebuilt program: keeps the disc choice, starts the
// rebuild helper (or the recorded program) detached and ends the process.
[[noreturn]] void psx_game_codegen_relaunch_or_exit(const char* disc);

void fenwarp_codegen_host_apply(RecompLauncherCGameInfo* info, const CodegenHostConfig* cfg);
void fenwarp_codegen_host_forward_if_built(const CodegenHostConfig* cfg, int argc, char** argv);
// The note that stops a Generate loop (written to standard error), or null.
const char* codegen_loop_breaker_note();
// Removes the generate stamp in the project root.
void codegen_clear_generate_stamp();
