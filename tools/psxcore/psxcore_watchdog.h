// psxcore's freeze watchdog options:
//
//   --watchdog      starts the freeze watchdog at set-up, right after the crash handlers, as the
//                   program does at start-up: the heartbeat file and freeze dumps appear in the
//                   working folder
//   --stall F:MS[:N] stands in for a stuck or slow main thread: at each of the N frames (default
//                   1) from frame F on, the per-VBlank hook sleeps MS milliseconds before it
//                   returns
#pragma once

#include <cstdint>

struct PsxcoreWatchdogOptions {
    bool watchdog = false;
    bool stall = false;
    uint64_t stall_frame = 0;
    uint32_t stall_ms = 0;
    uint64_t stall_count = 1;
};

// When argv[i] is one of these options, takes it (and its value) and returns 1; -1 when its value
// is missing or malformed; 0 otherwise.
int psxcore_watchdog_option(int argc, char** argv, int& i, PsxcoreWatchdogOptions& o);
// Parses "F:MS[:N]" (N at least 1); false when malformed.
bool psxcore_parse_stall(const char* text, PsxcoreWatchdogOptions& o);
// Starts the watchdog when asked and arms the stall; call on the main thread.
void psxcore_watchdog_start(const PsxcoreWatchdogOptions& o);
// True when the per-VBlank hook must run for the stall.
bool psxcore_stall_wanted();
// The per-VBlank hook's part: sleeps when the debug frame counter is in the stall range (once per
// frame).
void psxcore_stall_after_vblank();
