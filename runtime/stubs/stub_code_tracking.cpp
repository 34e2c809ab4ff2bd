// Inert code-change tracking: no RAM page is ever dirty.
#include "psx/core/psx_code_tracking.h"

uint32_t g_dirty_ram_code_gen = 0;

void dirty_ram_reset_for_boot() {}
int dirty_ram_is_dirty(uint32_t) {
    return 0;
}
void dirty_ram_mark_kernel_write(uint32_t, uint32_t) {}
void text_guard_note_write(uint32_t, uint32_t) {}
void overlay_watch_note_write(uint32_t, uint32_t) {}
void dirty_ram_mark_executable_range(uint32_t, uint32_t) {}
