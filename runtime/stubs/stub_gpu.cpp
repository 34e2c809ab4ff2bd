#include "stubs/stub_gpu.h"

#include "psx/gpu/sw_wide.h"

// Wide surfaces of the software rasteriser: off, no surface for any key, nothing drawn.
void sw_wide_configure(int, int) {}
void sw_wide_set_view(int, int, int, int) {}
uint16_t* sw_wide_set_target(int) {
    return nullptr;
}
void sw_wide_disable_target() {}
void sw_wide_clear(int, int, int, uint16_t) {}
void sw_wide_clear_margins(int, int, int, uint16_t, int) {}
int sw_render_wide_display(uint32_t*, int, int, int, int) {
    return 0;
}
int sw_wide_dump_full(uint32_t*, int, int*, int*, int) {
    return 0;
}
void sw_wide_feedback_rect(int, int, int, int, int, int, int, int, int, int, int, int) {}
void sw_wide_drop_surfaces() {}
