// Screenshots and picture dumps from the console's side: the live VRAM through the display
// description, the renderer's internal-resolution picture and the widescreen compositor's wide
// surface. Each writes one PNG under a bare file name in the diagnostics folder.
#include "debug/debug_commands.h"
#include "debug/debug_pictures.h"
#include "debug/debug_requests.h"

#include "gl/gl_renderer.h"
#include "gl/vk_renderer.h"
#include "psx/geometry/ws_config.h"
#include "psx/gpu/gpu.h"
#include "psx/gpu/gr_backend.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Turns video memory or a renderer's surface into a PNG and answers each request with one reply. A
// handler picks the file name, takes sizes from the display description, fixed limits or the
// surface itself, fills a heap buffer, converts 32-bit pixels to packed RGB where needed,
// publishes the file and only then reports success. Failures travel as constant texts, with null
// meaning no error. Where a handler syncs a renderer, it does so before it reads pixels.
constexpr unsigned kPathArgMax = 512;
constexpr int kShotWidthMax = 640;
constexpr int kShotHeightMax = 512;
constexpr int kBufferWidth = 512;
constexpr int kBufferHeight = 240;
constexpr int kBackendOpenGl = 1;
constexpr size_t kRgbBytes = 3;
constexpr int kBytesPerPixel = 4;
constexpr int kWideFullPixels = 4194304;
// Both limits count pixels, not bytes: at four bytes each the lower one is 256 MiB. The upper one
// still fits an int, which the surface dump call needs for its capacity argument.
constexpr long long kWideBandMinPixels = 67108864;
constexpr long long kWideBandMaxPixels = 268435455;

const char* const kCannotOpen = "cannot open file";
const char* const kEncodeFailed = "png encode failed";
const char* const kAllocFailed = "alloc failed";
const char* const kDisplayDisabled = "display disabled";

// The "path" argument, or `fallback` when it is absent.
const char* path_arg(const char* line, const char* fallback, char* buffer) {
    // Only a pointer arrives here, so the caller's buffer must hold kPathArgMax characters. The
    // result may point into that buffer, which therefore has to outlive every use of the path.
    return json_get_str(line, "path", buffer, kPathArgMax) ? buffer : fallback;
}

// The trailing parentheses zero the array, so pixels that a renderer leaves unwritten read as
// zero. Allocation failure gives a null pointer, not an exception, and callers have to test for it
// before use.
template <typename T> std::unique_ptr<T[]> allocate(size_t count) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

// Publishes the picture: null, else the failure text.
const char* publish_error(const char* path, const uint8_t* rgb, int w, int h) {
    // There is no default case: write_failed, and any value added to the enum later, ends at the
    // encode failure text below.
    switch (debug_png_publish(path, rgb, w, h)) {
    case DiagPublish::ok:
        return nullptr;
    case DiagPublish::refused:
    case DiagPublish::cannot_create:
        return kCannotOpen;
    case DiagPublish::write_failed:
        break;
    }
    return kEncodeFailed;
}

// Publishes the picture; false after the error reply.
bool publish(int id, const char* path, const uint8_t* rgb, int w, int h) {
    const char* error = publish_error(path, rgb, w, h);
    if (error) send_error(id, error);
    return error == nullptr;
}

void sync_renderers() {
    gl_renderer_sync_cpu();
    vk_renderer_sync_cpu();
}

// The display area read pixel by pixel from the live VRAM.
std::unique_ptr<uint8_t[]> read_display(const GpuDisplayInfo& info, int w, int h) {
    auto rgb = allocate<uint8_t>(static_cast<size_t>(w) * static_cast<size_t>(h) * kRgbBytes);
    if (!rgb) return rgb;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows are packed without padding, three bytes per pixel: with w = 320, pixel (10, 2)
            // starts at byte (2 * 320 + 10) * 3 = 1950.
            uint8_t* p =
                &rgb[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) *
                     kRgbBytes];
            gpu_display_pixel_rgb(&info, x, y, &p[0], &p[1], &p[2]);
        }
    return rgb;
}

// The sizes are tested along with the disabled flag because callers multiply them into buffer
// sizes, where zero or a negative number would be useless.
bool display_shown(const GpuDisplayInfo& info) {
    return !info.disabled && info.width > 0 && info.visible_height > 0;
}

// The path goes in through a bare %s, so debug_reply_path has to supply the JSON quotes itself.
// Its temporary string lives until the send call returns.
void reply_picture(int id, const char* path, int w, int h) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":%s,\"width\":%d,\"height\":%d}", id,
                          debug_reply_path(path).c_str(), w, h);
}

} // namespace

