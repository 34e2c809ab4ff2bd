#include "stubs/stub_overlay.h"

#include "psx_guest_calls.h"

void psx_native_bad_entry(CPUState*, uint32_t, uint32_t) {}
int psx_overlay_shadow_diff_active() {
    return 0;
}
void (*g_overlay_flush_pending_cycles)() = nullptr;
void overlay_loader_shadow_scheduler_escape_fixup() {}
uint32_t overlay_loader_get_inprogress() {
    return 0;
}
void overlay_capture_before_dma(uint32_t, uint32_t) {}
void overlay_capture_on_dma(uint32_t, uint32_t, const uint8_t*) {}
