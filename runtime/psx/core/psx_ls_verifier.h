// Load/store shadow verifier hooks of the bus.
#pragma once

#include <cstdint>

extern int32_t g_ls_suppress_record;

uint32_t ls_read_hook(uint32_t address, uint32_t width, uint32_t value);
void ls_write_hook(uint32_t address, uint32_t width, uint32_t value);
void ls_shadow_record_unreplayable();
// A host-delivered exception starts: the verifier stops attributing accesses to the
// interrupted code.
void ls_note_exception_entry();