// Returns null on success, else a constant text the caller must not free. width and height may be
// null, and they are written only after the file has been published.
const char* write_wide_png(const char* path, unsigned* width, unsigned* height) {
    gl_renderer_sync_cpu();
    if (!gr_wide_supported()) return "active backend has no wide compositor";
    const int extra = ws_nw_extra();
    if (extra < 1) return "native-wide not engaged (extra=0; need a wide game frame)";
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    if (!display_shown(info)) return kDisplayDisabled;
    const int s = std::max(1, gr_scale());
    const int local = gpu_ws_netplay_local_viewport_width();
    // A local netplay viewport, when there is one, replaces both the width and the left edge.
    // Otherwise the picture is the display plus the extra columns: 320 + 106 = 426, or 852 pixels
    // wide at scale 2.
    const int wide = local >= 1 ? local : info.width + extra;
    const int base_x = local >= 1 ? gpu_ws_netplay_local_viewport_base_x() : info.x;
    const int w = s * wide;
    const int h = s * info.visible_height;
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    auto pixels = allocate<uint32_t>(count);
    if (!pixels) return kAllocFailed;
    // The second argument is the row pitch in bytes, hence the factor of four. A result below 1
    // means nothing was drawn, and the zeroed buffer is then not published.
    if (gr_render_wide_display(pixels.get(), w * kBytesPerPixel, base_x, info.y,
                               info.visible_height) < 1)
        return "no wide surface for displayed buffer";
    const auto rgb = debug_pixels_to_rgb(pixels.get(), count);
    if (!rgb) return kAllocFailed;
    if (const char* error = publish_error(path, rgb.get(), w, h)) return error;
    if (width) *width = static_cast<unsigned>(w);
    if (height) *height = static_cast<unsigned>(h);
    return nullptr;
}

void debug_cmd_wide_shot(int id, const char* line) {
    char buffer[kPathArgMax];
    const char* path = path_arg(line, "psx_wide.png", buffer);
    unsigned w = 0, h = 0;
    if (const char* error = write_wide_png(path, &w, &h)) return send_error(id, error);
    reply_picture(id, path, static_cast<int>(w), static_cast<int>(h));
}

void debug_cmd_screenshot_file(int id, const char* line) {
    char buffer[kPathArgMax];
    const char* path = path_arg(line, "psx_screenshot.png", buffer);
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    if (!display_shown(info)) return send_error(id, kDisplayDisabled);
    // A 24-bit display skips the sync, so its picture comes from VRAM as it stands.
    if (!info.depth24) sync_renderers();
    // Checking the path before the pixel loop and the allocation spares that work when the name is
    // refused.
    if (!debug_path_accept(path)) return send_error(id, kCannotOpen);
    // A display beyond 640 by 512 is cropped to its top left part, not scaled down.
    const int w = std::min(info.width, kShotWidthMax);
    const int h = std::min(info.visible_height, kShotHeightMax);
    const auto rgb = read_display(info, w, h);
    if (!rgb) return send_error(id, kAllocFailed);
    if (publish(id, path, rgb.get(), w, h)) reply_picture(id, path, w, h);
}

// The choice is made once: if the wide shot fails, its error is the reply and the plain shot is
// not tried. The default file name also depends on the branch taken.
void debug_cmd_screenshot(int id, const char* line) {
    if (gr_wide_supported() && ws_nw_extra() > 0)
        debug_cmd_wide_shot(id, line);
    else
        debug_cmd_screenshot_file(id, line);
}

void debug_cmd_screenshot_hires(int id, const char* line) {
    char buffer[kPathArgMax];
    const char* path = path_arg(line, "psx_screenshot_hires.png", buffer);
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    if (!display_shown(info)) return send_error(id, kDisplayDisabled);
    if (info.depth24) return send_error(id, "24bpp scanout (unsupported)");
    int s = std::max(1, gr_scale());
    const int w = std::min(info.width, kShotWidthMax);
    const int h = std::min(info.visible_height, kShotHeightMax);
    // Room for the scaled picture, in pixels: 320 by 240 at scale 2 needs 2 * 320 * 2 * 240 =
    // 307200.
    const int capacity = s * w * s * h;
    auto pixels = allocate<uint32_t>(static_cast<size_t>(capacity));
    if (!pixels) return send_error(id, kAllocFailed);
    bool read = false;
    if (gr_backend() == kBackendOpenGl && s > 1) {
        int rw = 0, rh = 0;
        // The direct read counts only if its size is exactly the scaled one, because the
        // conversion below assumes rows of s * w pixels. Any other size falls through to the
        // general path, which overwrites the buffer.
        read = gl_renderer_read_display_hires(info.x, info.y, w, h, pixels.get(), capacity, &rw,
                                              &rh) >= 1 &&
               rw == s * w && rh == s * h;
    }
    if (!read && gr_render_display_hires(pixels.get(), s * w * kBytesPerPixel, info.x, info.y, w,
                                         h) < capacity) {
        // With no full scaled picture, the native one is drawn into the same buffer, which is
        // large enough since s was at least 1. Resetting s makes the conversion, the PNG size and
        // the reported scale all follow.
        s = 1;
        if (gr_render_display(pixels.get(), w * kBytesPerPixel, info.x, info.y, w, h) < w * h)
            return send_error(id, "no display surface");
    }
    const auto rgb = debug_pixels_to_rgb(pixels.get(), static_cast<size_t>(s * w * s * h));
    if (!rgb) return send_error(id, kAllocFailed);
    if (!publish(id, path, rgb.get(), s * w, s * h)) return;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"path\":%s,\"width\":%d,\"height\":%d,\"scale\":%d}", id,
        debug_reply_path(path).c_str(), s * w, s * h, s);
}

