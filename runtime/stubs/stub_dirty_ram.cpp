// Inert dirty-RAM dispatch: it never runs a target.
#include "stubs/stub_dirty_ram.h"
#include "psx/core/psx_dirty_ram.h"

int32_t g_call_unit_depth = 0;
uint32_t g_dirty_safe_resume_pc = 0;

int dirty_ram_dispatch(CPUState*, uint32_t, uint32_t) {
    return 0;
}
void dirty_ram_ld_delay_discard() {}
void dirty_ram_irq_ambient_resync_after_restore() {}
int dirty_ram_interp_is_active() {
    return 0;
}
