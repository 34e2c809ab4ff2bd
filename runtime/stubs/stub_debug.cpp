// Inert debug diagnostics: nothing is recorded.
#include "stubs/stub_debug.h"

uint64_t dirty_block_log_latest(DirtyBlockLogRecord*) {
    return 0;
}
