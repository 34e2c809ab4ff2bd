/*
 * Presents one emulated display frame per call of host_present_frame, which handles a blank
 * display, sizes the shared pixel buffer, records the frame in the present ring and then picks a
 * route. OpenGL and Vulkan can present from their own VRAM image; other frames are built by
 * build_cpu_image and go out through OpenGL or through software_present and SDL. The routes share
 * g_host_session, which holds the buffer, window objects and active backend, while
 * g_host_present_state carries the 24-bit cut-over and texture state between frames. The cut-over
 * tick must come before staging, and the capacity check before anything writes pixels.
 */
#include "host/host_present.h"

#include "host/host_fps_telemetry.h"

#include "debug/debug_server.h"
#include "gl/gl_renderer.h"
#include "gl/vk_renderer.h"
#include "host/host_audio_step.h"
#include "host/host_cadence.h"
#include "host/host_latency.h"
#include "host/host_osd.h"
#include "host/host_smooth.h"
#include "host/host_turbo.h"
#include "host/host_video_telemetry.h"
#include "host_base/host_frame_count.h"
#include "host_base/host_session.h"
#include "platform/platform_sdl3.h"
#include "platform/platform_switch_read.h"
#include "psx/cdrom/cdrom.h"
#include "psx/geometry/ws_config.h"
#include "psx/geometry/ws_decision.h"
#include "psx/gpu/gr_backend.h"
#include "psx/mdec/mdec.h"
#include "psx/ports/host_shot.h"
#include "psx/trace/host_gpu_timeline.h"
#include "psx/trace/host_present_image_ring.h"
#include "psx/trace/host_rings.h"
#include "psx_cycles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

HostPresent g_host_present{};

