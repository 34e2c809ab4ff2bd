// Stand-in declarations of the launcher (model, bindings and window) until it lands.
#pragma once

// The build's own wait-loop family for idle skipping: none here (negative).
int psx_build_idle_wait_configure();
// Boot timing marks: nothing is recorded.
void launcher_boot_timing_mark(const char* name);
