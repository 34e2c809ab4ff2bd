// Stand-in declarations of start-up and session launch's remaining parts (the launcher
// hand-off, the start-up worker) until they land.
#pragma once

#include <cstdint>

// No launcher window can be shown here: 2.
int launcher_handoff_run();
// A problem for the player: reported as start-up reports its warnings.
void launcher_warning(const char* title, const char* text);

// The start-up worker's job (overlay capture, loader and autocompile preparation): nothing yet.
void startup_worker_run(uint32_t codegen_hash);