namespace {

constexpr int kNativeWidth = 640;
constexpr int kNativeHeight = 480;
// Texture rows per scale step. It exceeds kNativeHeight, so a 480-line image at 1x still has a
// free row beneath it for the black line.
constexpr int kTextureHeight = 576;
constexpr int kMaxScale = 4;
// A pillarboxed picture with fewer lines than this gets bars above and below instead of being
// stretched to the full height.
constexpr int kLetterboxLines = 240;
constexpr int kSlowPresentMs = 250;
constexpr int kSlowPresentsToDisableVsync = 3;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;
constexpr uint32_t kMdecShortSpan = 2;
constexpr uint32_t kMdecRecentSpan = 3;
constexpr uint32_t kMdecGapSpan = 30;
// Counts staged 24-bit images, not host frames: depth24_stage_scanout uses one up each time it
// blanks an image.
constexpr int32_t kCutoverBlankFrames = 2;
constexpr unsigned kCutoverMinWidth = 8;
// VRAM pixels hold red in bits 0 to 4, green from bit 5 and blue from bit 10; the top bit is
// dropped when the ring image is built.
constexpr uint32_t kChannel5Mask = 0x1F;
constexpr int kGreenShift = 5;
constexpr int kBlueShift = 10;

// The texture and image size of the last software present, below which the black row lies.
struct BlackRow {
    // A null texture matches no real present, so a default BlackRow forces the next upload of the
    // row.
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
    bool operator==(const BlackRow&) const = default;
};

// The 24-bit cut-over, the software texture's scale mode and the rows and rings the images
// are built in.
struct HostPresentState {
    // Whether decoding was recent at the previous tick. A cut-over needs this to be 0 while the
    // current value is 1.
    uint32_t d24_prev_mdec = 0;
    // Set by a frame that is not 24-bit or by a long pause in decoding, and spent when blanking is
    // armed, so one gap gives at most one cut-over.
    uint8_t d24_saw_gap = 0;
    int32_t d24_cutover_blank = 0;
    int sw_scale_nearest = -1;       // the texture's scale mode, -1 before it was set
    std::vector<uint32_t> black_row; // grows with the widest image
    BlackRow black_row_at;
    std::vector<uint16_t> ring_words; // the displayed VRAM words read back for the image ring
    std::vector<uint32_t> ring_argb;  // the same as ARGB pixels
};
HostPresentState g_host_present_state{};

// Shows black through the active backend. On the software path the renderer and texture are made
// on demand, and if that fails nothing is presented.
void present_black() {
    if (g_host_session.gl_active) {
        gl_renderer_present_blank();
    } else if (g_host_session.vk_active) {
        vk_renderer_present_blank();
    } else {
        if (ensure_sw_sdl_present() != 0) return;
        SDL_SetRenderDrawColor(g_host_session.sdl_renderer, 0, 0, 0, 255);
        SDL_RenderClear(g_host_session.sdl_renderer);
        host_osd_draw_sdl(g_host_session.sdl_renderer);
        software_present_with_telemetry(g_host_session.sdl_renderer);
    }
}

// The CPU image built in g_host_session.sdl_pixel_buf: its size, and whether the wide display
// rendered it.
struct CpuImage {
    // Rows are packed without padding, so the pitch is w * 4 bytes wherever the image is uploaded.
    int w;
    int h;
    bool wide_rendered;
};

// Builds the CPU image. A wide frame whose render fails (or does not fit) falls back to a
// standard one, and its ring record says so.
CpuImage build_cpu_image(const GpuDisplayInfo& info, bool is24, bool wide, int width, int H,
                         PresentRingRecord* record) {
    // OpenGL gets a 1x image here and 24-bit frames are not upscaled; only the other backends use
    // video_scale. A wide render ignores k and follows gr_scale instead.
    const int k = g_host_session.gl_active
                      ? 1
                      : (g_host_session.video_scale >= 2 && !is24 ? g_host_session.video_scale : 1);
    if (wide) {
        const int ks = std::max(1, gr_scale());
        const int W = width + ws_nw_extra();
        // The caller sizes the buffer with a scale of at most kMaxScale, while gr_scale is not
        // clamped here. With W 400 and H 240 it reserves 400 * 240 * 16 = 1,536,000 pixels, but a
        // gr_scale of 8 needs 6,144,000, so such a frame takes the fallback unless the buffer is
        // already larger.
        const uint64_t need = static_cast<uint64_t>(W) * ks * H * ks;
        if (need <= g_host_session.sdl_pixel_buf_capacity &&
            gr_render_wide_display(g_host_session.sdl_pixel_buf, W * ks * 4, info.x, info.y, H) >=
                1)
            return CpuImage{W * ks, H * ks, true};
        // The caller committed the record as wide before the render was tried, so kind and width
        // are put back to what is really shown.
        record->kind = kPresentStandard;
        record->fallback = 1;
        record->presented_width = static_cast<uint16_t>(width);
    }
    if (k >= 2) {
        gr_render_display_hires(g_host_session.sdl_pixel_buf, width * k * 4, info.x, info.y, width,
                                H);
        return CpuImage{width * k, H * k, false};
    }
    if (is24) {
        depth24_stage_scanout(&info, g_host_session.sdl_pixel_buf, static_cast<unsigned>(width));
        return CpuImage{width, H, false};
    }
    // At 1x the rows are converted one at a time, each written width pixels after the last.
    for (int row = 0; row < H; ++row)
        gpu_display_row_argb(
            &info, row, g_host_session.sdl_pixel_buf + static_cast<size_t>(row) * width, width);
    return CpuImage{width, H, false};
}

void software_present(const CpuImage& image, bool is24, bool pillarbox, int H) {
    if (ensure_sw_sdl_present() != 0) return;
    const int iw = std::max(image.w, 1), ih = std::max(image.h, 1);
    if (ensure_sdl_present_texture(iw, ih) != 0) return;
    // The texture only grows and may be larger than the image, so both the upload and the draw are
    // limited to this rectangle.
    const SDL_Rect area{0, 0, image.w, image.h};
    SDL_UpdateTexture(g_host_session.sdl_texture, &area, g_host_session.sdl_pixel_buf, image.w * 4);
    gpu_timeline_note(kGpuTimelinePresent, kGpuPresentSoftware, 0);
    const int t = g_host_session.video_scale;
    // The row below the image stays black while images of the same size follow one another in
    // the same texture (each upload covers only the rows above it).
    const BlackRow wanted{g_host_session.sdl_texture, image.w, image.h};
    // Linear filtering can mix the row under the image into its last line, so leftovers of a
    // taller picture there would show as a coloured edge.
    if (image.h < kTextureHeight * t && image.w > 0 &&
        !(wanted == g_host_present_state.black_row_at)) {
        // The buffer is refilled only when a wider image arrives; its contents are otherwise just
        // read, so a longer row serves narrower images too.
        if (g_host_present_state.black_row.size() < static_cast<size_t>(image.w))
            g_host_present_state.black_row.assign(static_cast<size_t>(image.w), kOpaqueBlack);
        const SDL_Rect row{0, image.h, image.w, 1};
        // An image as tall as the texture has no row below it, and the rectangle would lie outside
        // the texture.
        if (image.h < g_host_session.sdl_texture_height)
            SDL_UpdateTexture(g_host_session.sdl_texture, &row,
                              g_host_present_state.black_row.data(), image.w * 4);
    }
    g_host_present_state.black_row_at = wanted;
    // Pillarboxing keeps a 640 by 480 area per scale step and centres it. With t = 2 and a logical
    // width of 1708, the picture is 1280 wide and starts at x = 214.
    SDL_Rect dst{0, 0, pillarbox ? kNativeWidth * t : g_host_session.logical_w, kNativeHeight * t};
    dst.x = (g_host_session.logical_w - dst.w) / 2;
    if (pillarbox && H >= 1 && H < kLetterboxLines) {
        // With H = 200 and t = 2 the height is 200 * 2 * 480 / 240 = 800, and y = (960 - 800) / 2
        // = 80 leaves equal bars.
        dst.h = std::max(1, H * t * kNativeHeight / kLetterboxLines);
        dst.y = (kNativeHeight * t - dst.h) / 2;
    }
    // 24-bit pictures use nearest sampling whatever video_aa says. The cached mode spares a call
    // per frame and must follow each texture change, which ensure_sdl_present_texture sees to.
    const int nearest = is24 || !g_host_session.video_aa ? 1 : 0;
    if (nearest != g_host_present_state.sw_scale_nearest) {
        SDL_SetTextureScaleMode(g_host_session.sdl_texture,
                                nearest ? SDL_SCALEMODE_NEAREST : SDL_SCALEMODE_LINEAR);
        g_host_present_state.sw_scale_nearest = nearest;
    }
    SDL_SetRenderDrawColor(g_host_session.sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(g_host_session.sdl_renderer);
    psx_sdl_render_copy(g_host_session.sdl_renderer, g_host_session.sdl_texture, &area, &dst);
    host_osd_draw_sdl(g_host_session.sdl_renderer);
    g_host_present.sw_hold_src = area;
    g_host_present.sw_hold_dst = dst;
    g_host_present.sw_hold_valid = 1;

    // Marks 2 and 3 enclose the present, so their distance is the time spent blocked in it.
    latency_ring_mark(2);
    const auto start = std::chrono::steady_clock::now();
    software_present_with_telemetry(g_host_session.sdl_renderer);
    const auto took = std::chrono::steady_clock::now() - start;
    latency_ring_mark(3);
    // The order of the tests matters: only a present over 250 ms raises the count, and from the
    // third on vsync is switched off. If SDL refuses, the flag stays 0 and the next slow present
    // tries again. Fast presents do not lower the count here.
    if (g_host_cadence.present_vsync_disabled == 0 &&
        took > std::chrono::milliseconds(kSlowPresentMs) &&
        ++g_host_present.present_slow_count >= kSlowPresentsToDisableVsync &&
        SDL_SetRenderVSync(g_host_session.sdl_renderer, 0))
        g_host_cadence.present_vsync_disabled = 1;
}

// The present image ring keeps thumbnails for a debugging client. It is fed only while the
// debug server listens or PSX_PRESENT_IMAGE_RING asks for it, so that an ordinary session never
// takes its storage.
bool image_ring_fed() {
    if (fenwarp_switch::PSX_PRESENT_IMAGE_RING().value_or(false)) return true;
    int listening = 0;
    debug_server_get_status(&listening, nullptr, nullptr);
    return listening != 0;
}

// Keeps the low 32 bits of the frame count, so the tag wraps and turns negative after 2^31 frames.
int32_t image_ring_tag() {
    return static_cast<int32_t>(static_cast<uint32_t>(s_frame_count));
}

// The CPU image just presented.
void image_ring_push_cpu(const CpuImage& image) {
    // Must run while sdl_pixel_buf still holds the presented image, before the next frame is built
    // into it.
    if (!image_ring_fed()) return;
    present_image_ring_push_argb(image_ring_tag(), g_host_session.sdl_pixel_buf, image.w, image.h,
                                 image.w);
}

// Copies the top bits into the low ones so that the full range is reached: 31 gives 248 | 7 = 255,
// 16 gives 128 | 4 = 132, and 0 stays 0. The input must not exceed 31.
uint32_t channel8(uint32_t v5) {
    return (v5 << 3) | (v5 >> 2);
}

// A frame OpenGL presented from its own VRAM: the displayed rectangle is read back at 1x.
void image_ring_push_gl(const GpuDisplayInfo& info, int height) {
    // Both questions come before the read-back, so no VRAM is fetched for a ring that would not
    // take it. The caller has already ruled out a width or height of zero or less.
    if (!image_ring_fed() || present_image_ring_accepting() == 0) return;
    const size_t count = static_cast<size_t>(info.width) * height;
    g_host_present_state.ring_words.resize(count);
    if (gl_renderer_fbo_peek(info.x, info.y, info.width, height,
                             g_host_present_state.ring_words.data()) == 0)
        return;
    g_host_present_state.ring_argb.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t w = g_host_present_state.ring_words[i];
        // A word of 0x001F has only red set and becomes 0xFFFF0000.
        g_host_present_state.ring_argb[i] = kOpaqueBlack | channel8(w & kChannel5Mask) << 16 |
                                            channel8((w >> kGreenShift) & kChannel5Mask) << 8 |
                                            channel8((w >> kBlueShift) & kChannel5Mask);
    }
    present_image_ring_push_argb(image_ring_tag(), g_host_present_state.ring_argb.data(),
                                 info.width, height, info.width);
}

} // namespace

