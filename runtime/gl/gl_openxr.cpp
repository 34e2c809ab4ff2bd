// The OpenXR mod hooks over the OpenXR session (the OpenXR-facing store unless a stand-in is
// installed): the guards on open render passes and open OpenXR frames, the native-surface
// bookkeeping and its hand-off at the swap, the pair noted at frame begin, and the eye copy from
// the published stereo pair.
#include "gl/gl_openxr.h"

#include <cmath>

#include "gl/gl_internal.h"
#include "gl/gl_render_pass.h"
#include "gl/gl_render_pass_gen.h"
#include "gl/gl_renderer.h"
#include "gl/gl_stereo.h"

namespace {

// The accepted native-surface ranges.
constexpr double kSurfaceMinDistance = 0.25, kSurfaceMaxDistance = 20.0;
// Width has no named minimum: surface_args_ok asks only that it is above zero.
constexpr double kSurfaceMaxWidth = 10.0;
// Both ends of the units range are accepted, as are both ends of the distance range.
constexpr double kSurfaceMinUnits = 1.0, kSurfaceMaxUnits = 65536.0;
// The largest frame psx_mod_openxr_begin accepts, limits included; a width or height of 0 is
// refused.
constexpr uint32_t kFrameMaxW = 1024, kFrameMaxH = 512;
// The frame a native-surface picture is handed over in, in surface units.
constexpr uint32_t kNativeFrameW = 512, kNativeFrameH = 240;

// The entries are matched to the table's members by position, so their order has to follow
// GlXrBridge. Only these four operations go through the table; the other hooks call the psx_openxr
// functions directly, and a replaced table does not see those calls.
const GlXrBridge kStoreBridge = {psx_openxr_stats, psx_openxr_begin, psx_openxr_quad,
                                 psx_openxr_end};
// The native surface (on, a picture waiting for the swap, its placement and the picture's
// rectangle) and the pair noted at frame begin; the session table, which a probe or test
// replaces, is process state.
struct GlOpenxrRecord {
    // While this is set, the swap hand-off opens and ends the OpenXR frames, and
    // psx_mod_openxr_begin refuses to.
    int s_native_surface_enabled = 0;
    // Set by a noted present and cleared by the hand-off, so one picture is offered at most once.
    int s_native_surface_pending = 0;
    double s_native_surface_distance = 0.0;
    double s_native_surface_width = 0.0;
    double s_native_surface_units = 0.0;
    // Kept as noted, without a check; the hand-off tests it against the window's size at that
    // time.
    glr::WindowRect s_native_surface_rect;
    // Zero stands for no published pair at frame begin.
    uint64_t s_xr_begin_pair = 0;

    struct Process {
        // Never null, because gl_openxr_set_bridge turns null into the store's table; the callers
        // rely on that and do not test it. gl_openxr_forget leaves it as it is.
        const GlXrBridge* s_bridge = &kStoreBridge;
    } process;
};
GlOpenxrRecord g_gl_openxr;

// Asks the session each time instead of keeping a flag here, so it also covers frames opened by
// the swap hand-off.
bool frame_open() {
    return gl_openxr_stats().frame_open != 0;
}

// A distance of 0 is the request to switch the surface off, so width and units are then not
// checked against their ranges. The finite test comes first because that shortcut would otherwise
// let a NaN width or units through to be stored. For example (0, 0, 0) and (2, 10, 512) pass,
// while (0.2, 1, 512) is too near and (2, 0, 512) has no width.
bool surface_args_ok(double distance, double width, double units) {
    if (!std::isfinite(distance) || !std::isfinite(width) || !std::isfinite(units)) return false;
    if (distance == 0.0) return true;
    return distance >= kSurfaceMinDistance && distance <= kSurfaceMaxDistance && width > 0.0 &&
           width <= kSurfaceMaxWidth && units >= kSurfaceMinUnits && units <= kSurfaceMaxUnits;
}

} // namespace

// Like every psx_mod hook here, it calls gl_rth_acquire before it looks at any state; a new hook
// should keep that order. The session is not switched in either direction while a pass transaction
// or an OpenXR frame is open.
int psx_mod_openxr_enable(int on) {
    gl_rth_acquire("openxr_enable");
    if (pass_transaction_open() || frame_open()) return 0;
    return psx_openxr_enable(on);
}

// Has no guard on open passes, as do the view and hands hooks; the call goes straight to the
// session.
uint64_t psx_mod_openxr_recenter() {
    gl_rth_acquire("openxr_recenter");
    return psx_openxr_recenter();
}

