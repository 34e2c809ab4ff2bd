#include "debug/debug_pictures.h"

#include "debug/diag_file.h"
#include "host/host_png.h"

#include <cstdio>

namespace {

struct RgbImage {
    const uint8_t* rgb;
    int width;
    int height;
};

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

bool debug_png_publish(const char* name, const uint8_t* rgb, int width, int height) {
    if (!debug_path_accept(name)) return false;
    const RgbImage image{rgb, width, height};
    return diag_file_publish(name, write_png, &image);
}