// The buffer never shrinks here. Growing may move it, so a pointer taken from sdl_pixel_buf
// earlier must be read again after this call.
bool ensure_sdl_pixel_buf_capacity(uint64_t pixels) {
    if (pixels <= g_host_session.sdl_pixel_buf_capacity) return true;
    // Dividing first catches a count whose byte size would overflow size_t; it then takes the same
    // failure path as a refused realloc, which leaves the old block valid.
    void* grown = pixels > SIZE_MAX / sizeof(uint32_t)
                      ? nullptr
                      : std::realloc(g_host_session.sdl_pixel_buf,
                                     static_cast<size_t>(pixels) * sizeof(uint32_t));
    if (grown == nullptr) {
        std::fprintf(stderr, "fenwarp: failed to allocate %zu present pixels\n",
                     static_cast<size_t>(pixels));
        return false;
    }
    g_host_session.sdl_pixel_buf = static_cast<uint32_t*>(grown);
    g_host_session.sdl_pixel_buf_capacity = static_cast<size_t>(pixels);
    return true;
}

int ensure_sdl_present_texture(int width, int height) {
    if (g_host_session.sdl_texture != nullptr && g_host_session.sdl_texture_width >= width &&
        g_host_session.sdl_texture_height >= height)
        return 0;
    // Each side keeps its larger value, so sizes that alternate do not recreate the texture each
    // time: a 640x576 texture asked for 720x480 becomes 720x576.
    const int w = std::max(g_host_session.sdl_texture_width, width),
              h = std::max(g_host_session.sdl_texture_height, height);
    // The new texture is made before the old one is destroyed, so a failure leaves the old one and
    // its recorded size in use.
    SDL_Texture* t = SDL_CreateTexture(g_host_session.sdl_renderer, SDL_PIXELFORMAT_ARGB8888,
                                       SDL_TEXTUREACCESS_STREAMING, w, h);
    if (t == nullptr) {
        std::fprintf(stderr, "fenwarp: SDL_CreateTexture %dx%d failed: %s\n", w, h, SDL_GetError());
        return -1;
    }
    SDL_SetTextureScaleMode(t,
                            g_host_session.video_aa ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST);
    g_host_present_state.sw_scale_nearest = g_host_session.video_aa ? 0 : 1;
    if (g_host_session.sdl_texture != nullptr) SDL_DestroyTexture(g_host_session.sdl_texture);
    g_host_session.sdl_texture = t;
    // The new texture has no black row yet, so the record of the old one must not suppress the
    // upload.
    g_host_present_state.black_row_at = BlackRow{};
    g_host_session.sdl_texture_width = w;
    g_host_session.sdl_texture_height = h;
    return 0;
}

