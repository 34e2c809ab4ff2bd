// Stand-in declarations of the debug diagnostics that are not built yet: the freeze watchdog (no
// file written), the dirty-block log (empty).
#pragma once

#include <cstdint>

// The freeze watchdog's heartbeat thread: not started here.
void freeze_heartbeat_start(const char* name);
// The host tells the freeze watchdog that it holds the guest paused; no watchdog runs here.
void freeze_heartbeat_set_paused(int paused);
// The freeze watchdog's fatal dump: no file is written here.
void freeze_heartbeat_fatal_dump(const char* reason);

// The dirty-RAM interpreter's block log: its latest record and the number ever written (0 here).
struct DirtyBlockLogRecord {
    uint64_t seq;
    uint32_t target;
    uint32_t ra;
    uint32_t a0;
    uint32_t a1;
    uint32_t frame;
};
uint64_t dirty_block_log_latest(DirtyBlockLogRecord* out);
