// Inert idle-loop skip: there is no detector to reset.
#include "psx/core/psx_idle_skip.h"

void psx_idle_skip_resync_after_restore(uint64_t) {}
int psx_idle_skip_is_enabled() {
    return 0;
}
void psx_idle_note_check(CPUState*, uint32_t) {}
