// Host services for mods and the in-game menu: the pause stack that holds the game, the overlay
// and HUD draw callbacks that a renderer calls when it composes a frame (possibly on its render
// thread), the input sink that may consume window events, and the UI capture flag.
#pragma once

#include <cstdint>

inline constexpr int kHostPauseDepthMax = 8;

// Pushes a pause reason (the text is not copied; null is "host"); 0 when the refuse probe says
// no or 8 reasons are held.
int psx_host_pause_push(const char* reason);
void psx_host_pause_pop();
int psx_host_pause_depth();
// The top reason, null at depth 0.
const char* psx_host_pause_reason();
// The probe answers non-zero while no pause may be pushed; null removes it.
void psx_host_pause_set_refuse_probe(int (*probe)());

using PsxHostDrawFn = void (*)(int width, int height, void* context);

// Installs (null: removes) the overlay callback. Returns once no draw uses the old one, except
// when a callback replaces itself from inside its draw.
void psx_host_overlay_set_draw_cb(PsxHostDrawFn callback, void* context);
int psx_host_overlay_has_draw();
void psx_host_overlay_draw(int width, int height);
void psx_host_set_hud_draw_cb(PsxHostDrawFn callback, void* context);
void psx_host_hud_draw(int width, int height);

// The sink answers non-zero when it consumed the event.
using PsxHostInputSinkFn = int (*)(const void* event, void* context);
void psx_host_set_input_sink(PsxHostInputSinkFn callback, void* context);
int psx_host_input_sink_dispatch(const void* event);

void psx_host_set_ui_capture(int on);
int psx_host_ui_capture_active();