// Returns 0 inside a pass transaction without asking the session, so the caller cannot tell that
// from a refusal by the session itself.
int psx_mod_openxr_quad() {
    gl_rth_acquire("openxr_quad");
    return pass_transaction_open() ? 0 : g_gl_openxr.process.s_bridge->quad();
}

// The surface is not looked at when a pass transaction is open.
int psx_mod_openxr_surface(const PsxOpenXrSurface* surface) {
    gl_rth_acquire("openxr_surface");
    return pass_transaction_open() ? 0 : psx_openxr_surface(surface);
}

// Switches the native surface on or off and returns 1 when the request is taken. All checks come
// before the first write, so a refused call leaves the earlier setting and placement in force.
int psx_mod_openxr_native_surface(double distance, double width, double units) {
    gl_rth_acquire("openxr_native_surface");
    // One snapshot serves both session tests below, so they speak of the same moment.
    const PsxOpenXrStats st = gl_openxr_stats();
    if (pass_transaction_open() || st.frame_open || !st.compiled ||
        !surface_args_ok(distance, width, units))
        return 0;
    g_gl_openxr.s_native_surface_enabled = distance != 0.0 ? 1 : 0;
    // A picture noted under the old placement is dropped; the next noted present supplies a new
    // one.
    g_gl_openxr.s_native_surface_pending = 0;
    g_gl_openxr.s_native_surface_distance = distance;
    g_gl_openxr.s_native_surface_width = width;
    g_gl_openxr.s_native_surface_units = units;
    return 1;
}

// Refused while the native surface is on, since the swap hand-off then opens frames on the same
// session and the two would collide.
int psx_mod_openxr_begin(uint32_t width, uint32_t height, double predicted_time) {
    gl_rth_acquire("openxr_begin");
    if (g_gl_openxr.s_native_surface_enabled || pass_transaction_open() ||
        gl_renderer_stereo_unavailable() != 0 || width < 1 || width > kFrameMaxW || height < 1 ||
        height > kFrameMaxH)
        return 0;
    // The pair's id is remembered so that psx_mod_openxr_end can tell whether a new pair was
    // published during the frame.
    const StereoPairRecord* pair = gl_stereo_published();
    g_gl_openxr.s_xr_begin_pair = pair != nullptr ? pair->pair_id : 0;
    return g_gl_openxr.process.s_bridge->begin(width, height, predicted_time);
}

int psx_mod_openxr_view() {
    gl_rth_acquire("openxr_view");
    return psx_openxr_view();
}

// When refused, the input structure is left unwritten, so the caller must check the result before
// reading it.
int psx_mod_openxr_input(PsxOpenXrInput* input) {
    gl_rth_acquire("openxr_input");
    return pass_transaction_open() ? 0 : psx_openxr_input(input);
}

int psx_mod_openxr_hands(PsxOpenXrHands* hands) {
    gl_rth_acquire("openxr_hands");
    return psx_openxr_hands(hands);
}

// An open pass transaction holds back only the pair's metadata; the frame is ended regardless, so
// a begun frame does not stay open.
int psx_mod_openxr_end(int submit) {
    gl_rth_acquire("openxr_end");
    const StereoPairRecord* pair = gl_stereo_published();
    // Metadata is sent only for a pair that appeared since frame begin, and before the end call
    // that submits it. If begin saw pair 7 and pair 8 is published now, 8 is sent; if 7 is still
    // the published one, nothing is. With no pair at begin the stored 0 differs from any nonzero
    // id, so a first pair is sent too.
    if (submit && pair != nullptr && !pass_transaction_open() &&
        pair->pair_id != g_gl_openxr.s_xr_begin_pair)
        psx_openxr_pair_metadata(pair->pair_id, pair->guest_cycle);
    return g_gl_openxr.process.s_bridge->end(submit, openxr_copy_eye);
}

