// Inert load/store shadow verifier: never recording, never replaying.
#include "psx/core/psx_ls_verifier.h"
#include "psx_cycles.h"

int32_t g_ls_mode = 0;
int32_t g_ls_replay_active = 0;
int32_t g_ls_suppress_record = 0;

uint32_t ls_read_hook(uint32_t, uint32_t, uint32_t value) {
    return value;
}
void ls_write_hook(uint32_t, uint32_t, uint32_t) {}
void ls_shadow_record_unreplayable() {}
void ls_note_exception_entry() {}
