// Inert stand-ins for overlay autocapture until it lands.
#pragma once

#include <cstdint>

// The autocapture's counts: triggers, overlays captured and the dispatch delta at the last
// capture; all 0 here.
void overlay_autocapture_get_status(uint32_t* triggers, int* overlays,
                                    uint64_t* last_dispatch_delta);

void overlay_autocapture_set_enabled(int on);

// Overlay autocapture's once-per-frame tick: nothing is captured here.
void overlay_autocapture_tick();
// The shutdown hook has no autocapture to stop.
void overlay_autocapture_shutdown();