// Handed to the session's end call as its copy callback. It reads the pair published at the time
// of the copy, not the one noted at begin, and returns 0 when there is no pair, no context, an eye
// other than 0 or 1, or an empty target.
int openxr_copy_eye(int eye, uint32_t texture, int width, int height) {
    const StereoPairRecord* pair = gl_stereo_published();
    if (pair == nullptr || eye < 0 || eye > 1 || g_gl_context.s_ctx == nullptr || width <= 0 ||
        height <= 0)
        return 0;
    // Tells whether the swapchain's format is sRGB, which decides both the path taken below and
    // the last argument of the draw.
    const bool srgb_target = gl_openxr_stats().swapchain_format == GL_SRGB8_ALPHA8;
    return xr_fill_target(texture, [&](GLuint target) {
        // The plain blit serves only an sRGB target with a gamma of exactly 1. An sRGB target with
        // gamma 1.2 is drawn with a last argument of 0, and a target of another format is drawn
        // with 1 even when gamma is 1.
        if (!srgb_target || g_gl_present.s_present_gamma != 1.0f)
            return openxr_color_draw(pair->eye_tex[eye], width, height, 0,
                                     g_gl_present.s_present_gamma, srgb_target ? 0 : 1);
        // The whole eye picture is stretched to the whole target, so the eye and the swapchain may
        // differ in size; linear filtering smooths the scaling.
        gl_blit(pair->eye_fbo[eye],
                {0, 0, static_cast<int>(pair->eye_w[eye]), static_cast<int>(pair->eye_h[eye])},
                target, {0, 0, width, height}, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        return 1;
    });
}

// Keeps the pointer and not a copy, so the table must outlive its use. Null brings the store's own
// table back.
void gl_openxr_set_bridge(const GlXrBridge* bridge) {
    g_gl_openxr.process.s_bridge = bridge != nullptr ? bridge : &kStoreBridge;
}

// The structure is zeroed first, so a field that a replaced table leaves alone reads as 0.
PsxOpenXrStats gl_openxr_stats() {
    PsxOpenXrStats st{};
    g_gl_openxr.process.s_bridge->stats(&st);
    return st;
}

// Any one of the four flags is enough, so this can be 1 before the session runs.
int gl_openxr_session_active() {
    const PsxOpenXrStats st = gl_openxr_stats();
    return (st.compiled | st.enabled | st.initialized | st.running) != 0 ? 1 : 0;
}

int gl_openxr_native_surface() {
    return g_gl_openxr.s_native_surface_enabled;
}

// Presents of a kind outside the range from kPresentVram to kPresentBlank are ignored. When
// several are noted before a swap, the last rectangle wins.
void gl_openxr_note_present(int kind, int x, int y, int w, int h) {
    if (!g_gl_openxr.s_native_surface_enabled || kind < glr::kPresentVram ||
        kind > glr::kPresentBlank)
        return;
    g_gl_openxr.s_native_surface_pending = 1;
    g_gl_openxr.s_native_surface_rect = {x, y, w, h};
}

// With a pass active it returns before the pending mark is cleared, so the picture waits for a
// later swap.
void gl_openxr_swap_handoff() {
    if (!g_gl_openxr.s_native_surface_enabled || !g_gl_openxr.s_native_surface_pending ||
        gl_pass_active())
        return;
    // Cleared before the checks that may still fail, so a picture with a bad rectangle or a
    // refused begin is dropped and not tried again at each swap.
    g_gl_openxr.s_native_surface_pending = 0;
    int W = 0, H = 0;
    gl_window_size(&W, &H);
    const glr::WindowRect& r = g_gl_openxr.s_native_surface_rect;
    // The rectangle must lie wholly inside the window as it is now, which may have shrunk since
    // the present was noted. In a 640 by 480 window {0, 0, 640, 480} just fits, while {1, 0, 640,
    // 480} ends at 641 and is dropped.
    if (r.x < 0 || r.y < 0 || r.w <= 0 || r.h <= 0 || r.x + r.w > W || r.y + r.h > H) return;
    // A frame that could not be begun is not ended; a refused quad ends it empty.
    if (!g_gl_openxr.process.s_bridge->begin(kNativeFrameW, kNativeFrameH, 0.0)) return;
    // The quad's result is passed on as the submit argument of the end call.
    const int placed = g_gl_openxr.process.s_bridge->quad();
    g_gl_openxr.process.s_bridge->end(placed, openxr_copy_native);
}

// All four pointers must be valid. The rectangle outlives the hand-off, which clears only the
// pending mark, so it can still be read from within the end call's copy.
void gl_openxr_native_rect(int* x, int* y, int* w, int* h) {
    *x = g_gl_openxr.s_native_surface_rect.x;
    *y = g_gl_openxr.s_native_surface_rect.y;
    *w = g_gl_openxr.s_native_surface_rect.w;
    *h = g_gl_openxr.s_native_surface_rect.h;
}

// Resets the two switches only; the placement, rectangle and noted pair keep stale values, which
// the cleared enable flag stops the present and swap paths from using.
void gl_openxr_forget() {
    g_gl_openxr.s_native_surface_enabled = 0;
    g_gl_openxr.s_native_surface_pending = 0;
    gl_openxr_mirror_forget();
}