bool present_gl_rasterises_on_cpu(const char* gl_renderer) {
    // Mesa's rasterisers that run on the CPU, as their renderer strings name them.
    static constexpr const char* kCpuRasterisers[] = {"llvmpipe", "softpipe",
                                                      "Software Rasterizer"};
    // Names are matched as case-sensitive substrings, so a renderer string with version details
    // after the name still counts. A null string counts as not running on the CPU.
    if (gl_renderer == nullptr) return false;
    return std::any_of(std::begin(kCpuRasterisers), std::end(kCpuRasterisers),
                       [&](const char* name) { return std::strstr(gl_renderer, name) != nullptr; });
}

SDL_Renderer* psx_sdl_create_renderer(SDL_Window* window, int vsync_mode) {
    SDL_Renderer* r = SDL_CreateRenderer(window, nullptr);
    if (r != nullptr && vsync_mode >= 2) SDL_SetRenderVSync(r, 1);
    return r;
}

void psx_sdl_render_copy(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* src,
                         const SDL_Rect* dst) {
    // SDL3 draws with float rectangles. A null source or destination is passed on as null, which
    // means the whole texture or the whole target.
    auto to_f = [](const SDL_Rect& r) {
        return SDL_FRect{static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.w),
                         static_cast<float>(r.h)};
    };
    SDL_FRect s{}, d{};
    if (src != nullptr) s = to_f(*src);
    if (dst != nullptr) d = to_f(*dst);
    SDL_RenderTexture(renderer, texture, src ? &s : nullptr, dst ? &d : nullptr);
}

