// The executable memory of the process: every executable PT_LOAD segment of the program and of
// the libraries it has loaded, recorded with dl_iterate_phdr outside signal context. Crash
// reports read code bytes and name modules only through this table, so no read leaves mapped
// code. Refresh it after loading a library.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlatformCodeSegment {
    uintptr_t lo = 0;          // first byte of the segment
    uintptr_t hi = 0;          // one past its last byte
    uintptr_t module_base = 0; // the module's load address
    char path[256] = {};       // the module's file ("/proc/self/exe"'s target for the program)
};

void platform_code_map_refresh();
// The segment holding `address`, or null. Safe in signal context.
const PlatformCodeSegment* platform_code_map_find(uintptr_t address);
// The program's own executable segment, or null before the first refresh. Safe in signal context.
const PlatformCodeSegment* platform_code_map_program();
