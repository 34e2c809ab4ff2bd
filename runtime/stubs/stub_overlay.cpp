/*
 * Reports zero autocapture counts through three pointers that must be valid; the other calls do
 * nothing.
 */
#include "stubs/stub_overlay.h"

void overlay_autocapture_get_status(uint32_t* triggers, int* overlays,
                                    uint64_t* last_dispatch_delta) {
    *triggers = 0;
    *overlays = 0;
    *last_dispatch_delta = 0;
}

void overlay_autocapture_set_enabled(int) {}

void overlay_autocapture_tick() {}
void overlay_autocapture_shutdown() {}