int ensure_sw_sdl_present() {
    if (g_host_session.sdl_window == nullptr) return -1;
    if (g_host_session.sdl_renderer == nullptr) {
        // Mode 3 asks for vsync and mode 1 leaves it off, depending on whether the effective swap
        // interval is nonzero.
        g_host_session.sdl_renderer = psx_sdl_create_renderer(
            g_host_session.sdl_window, present_effective_swap_interval() ? 3 : 1);
        if (g_host_session.sdl_renderer == nullptr) return -1;
        SDL_SetRenderLogicalPresentation(g_host_session.sdl_renderer, g_host_session.logical_w,
                                         kNativeHeight * g_host_session.video_scale,
                                         SDL_LOGICAL_PRESENTATION_LETTERBOX);
    }
    // The texture starts at the full size for the scale, 1280x1152 at 2x, so ordinary images fit
    // without replacing it.
    const int f = std::clamp(g_host_session.video_scale, 1, kMaxScale);
    return ensure_sdl_present_texture(kNativeWidth * f, kTextureHeight * f) == 0 ? 0 : -1;
}

void software_present_with_telemetry(SDL_Renderer* renderer) {
    // The screenshot must be read before SDL_RenderPresent, because the back buffer's contents are
    // undefined afterwards.
    present_shot_take_software(renderer);
    int w = 0, h = 0;
    SDL_GetRenderOutputSize(renderer, &w, &h);
    psx_video_telemetry_compose(1, gr_scale(), 0, 0, w, h, 0, 0);
    SDL_RenderPresent(renderer);
    // SDL2's present reports nothing: a present that returned counts as done.
    psx_video_telemetry_present(1);
}

void present_force_after_load(uint32_t prev_decode) {
    g_host_present.disabled_frame_presented = 0;
    g_host_present.force_present_after_load = 1;
    g_host_present_state.d24_cutover_blank = 0;
    g_host_present_state.d24_saw_gap = 0;
    // With no gap seen, a movie that was already decoding when the state was saved does not count
    // as a fresh start and is not blanked.
    g_host_present_state.d24_prev_mdec = prev_decode;
}

void depth24_cutover_clear_blank() {
    g_host_present_state.d24_cutover_blank = 0;
}

