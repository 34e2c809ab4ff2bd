// Screenshots of the finished window, taken before the swap: one picture per request, or a
// burst of frames (PSX_PRESENT_SHOT_BURST) written once the burst ends.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "host_base/host_png.h"
#include "platform/platform_fs.h"
#include "platform/platform_switch_read.h"
#include "psx/ports/host_shot.h"

namespace {

// Serves screenshot requests by reading the window's framebuffer back and writing PNG files.
// present_shot_service is the entry point, called once per present while the finished picture is
// still in the back buffer; it takes a requested path from present_shot_take and reports the
// result through present_shot_done. With a burst length of zero each request is finished within
// one call. Otherwise g_gl_present_shot carries the burst across calls, one frame per call, and
// write_burst saves everything at the end, so that encoding does not slow the frames being
// captured.
constexpr int kBurstMax = 240;
constexpr size_t kPathMax = 512;
constexpr int kRgbBytes = 3;

// The letter is 'g' for a frame presented while s_fg_presenting is set and 'r' for others, and
// flips is s_fg_flips at the capture. Both end up in the file name.
struct BurstFrame {
    std::vector<uint8_t> rgb;
    char letter;
    uint64_t flips;
};

// The burst being collected (its window size, base path and frames), and the settings read once
// (-1 until read).
struct GlPresentShotRecord {
    bool s_burst_active = false;
    int s_burst_w = 0, s_burst_h = 0;
    std::string s_burst_path;
    std::vector<BurstFrame> s_burst;
    struct {
        int s_burst_len = -1;
        int s_shot_generated_only = -1;
    } process;
};
GlPresentShotRecord g_gl_present_shot{};

void read_settings() {
    // The length is the marker for both settings: it is -1 only before the first call, and 0 or
    // more afterwards.
    if (g_gl_present_shot.process.s_burst_len >= 0) return;
    const int64_t n = fenwarp_switch::PSX_PRESENT_SHOT_BURST().value_or(0);
    // A length outside 1 to 240 becomes 0, which selects single shots: 60 stays 60, while 241
    // gives 0 and not 240.
    g_gl_present_shot.process.s_burst_len = n >= 1 && n <= kBurstMax ? static_cast<int>(n) : 0;
    g_gl_present_shot.process.s_shot_generated_only =
        fenwarp_switch::PSX_PRESENT_SHOT_GENERATED() ? 1 : 0;
}

// The window as RGB rows, the top row first; empty when it cannot be had.
std::vector<uint8_t> read_window(int W, int H) {
    std::vector<uint8_t> rgb;
    // Widened to size_t before multiplying, so that large windows do not overflow int.
    const size_t row = static_cast<size_t>(W) * kRgbBytes;
    try {
        // A 1920 x 1080 frame takes 6,220,800 bytes, so a burst of 240 needs about 1.5 GB. Running
        // out here returns an empty picture, which ends the burst early.
        rgb.resize(row * H);
    } catch (const std::bad_alloc&) {
        return {};
    }
    // Framebuffer 0 is the window, and it stays bound for both reading and drawing on return.
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Rows are packed without padding. At a width of 1366 a row is 4098 bytes, which the default
    // alignment of 4 would pad to 4100 and so write past the vector. The default is put back
    // afterwards.
    g_gl_api.p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
    g_gl_api.p_glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    g_gl_api.p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    std::vector<uint8_t> swap(row);
    // GL delivers the bottom row first. Rows are exchanged in pairs from the outside in, and with
    // an odd height the middle row stays: 5 rows swap 0 with 4 and 1 with 3.
    for (int y = 0; y < H / 2; ++y) {
        uint8_t* a = rgb.data() + row * y;
        uint8_t* b = rgb.data() + row * (H - 1 - y);
        std::copy(a, a + row, swap.data());
        std::copy(b, b + row, a);
        std::copy(swap.data(), swap.data() + row, b);
    }
    return rgb;
}

// Frame 0 of a burst on the path "shot" becomes, for example, shot_00_r_f120.png. An empty burst
// returns true, so the caller checks for frames separately. The burst state is reset even after a
// failure, which lets the next request start.
bool write_burst() {
    bool ok = true;
    char name[kPathMax + 64];
    for (size_t i = 0; i < g_gl_present_shot.s_burst.size(); ++i) {
        std::snprintf(name, sizeof name, "%s_%02d_%c_f%llu.png",
                      g_gl_present_shot.s_burst_path.c_str(), static_cast<int>(i),
                      g_gl_present_shot.s_burst[i].letter,
                      static_cast<unsigned long long>(g_gl_present_shot.s_burst[i].flips));
        // The write stands before "&& ok", so one failed file does not stop the remaining ones
        // from being written.
        ok = gl_png_write_file(name, g_gl_present_shot.s_burst[i].rgb.data(),
                               g_gl_present_shot.s_burst_w, g_gl_present_shot.s_burst_h) &&
             ok;
    }
    g_gl_present_shot.s_burst.clear();
    g_gl_present_shot.s_burst_active = false;
    return ok;
}

} // namespace