void debug_cmd_dump_buffer(int id, const char* line) {
    char buffer[kPathArgMax];
    const char* path = path_arg(line, "psx_buffer.png", buffer);
    sync_renderers();
    // This description is built by hand and not taken from the GPU, so the dump works even while
    // the display is off. Fields not set here keep their initial zero, x and depth24 among them.
    GpuDisplayInfo info{};
    info.y = json_get_int(line, "y", 0);
    info.width = kBufferWidth;
    info.visible_height = kBufferHeight;
    info.frame_height = kBufferHeight;
    if (!debug_path_accept(path)) return send_error(id, kCannotOpen);
    const auto rgb = read_display(info, kBufferWidth, kBufferHeight);
    if (!rgb) return send_error(id, kAllocFailed);
    if (!publish(id, path, rgb.get(), kBufferWidth, kBufferHeight)) return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":%s,\"y\":%d}", id,
                          debug_reply_path(path).c_str(), info.y);
}

void debug_cmd_wide_full(int id, const char* line) {
    char buffer[kPathArgMax];
    const char* path = path_arg(line, "psx_wide_full.png", buffer);
    gl_renderer_sync_cpu();
    const int base_x = json_get_int(line, "base_x", 0);
    const bool alpha = json_get_int(line, "alpha", 0) != 0;
    auto pixels = allocate<uint32_t>(kWideFullPixels);
    if (!pixels) return send_error(id, kAllocFailed);
    int w = 0, h = 0;
    // The surface reports its own size through w and h, so the buffer is allocated at a fixed
    // capacity beforehand and only w * h pixels of it are converted.
    if (gr_wide_dump_full(pixels.get(), kWideFullPixels, &w, &h, base_x) <= 0)
        return send_error(id, "no wide surface (SW backend? native-wide engaged?)");
    const auto rgb =
        debug_pixels_to_rgb(pixels.get(), static_cast<size_t>(w) * static_cast<size_t>(h), alpha);
    if (!rgb) return send_error(id, kAllocFailed);
    if (publish(id, path, rgb.get(), w, h)) reply_picture(id, path, w, h);
}

void debug_cmd_screenshot_wide_hires(int id, const char* line) {
    char buffer[kPathArgMax];
    const char* path = path_arg(line, "psx_screenshot_wide_hires.png", buffer);
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    if (info.disabled || info.visible_height <= 0) return send_error(id, kDisplayDisabled);
    const int s = std::max(1, gr_scale());
    const int base_x = json_get_int(line, "base_x", info.x);
    // The dump starts at the surface's top row, so room is needed down to the display's bottom
    // edge: y = 240 and height 240 make 480 rows. Multiplying as long long keeps large scales from
    // overflowing an int.
    long long capacity = static_cast<long long>(s) * s * ws_nw_present_width() *
                         (static_cast<long long>(info.y) + info.visible_height);
    // Scale 4, width 424 and 480 rows give 3256320 pixels, so the minimum is used. A product above
    // the upper limit also falls back to the minimum.
    if (capacity <= kWideBandMinPixels || capacity > kWideBandMaxPixels)
        capacity = kWideBandMinPixels;
    auto pixels = allocate<uint32_t>(static_cast<size_t>(capacity));
    if (!pixels) return send_error(id, kAllocFailed);
    int w = 0, h = 0;
    if (gr_wide_dump_full(pixels.get(), static_cast<int>(capacity), &w, &h, base_x) <= 0)
        return send_error(id, "no wide surface (native-wide not engaged?)");
    const int top = std::max(0, s * info.y);
    // The band is cut where the surface ends: at scale 2 with y = 240 and height 240, top is 480,
    // and a surface 800 rows high leaves 320 rows. Zero or less means the display lies wholly
    // below it.
    const int band = std::min(s * info.visible_height, h - top);
    if (band <= 0) return send_error(id, "display band outside the surface");
    // Skipping top whole rows of w pixels makes the band's first row the first row of the PNG.
    const auto rgb =
        debug_pixels_to_rgb(pixels.get() + static_cast<size_t>(top) * static_cast<size_t>(w),
                            static_cast<size_t>(w) * static_cast<size_t>(band));
    if (!rgb) return send_error(id, kAllocFailed);
    if (!publish(id, path, rgb.get(), w, band)) return;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"path\":%s,\"width\":%d,\"height\":%d,\"scale\":%d}", id,
        debug_reply_path(path).c_str(), w, band, s);
}