// Looks for decoding that starts after a gap. The first 24-bit frame after a 16-bit one finds the
// gap set and the previous flag 0, so recent decoding arms two blank images; on the next tick the
// previous flag is 1 and nothing is armed again.
void depth24_cutover_tick(int is24) {
    if (!is24) {
        g_host_present_state.d24_prev_mdec = 0;
        g_host_present_state.d24_cutover_blank = 0;
        g_host_present_state.d24_saw_gap = 1;
        return;
    }
    const uint32_t m3 = mdec_recently_active(kMdecRecentSpan) ? 1 : 0;
    const bool m30 = mdec_recently_active(kMdecGapSpan) != 0;
    if (!m30) g_host_present_state.d24_saw_gap = 1;
    // A short stall drops the previous flag to 0 but does not reach the longer gap span, so
    // decoding that resumes after it causes no black flash.
    if (m3 && g_host_present_state.d24_saw_gap && g_host_present_state.d24_prev_mdec == 0) {
        g_host_present_state.d24_cutover_blank = kCutoverBlankFrames;
        g_host_present_state.d24_saw_gap = 0;
    }
    g_host_present_state.d24_prev_mdec = m3;
}

int depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* out, unsigned width) {
    const int staged = gpu_depth24_stage_scanout(
        info, out, width, static_cast<uint32_t>(g_host_session.video_depth24_trailing_margin));
    // Images that were not staged, or are narrower than 8 pixels, do not use up the blank count.
    if (staged && g_host_present_state.d24_cutover_blank > 0 && width >= kCutoverMinWidth) {
        --g_host_present_state.d24_cutover_blank;
        // The caller's buffer must hold width * frame_height pixels. The lower limit of 0 keeps a
        // negative height from turning into a huge count.
        std::fill_n(out, static_cast<size_t>(width) * std::max(info->frame_height, 0),
                    kOpaqueBlack);
    }
    return staged;
}

