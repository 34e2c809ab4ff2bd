// Inert debug diagnostics: nothing is armed, recorded or written.
#include "stubs/stub_debug.h"

void freeze_heartbeat_fatal_dump(const char*) {}
uint64_t dirty_block_log_latest(DirtyBlockLogRecord*) {
    return 0;
}

void freeze_heartbeat_start(const char*) {}
void freeze_heartbeat_set_paused(int) {}
