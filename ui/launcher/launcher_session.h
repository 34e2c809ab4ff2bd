// The launcher's process-wide companions of its entry: boot timing, whether SDL outlives the
// launcher, and the executable a rebuild asked to be relaunched.
#pragma once

#include <cstddef>

// Prints one "[boot-timing]" line to standard error when PSX_LAUNCHER_BOOT_TIMING (or, when that
// is unset or empty, ZOV_BOOT_TIMING) starts with anything but "0". Decided once per process.
void launcher_boot_timing_mark(const char* label);
// Forgets the decision and the marks, so the next mark decides again (tests).
void launcher_boot_timing_reset();

// Non-zero: the launcher leaves SDL initialised when its window closes or fails to open.
void recomp_launcher_set_preserve_sdl(int preserve);
// Whether the launcher shuts SDL down when it is done (the negation of the preserve switch).
bool launcher_quit_sdl();

// The host's question, asked once a frame while the window runs: non-zero closes the launcher at
// once, as closing its window does (a soft-exit signal the host took). Null: never.
void recomp_launcher_set_close_check(int (*check)());
// Whether the host has asked the launcher to close since the check was set. The launcher's file
// dialogs ask it too, and give up once it answers true.
bool launcher_close_asked();

// 1 and the stored executable copied (cut to `size`, NUL-terminated) when there is one and the
// buffer is usable; else 0 and `buf` untouched.
int recomp_launcher_relaunch_exe(char* buf, size_t size);
// Stores the executable to relaunch; one that does not fit in the store leaves it empty, so no
// other program is started.
void launcher_relaunch_exe_store(const char* path);
// Empties the stored executable (every entry into the launcher does).
void launcher_relaunch_exe_clear();
// Back to the process's first state: SDL shut down afterwards, nothing to relaunch, no close
// check (tests).
void launcher_session_reset();
