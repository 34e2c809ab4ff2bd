// The mod hooks of head-mounted (OpenXR) output. This program has no OpenXR session: each hook
// keeps its guards (no hook acts while a render pass is open or an OpenXR frame is open) and
// forwards to the OpenXR-facing store, which answers "not_compiled". The eye copy is what a
// session would call to fill one eye's image from the published stereo pair.
#pragma once

#include <cstdint>
#include <functional>

#include "vr/host_openxr.h"

int psx_mod_openxr_enable(int on);
uint64_t psx_mod_openxr_recenter();
int psx_mod_openxr_quad();
int psx_mod_openxr_surface(const PsxOpenXrSurface* surface);
// Shows the picture as a flat surface at `distance` (0 switches it off): 1 accepted, 0 refused.
int psx_mod_openxr_native_surface(double distance, double width, double units);
int psx_mod_openxr_begin(uint32_t width, uint32_t height, double predicted_time);
int psx_mod_openxr_view();
int psx_mod_openxr_input(PsxOpenXrInput* input);
int psx_mod_openxr_hands(PsxOpenXrHands* hands);
int psx_mod_openxr_end(int submit);
// Writes the published pair's eye (0 left, 1 right) into `texture`, scaled to width x height: 1
// when written, 0 without a published pair, for another eye or an incomplete target.
int openxr_copy_eye(int eye, uint32_t texture, int width, int height);

// ---- The session ----

// The OpenXR session the renderer and the hooks talk to. This program has none: the default table
// is the OpenXR-facing store, which answers "not_compiled". A probe or a test installs a stand-in
// session here, so that the paths a session drives (the desktop mirror, the native-surface
// hand-off and its copy) can run.
struct GlXrBridge {
    void (*stats)(PsxOpenXrStats* out);
    int (*begin)(uint32_t width, uint32_t height, double predicted_time);
    int (*quad)();
    int (*end)(int submit, PsxOpenXrCopyFn copy);
};
// Installs a session; null restores the store.
void gl_openxr_set_bridge(const GlXrBridge* bridge);
// The session's statistics record.
PsxOpenXrStats gl_openxr_stats();
// 1 while the session is active (compiled in, enabled, initialised or running); the store's
// session never is.
int gl_openxr_session_active();

// ---- The renderer's side ----

// 1 while the picture is to be shown as a flat surface (the present is not skipped then).
int gl_openxr_native_surface();
// A present of `kind` shown in the window rectangle x, y, w, h (origin bottom left): while the
// native surface is on, the pictures of kinds 0 to 3 become pending for the session.
void gl_openxr_note_present(int kind, int x, int y, int w, int h);
// The finishing step of a present: a pending native-surface picture inside the window is handed
// to the session as one frame with a quad, whose end copies the picture (openxr_copy_native).
void gl_openxr_swap_handoff();
// The window rectangle of the last picture noted while the native surface was on.
void gl_openxr_native_rect(int* x, int* y, int* w, int* h);
// The native-surface switch cleared and the mirror's GL objects deleted (the context is going).
void gl_openxr_forget();

// ---- Surface drawing and the desktop mirror (gl_openxr_mirror.cpp) ----

// Draws texture tex over (0, 0, w, h) of the bound draw framebuffer: flip 1 turns it upside
// down; gamma other than 1 applies 1/gamma; linear non-zero decodes sRGB to linear. Leaves every
// GL state it touches as it found it. 1 drawn, 0 when its program or vertex array is missing.
int openxr_color_draw(uint32_t tex, int w, int h, int flip, float gamma, int linear);
// Fills dst_tex through a temporary framebuffer: `fill` runs with it bound for drawing (and given
// its name) and the scissor test and sRGB writes off; both framebuffer bindings and the two
// enables are put back. 0 when the target is not complete, else fill's result.
int xr_fill_target(uint32_t dst_tex, const std::function<int(uint32_t target)>& fill);
// The session's copy routine for the native surface: fills dst_tex (w x h) with the window
// rectangle of the last presented picture, blitted when the swapchain is sRGB, else decoded to
// linear values. The first argument (the session's) is not read. 1 copied, 0 failed.
int openxr_copy_native(int bridge_ctx, uint32_t dst_tex, int w, int h);
// The desktop mirror of a stereo pair while a session runs.
enum XrMirrorMode : int {
    kXrMirrorOff = 0,
    kXrMirrorLeft = 1,
    kXrMirrorBoth = 2,
    kXrMirrorRight = 3
};
// The mode a PSX_VR_DESKTOP_MIRROR value names: unset or empty left, "0..." off, "sbs", "both"
// or "2" both, "right", "3" or "r" right, anything else left.
int xr_mirror_mode_parse(const char* value);
// The mode from PSX_VR_DESKTOP_MIRROR, read once.
int xr_mirror_mode();
// 1 when the mirror is not off and the session runs.
int xr_mirror_active();
// Deletes the colour program and the copy's scratch texture (from gl_openxr_forget).
void gl_openxr_mirror_forget();
