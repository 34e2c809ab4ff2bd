/*
 * Converts 32-bit pixels to packed RGB bytes and publishes such bytes as PNG files under checked
 * names. A caller holding 0xAARRGGBB pixels runs debug_pixels_to_rgb first and gives the result to
 * debug_png_publish, which refuses a bad name before any file work and otherwise lets
 * diag_file_publish call write_png back. No state is kept between calls.
 */
#include "debug/debug_pictures.h"

#include "host_base/diag_file.h"
#include "host_base/host_png.h"
#include "util/util_json.h"

#include <cstdio>
#include <new>

namespace {

constexpr size_t kRgbBytes = 3;
constexpr unsigned kAlphaShift = 24;
constexpr unsigned kRedShift = 16;
constexpr unsigned kGreenShift = 8;
constexpr uint32_t kByteMask = 0xFF;

struct RgbImage {
    const uint8_t* rgb;
    int width;
    int height;
};

// The cast is unchecked, so `context` must point to an RgbImage whose pixel buffer is still alive.
bool write_png(std::FILE* file, const void* context) {
    const auto* image = static_cast<const RgbImage*>(context);
    return png_write_rgb(file, image->rgb, image->width, image->height);
}

} // namespace

bool debug_path_accept(const char* name) {
    if (diag_file_name_ok(name)) return true;
    std::fprintf(stderr,
                 "fenwarp: debug server refused path '%s': only a bare file name is accepted\n",
                 name ? name : "");
    return false;
}

DiagPublish debug_png_publish(const char* name, const uint8_t* rgb, int width, int height) {
    if (!debug_path_accept(name)) return DiagPublish::refused;
    const RgbImage image{rgb, width, height};
    return diag_file_publish(name, write_png, &image);
}

std::unique_ptr<uint8_t[]> debug_pixels_to_rgb(const uint32_t* pixels, size_t count,
                                               bool alpha_grey) {
    // The nothrow form turns a failed allocation into a null result, which callers must test
    // before use.
    std::unique_ptr<uint8_t[]> rgb(new (std::nothrow) uint8_t[count * kRgbBytes]);
    if (!rgb) return rgb;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = pixels[i];
        uint8_t* out = &rgb[i * kRgbBytes];
        if (alpha_grey) {
            // Pixel 0x80FF4020 gives 80 80 80 here and FF 40 20 in the other branch.
            out[0] = out[1] = out[2] = static_cast<uint8_t>(p >> kAlphaShift);
        } else {
            out[0] = static_cast<uint8_t>((p >> kRedShift) & kByteMask);
            out[1] = static_cast<uint8_t>((p >> kGreenShift) & kByteMask);
            out[2] = static_cast<uint8_t>(p & kByteMask);
        }
    }
    return rgb;
}

std::string debug_reply_path(const char* path) {
    return json_quote(path);
}
