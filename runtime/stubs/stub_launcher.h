// Stand-in declarations of the launcher (model, bindings and window) until it lands.
#pragma once

// The build's own wait-loop family for idle skipping: none here (negative).
int psx_build_idle_wait_configure();
// Boot timing marks: nothing is recorded.
void launcher_boot_timing_mark(const char* name);

#include <cstddef>

// The path the launcher recorded when its window ended with the relaunch-after-rebuild result:
// 1 with it copied (truncated) into `buf`, 0 when none is recorded or `buf` is null or `size` 0.
// None is recorded here, except by a scripted test window through the setter.
int recomp_launcher_relaunch_exe(char* buf, size_t size);
void recomp_launcher_relaunch_exe_record_for_tests(const char* path);
