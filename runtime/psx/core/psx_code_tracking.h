// Code-change tracking: observers of RAM stores that may change guest code.
#pragma once

#include <cstdint>

extern uint32_t g_dirty_ram_code_gen;

void dirty_ram_reset_for_boot();
int dirty_ram_is_dirty(uint32_t physical);
void dirty_ram_mark_kernel_write(uint32_t physical, uint32_t width);
void text_guard_note_write(uint32_t physical, uint32_t width);
void overlay_watch_note_write(uint32_t physical, uint32_t width);
// Marks RAM written by a device (CD-ROM DMA) as possibly holding code.
void dirty_ram_mark_executable_range(uint32_t physical, uint32_t bytes);