void host_present_frame() {
    // The force flag is read here because both paths below clear it.
    if (g_host_present.force_present_after_load && g_host_session.gl_active)
        gl_renderer_flush_cpu_uploads();
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const int is24 = info.depth24 != 0;
    // Ticks before the early returns, so a disabled display also counts in the cut-over's history.
    depth24_cutover_tick(is24);
    const int width = info.width;
    if (info.disabled || width <= 0 || info.visible_height <= 0) {
        smooth_60_reset_if_valid();
        present_ring_commit(kPresentBlank, static_cast<uint16_t>(std::max(width, 0)),
                            static_cast<uint16_t>(std::max(info.visible_height, 0)), 0);
        // Only the first of a run of blank frames is presented, though each is recorded in the
        // ring. A load forces one more, since the window may still show the picture from before
        // it.
        if (g_host_present.disabled_frame_presented && !g_host_present.force_present_after_load)
            return;
        g_host_present.disabled_frame_presented = 1;
        g_host_present.force_present_after_load = 0;
        present_black();
        return;
    }
    g_host_present.disabled_frame_presented = 0;
    g_host_present.force_present_after_load = 0;
    const int H = is24 && info.frame_height != 0 ? info.frame_height : info.visible_height;
    const bool native43 = is24 || g_host_session.ws_engaged || gpu_ws_present_native_43();
    if (g_host_session.gl_active)
        gl_renderer_set_interpolation_suspended(native43 || mdec_recently_active(kMdecShortSpan));
    const bool wide = !is24 && !native43 && !g_host_session.ws_engaged && ws_native_wide_active() &&
                      gr_wide_supported();
    const int W = wide ? width + ws_nw_extra() : width;
    // The larger scale is used for both sides, so the buffer holds whichever image is built:
    // 320x240 at scale 2 reserves 320 * 240 * 4 = 307,200 pixels. If it cannot grow, the frame is
    // dropped before it is recorded.
    const int s = std::clamp(std::max(gr_scale(), g_host_session.video_scale), 1, kMaxScale);
    if (!ensure_sdl_pixel_buf_capacity(static_cast<uint64_t>(W) * std::max(H, info.visible_height) *
                                       s * s))
        return;
    const bool projection = g_host_session.ws_engaged ? false
                                                      : g_host_session.ws_native_wide != 0 ||
                                                            g_host_session.ws_projection_mode == 2;
    // Committed before the route is known to succeed; build_cpu_image corrects the record if the
    // wide render falls back.
    PresentRingRecord* record = present_ring_commit(
        native43 ? kPresentNative43
        : wide   ? kPresentWide
                 : kPresentStandard,
        static_cast<uint16_t>(width), static_cast<uint16_t>(H), static_cast<uint16_t>(W));
    // The direct OpenGL route. A wide present that fails and every 24-bit frame leave this block
    // and go on to the CPU image.
    if (g_host_session.gl_active && !g_host_session.gl_fbo_present) {
        if (wide) {
            if (gl_renderer_present_wide_fbo(info.x, info.y, H, g_host_session.video_aa)) {
                image_ring_push_gl(info, H);
                return;
            }
        } else if (!is24) {
            gl_renderer_present_vram(info.x, info.y, width, H, g_host_session.video_aa,
                                     projection || native43);
            image_ring_push_gl(info, H);
            return;
        }
    }
    // Frames presented directly have already returned, so only those going on to a CPU image pay
    // for this sync, which must come before the image is built.
    if (g_host_session.gl_active && !is24) gl_renderer_sync_cpu();
    if (g_host_session.vk_active) {
        if (is24) {
            depth24_stage_scanout(&info, g_host_session.sdl_pixel_buf,
                                  static_cast<unsigned>(width));
            vk_renderer_present_cpu(g_host_session.sdl_pixel_buf, width, H, 0, 1);
        } else if (wide) {
            vk_renderer_present_wide(info.x, info.y, H, g_host_session.video_aa);
        } else {
            vk_renderer_present_vram(info.x, info.y, width, H, g_host_session.video_aa,
                                     projection || native43);
        }
        return;
    }
    const CpuImage image = build_cpu_image(info, is24, wide, width, H, record);
    smooth_60_present(g_host_session.sdl_pixel_buf, image.w, image.h,
                      !is24 && !native43 && !g_host_session.gl_active && !g_host_session.vk_active);
    const bool image_scale_1 = image.w == width && image.h == H;
    // Blending is for plain 1x software images only; upscaled, wide and 24-bit images skip it, as
    // do frames while smooth_60 is active. It runs before the upload so that the texture receives
    // the result.
    if (!g_host_session.gl_active && !image.wide_rendered && !is24 && image_scale_1 &&
        !smooth_60_active())
        frame_blend_apply(g_host_session.sdl_pixel_buf, image.w, image.h);
    const bool pillarbox = is24 || native43 || (projection && !image.wide_rendered);
    if (g_host_session.gl_active) {
        gl_renderer_set_fmv_filter(g_host_session.video_fmv_filter);
        gl_renderer_note_present_depth24(is24);
        gl_renderer_present(g_host_session.sdl_pixel_buf, image.w, image.h, g_host_session.video_aa,
                            pillarbox, 0, psx_get_cycle_count(),
                            static_cast<uint32_t>(s_frame_count), g_host_present.fmv_timeline_epoch,
                            cdrom_get_stream_generation(), cdrom_get_stream_start_lba(),
                            cdrom_get_delivered_lba(), mdec_get_decode_count());
        image_ring_push_cpu(image);
        return;
    }
    software_present(image, is24, pillarbox, H);
    image_ring_push_cpu(image);
}

void host_present_install_gl_hooks() {
    // Static because the renderer is given its address, which must stay valid after this function
    // returns.
    static const GlHostPresentHooks kHooks{latency_ring_mark, psx_video_telemetry_present,
                                           psx_video_telemetry_compose,
                                           psx_present_vsync_owns_cadence};
    gl_renderer_set_host_present_hooks(&kHooks);
}

// The window objects, pixel buffer, slow-present count and FMV epoch are not reset here. With the
// gap flag at 0, a new session needs a 16-bit frame or a decoding pause before the cut-over can
// blank.
void present_session_reset() {
    g_host_present.force_present_after_load = 0;
    g_host_present.disabled_frame_presented = 0;
    g_host_present.sw_hold_valid = 0;
    g_host_present.sw_hold_src = SDL_Rect{};
    g_host_present.sw_hold_dst = SDL_Rect{};
    g_host_cadence.frame_pacer.next_deadline = 0;
    turbo_reset_present_counters();
    g_host_present_state.d24_prev_mdec = 0;
    g_host_present_state.d24_saw_gap = 0;
    g_host_present_state.d24_cutover_blank = 0;
    host_audio_clear_fade_in();
    gpu_vblank_clear_deferred_present();
    smooth_60_session_reset();
    fps_counters_session_reset();
}