// The PNG is encoded in memory first, so a failed encoding never touches the file at path.
bool gl_png_write_file(const std::string& path, const uint8_t* rgb, int w, int h) {
    char* data = nullptr;
    size_t size = 0;
    std::FILE* mem = open_memstream(&data, &size);
    if (mem == nullptr) return false;
    const bool written = png_write_rgb(mem, rgb, w, h);
    // The memory stream settles data and size only when flushed or closed, so the close must come
    // before they are read.
    const bool closed = std::fclose(mem) == 0;
    const bool done = written && closed && platform_fs_replace_file(path, data, size);
    std::free(data);
    return done;
}

void present_shot_service() {
    read_settings();
    int W = 0, H = 0;
    gl_window_size(&W, &H);
    const bool generated = g_gl_present.s_fg_presenting != 0;
    if (g_gl_present_shot.process.s_burst_len == 0) {
        // Tested before present_shot_take, so a request is left waiting until a generated frame
        // comes by.
        if (g_gl_present_shot.process.s_shot_generated_only && !generated) return;
        char path[kPathMax];
        if (!present_shot_take(path, sizeof path)) return;
        const std::vector<uint8_t> rgb =
            W > 0 && H > 0 ? read_window(W, H) : std::vector<uint8_t>{};
        present_shot_done(!rgb.empty() && gl_png_write_file(path, rgb.data(), W, H) ? 1 : 0);
        return;
    }
    if (!g_gl_present_shot.s_burst_active) {
        char path[kPathMax];
        if (!present_shot_take(path, sizeof path)) return;
        // The size is fixed here because write_burst saves all frames with one width and height,
        // and the path is copied since the local buffer ends with this call.
        g_gl_present_shot.s_burst_active = true;
        g_gl_present_shot.s_burst_w = W;
        g_gl_present_shot.s_burst_h = H;
        g_gl_present_shot.s_burst_path = path;
        g_gl_present_shot.s_burst.clear();
    }
    // A resized or empty window ends the burst; the frames gathered so far are still written.
    bool cut =
        W != g_gl_present_shot.s_burst_w || H != g_gl_present_shot.s_burst_h || W <= 0 || H <= 0;
    if (!cut) {
        std::vector<uint8_t> rgb = read_window(W, H);
        cut = rgb.empty();
        if (!cut)
            g_gl_present_shot.s_burst.push_back(
                {std::move(rgb), generated ? 'g' : 'r', s_fg_flips});
    }
    if (cut || static_cast<int>(g_gl_present_shot.s_burst.size()) >=
                   g_gl_present_shot.process.s_burst_len) {
        // Must be read before write_burst, which empties the list. A burst cut before its first
        // frame is reported as failed.
        const bool any = !g_gl_present_shot.s_burst.empty();
        present_shot_done(write_burst() && any ? 1 : 0);
    }
}
