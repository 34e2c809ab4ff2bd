// gl-probe's commands, shared with rpass-probe's OpenGL mode: the hidden window with the OpenGL
// back end, and commands that draw, transfer, present and read back through it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fg_scene.h"
#include "gl/gl_internal.h"
#include "gl/gl_render_pass.h"
#include "gl/gl_renderer.h"
#include "gl/gl_wide.h"
#include "gl/gl_window.h"
#include "gl/recomp_frame_filters.h"
#include "gl_probe_commands.h"
#include "gpu_gp0_fixtures.h"
#include "gpu_raster_fixtures.h"
#include "host_base/diag_file.h"
#include "host_base/host_png.h"
#include "psx/gpu/gpu.h"
#include "psx/gpu/gr_backend.h"
#include "psx/ports/host_shot.h"

namespace {

constexpr int kJsonBytes = 8192;
// The debug server hands the frame-generation report this much room.
constexpr int kFgJsonBytes = 4096;
// The frame-generation scene: one 320 x 240 buffer, a 9 x 7 vertex grid, red and green halves.
constexpr int kFgSceneW = 320, kFgSceneH = 240, kFgGridX = 9, kFgGridY = 7;
constexpr uint16_t kFgLeftColour = 0x001F, kFgRightColour = 0x03E0;
// The CPU test picture: one colour with a one-pixel white frame.
constexpr uint32_t kCpuPictureColour = 0xFF4080C0u, kCpuPictureFrame = 0xFFFFFFFFu;
constexpr int kVramW = 1024, kVramH = 512;
constexpr uint32_t kGp0Transfer = 0xA0000000u;
// Drawing area over all of VRAM, no offset, the display on.
constexpr uint32_t kGp0AreaTopLeft = 0xE3000000u;
// Y starts at bit 10 and X at bit 0, both inclusive, so 511 and 1023 name the last pixel of VRAM.
constexpr uint32_t kGp0AreaBottomRight = 0xE4000000u | 511u << 10 | 1023u;
constexpr uint32_t kGp0Offset = 0xE5000000u;
constexpr uint32_t kGp1DisplayOn = 0x03000000u;

using Args = GlProbeArgs;

// Text that does not start with a number gives 0, so a mistyped argument is not told apart from a
// real 0.
long num(const std::string& s, int base = 10) {
    return std::strtol(s.c_str(), nullptr, base);
}

void print_words(const std::vector<uint16_t>& words) {
    for (size_t i = 0; i < words.size(); ++i)
        std::printf("%s%04X", i ? " " : "", words[i]);
    std::printf("\n");
}

// Runs each raster fixture straight against the OpenGL back end and prints two verdicts: the
// renderer's own VRAM comparison, and a check of the drawn region against the fixture's expected
// words. The second does not depend on the first, so a fixture can pass one and fail the other.
void cmd_fixtures() {
    const GpuRenderBackend& b = GL_BACKEND;
    std::vector<uint16_t> gl(static_cast<size_t>(kVramW) * kVramH);
    for (const RasterFixture& f : gpu_raster_fixtures()) {
        uint16_t* image = gpu_get_vram_ptr();
        // Clearing the image, handing it to the back end and flushing the uploads has to happen
        // before the draw, so that pixels of the previous fixture do not count against this one.
        std::memset(image, 0, static_cast<size_t>(kVramW) * kVramH * sizeof(uint16_t));
        b.init(image);
        gl_renderer_flush_cpu_uploads();
        f.draw(b);
        GlVramDiff d{};
        gl_renderer_vram_diff(&d);
        // A refused peek leaves ok false, which skips the comparison below and reports the words
        // as differing.
        bool ok = gl_renderer_fbo_peek(0, 0, kVramW, kVramH, gl.data()) != 0;
        // Everything the fixture does not list is expected to hold its background, so stray pixels
        // inside the region count as differences too.
        std::vector<uint16_t> want(static_cast<size_t>(f.region_w) * f.region_h, f.background);
        for (const RasterPixel& p : f.pixels) {
            // The mask wraps positions round the edges of VRAM, which works because both sizes are
            // powers of two. With a region starting at column 1020, a pixel at column 2 gives (2 -
            // 1020) & 1023 = 6, the seventh column of the region.
            const int rx = (p.x - f.region_x) & (kVramW - 1),
                      ry = (p.y - f.region_y) & (kVramH - 1);
            if (rx < f.region_w && ry < f.region_h)
                want[static_cast<size_t>(ry) * f.region_w + rx] = p.word;
        }
        for (int y = 0; ok && y < f.region_h; ++y)
            for (int x = 0; x < f.region_w; ++x) {
                const int vx = (f.region_x + x) & (kVramW - 1),
                          vy = (f.region_y + y) & (kVramH - 1);
                if (gl[static_cast<size_t>(vy) * kVramW + vx] !=
                    want[static_cast<size_t>(y) * f.region_w + x]) {
                    ok = false;
                    break;
                }
            }
        std::printf("%s mismatches=%u box=%d,%d,%d,%d\n", f.name, d.mismatches, d.box[0], d.box[1],
                    d.box[2], d.box[3]);
        std::printf("%s words=%s\n", f.name, ok ? "ok" : "differ");
    }
}

// The GP0-word cases through the GPU core's ports, each on a freshly initialised GPU.
void cmd_gp0_fixtures() {
    // Every case starts from the same drawing area, offset and display state, so one that needs
    // others has to send them in its own words.
    for (const Gp0Case& c : gpu_gp0_fixtures()) {
        gpu_init();
        for (uint32_t w : {kGp0AreaTopLeft, kGp0AreaBottomRight, kGp0Offset})
            gpu_write_gp0(w);
        gpu_write_gp1(kGp1DisplayOn);
        gl_renderer_flush_cpu_uploads();
        gpu_gp0_fixture_send(c);
        GlVramDiff d{};
        gl_renderer_vram_diff(&d);
        const std::string mismatches =
            gpu_gp0_fixture_mismatches(c, [](int x, int y) { return gr_vram_read(x, y); });
        std::printf("%s mismatches=%u box=%d,%d,%d,%d\n", c.name.c_str(), d.mismatches, d.box[0],
                    d.box[1], d.box[2], d.box[3]);
        std::printf("%s words=%s\n", c.name.c_str(), mismatches.empty() ? "ok" : "differ");
    }
}

// Writes a W × H block at X, Y through the GPU port, as a program on the console would. The
// command needs at least one pixel word and does nothing without it.
void cmd_transfer(const Args& a) {
    if (a.size() < 6) return;
    const int x = static_cast<int>(num(a[1])), y = static_cast<int>(num(a[2]));
    const int w = static_cast<int>(num(a[3])), h = static_cast<int>(num(a[4]));
    std::vector<uint16_t> px(static_cast<size_t>(w) * h);
    // The last word given repeats for the rest of the block: a 4 × 1 transfer with AAAA BBBB
    // writes AAAA BBBB BBBB BBBB, and a single word fills the whole block.
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<uint16_t>(num(a[std::min(i + 5, a.size() - 1)], 16));
    // The port takes two pixels per word, so an odd count needs a filler: 3 × 3 is 9 pixels, sent
    // as 5 words with a zero in the last upper half.
    if (px.size() % 2) px.push_back(0);
    gpu_write_gp0(kGp0Transfer);
    // Y goes in the upper half and X in the lower; the mask keeps the sign bits of a negative X
    // out of Y.
    gpu_write_gp0(static_cast<uint32_t>((y << 16) | (x & 0xFFFF)));
    gpu_write_gp0(static_cast<uint32_t>((h << 16) | (w & 0xFFFF)));
    for (size_t i = 0; i < px.size(); i += 2)
        gpu_write_gp0(px[i] | (static_cast<uint32_t>(px[i + 1]) << 16));
}

void cmd_peek(const Args& a) {
    if (a.size() < 5) return;
    const int x = static_cast<int>(num(a[1])), y = static_cast<int>(num(a[2]));
    const int w = static_cast<int>(num(a[3])), h = static_cast<int>(num(a[4]));
    std::vector<uint16_t> out(w > 0 && h > 0 ? static_cast<size_t>(w) * h : 0);
    if (!gl_renderer_fbo_peek(x, y, w, h, out.data())) {
        std::printf("refused\n");
        return;
    }
    print_words(out);
}

// A projected triangle from screen positions: X and Y are handed over multiplied by W.
void cmd_projected(const Args& a) {
    // The command's name, three vertices of five values each in arguments 1 to 15, and six
    // integers in 16 to 21 make 22.
    constexpr size_t kArgs = 22, kPerVertex = 5, kValues = 8;
    if (a.size() < kArgs) return;
    double v[3 * kValues];
    for (size_t i = 0; i < 3; ++i) {
        const double x = std::atof(a[1 + kPerVertex * i].c_str());
        const double y = std::atof(a[2 + kPerVertex * i].c_str());
        const double w = std::atof(a[3 + kPerVertex * i].c_str());
        // Each vertex fills eight slots, three of them fixed at 1. X = 100 and Y = 50 with W = 2
        // are stored as 200, 100 and 2, so a division by W brings back the screen position.
        const double values[kValues] = {x * w,
                                        y * w,
                                        w,
                                        std::atof(a[4 + kPerVertex * i].c_str()),
                                        std::atof(a[5 + kPerVertex * i].c_str()),
                                        1.0,
                                        1.0,
                                        1.0};
        std::copy(values, values + kValues, v + kValues * i);
    }
    const auto n = [&](size_t i) { return static_cast<int>(num(a[i])); };
    gl_renderer_draw_projected_triangle(v, n(16), n(17), n(18), n(19), n(20), n(21));
}

// The allocations the next step fails: the named ones (vram, wide, scratch), else its VRAM
// surface.
void cmd_dynres_fail_alloc(const Args& a) {
    static const struct {
        const char* name;
        int flag;
    } kinds[] = {{"vram", kDynFailVram}, {"wide", kDynFailWide}, {"scratch", kDynFailScratch}};
    // Without names the VRAM surface fails. With names the mask starts at 0 and gathers their
    // flags, so a name not in the table adds nothing.
    int what = a.size() > 1 ? 0 : kDynFailVram;
    for (size_t i = 1; i < a.size(); ++i)
        for (const auto& k : kinds)
            if (a[i] == k.name) what |= k.flag;
    gl_dynres_fail_next_alloc(what);
}

// The colour where native column X of the 4:3 view lies on row Y of a native-wide surface.
void cmd_wide_pixel(const Args& a) {
    if (a.size() < 4) return;
    const int key = static_cast<int>(num(a[1]));
    int w = 0, h = 0, width = 0, margin = 0, scale = 0;
    GLuint tex = 0, fbo = 0;
    // The 4:3 middle comes from VRAM when the fast path left it there, as a present fills it.
    gl_renderer_sync_cpu();
    if (gl_wide_surface(key, &tex, &fbo, &scale)) wide_blit_center(fbo, key);
    // The call with no buffer asks for the size. Both w and h start at 0, so when it sets neither,
    // the buffer stays empty and the second call is never made.
    gr_wide_dump_full(nullptr, 0, &w, &h, key);
    gl_wide_dims(&width, &margin);
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    if (px.empty() || gr_wide_dump_full(px.data(), static_cast<int>(px.size()), &w, &h, key) <= 0 ||
        width <= 0) {
        std::printf("wide-pixel none\n");
        return;
    }
    // Dump pixels per native column, used for rows too. With 426 native columns, a margin of 53
    // and a dump 852 wide, s is 2, and column 0 of the 4:3 view is read at (0 + 53) × 2 = 106.
    const int s = w / width;
    const int x = (static_cast<int>(num(a[2])) + margin) * s, y = static_cast<int>(num(a[3])) * s;
    if (x < 0 || x >= w || y < 0 || y >= h) {
        std::printf("wide-pixel none\n");
        return;
    }
    const uint32_t c = px[static_cast<size_t>(y) * w + x];
    std::printf("wide-pixel %02X %02X %02X\n", (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
}

void cmd_scale_info() {
    GlScaleInfo i{};
    gl_renderer_scale_info(&i);
    // The printed names and their order come from this table, one name=value line per entry, so a
    // script that reads them depends on both.
    const std::pair<const char*, int32_t> fields[] = {
        {"requested", i.requested},
        {"output", i.output},
        {"gl_max_scale", i.gl_max_scale},
        {"gl_max_dim", i.gl_max_dim},
        {"gl_clamp_reason", i.gl_clamp_reason},
        {"gl_alloc_retries", i.gl_alloc_retries},
        {"gl_budget_mib", i.gl_budget_mib},
        {"fbo_w", i.fbo_w},
        {"fbo_h", i.fbo_h},
        {"window_w", i.window_w},
        {"window_h", i.window_h},
        {"hr_scale", i.hr_scale},
        {"windowed", i.windowed},
        {"hires_window_x", i.hires_window_x},
        {"hires_window_w", i.hires_window_w},
        {"hires_fbo_w", i.hires_fbo_w},
        {"hires_fbo_h", i.hires_fbo_h},
        {"hires_window_grows", i.hires_window_grows},
        {"hires_window_tiles", i.hires_window_tiles},
        {"hires_window_mib", i.hires_window_mib},
        {"alloc_scale", i.alloc_scale},
    };
    for (const auto& [key, value] : fields)
        std::printf("%s=%d\n", key, value);
}

void cmd_readback(const Args& a) {
    if (a.size() < 5) return;
    const int x = static_cast<int>(num(a[1])), y = static_cast<int>(num(a[2]));
    const int w = static_cast<int>(num(a[3])), h = static_cast<int>(num(a[4]));
    GlScaleInfo info{};
    gl_renderer_scale_info(&info);
    const int64_t scale = std::max(info.output, 1);
    // The read returns the picture at the output scale, so both sides grow: 320 × 240 at scale 4
    // needs 320 × 240 × 16 = 1,228,800 words. The product is formed in 64 bits, and a size that is
    // not positive gives 0.
    const int64_t cap = w > 0 && h > 0 ? int64_t{w} * h * scale * scale : 0;
    std::vector<uint32_t> out(static_cast<size_t>(cap));
    int ow = 0, oh = 0;
    const int n =
        gl_renderer_read_display_hires(x, y, w, h, out.data(), static_cast<int>(cap), &ow, &oh);
    if (n == 0) {
        std::printf("refused\n");
        return;
    }
    for (int i = 0; i < n; ++i)
        std::printf("%s%08X", i ? " " : "", out[i]);
    std::printf("\n");
    if (a.size() > 5) {
        // Rows come smallest y first, which is the top of the picture.
        std::vector<uint8_t> rgb(static_cast<size_t>(n) * 3);
        for (int i = 0; i < n; ++i) {
            // The words hold red in bits 16 to 23, green in 8 to 15 and blue below; the top byte
            // is left out of the file.
            rgb[3 * i] = static_cast<uint8_t>(out[i] >> 16);
            rgb[3 * i + 1] = static_cast<uint8_t>(out[i] >> 8);
            rgb[3 * i + 2] = static_cast<uint8_t>(out[i]);
        }
        if (!gl_png_write_file(a[5], rgb.data(), ow, oh))
            std::printf("readback: cannot write %s\n", a[5].c_str());
    }
}

void cmd_diag() {
    int32_t pending = 0;
    GlUploadDiag up{};
    GlPackDiag pack{};
    gl_renderer_diag(&pending, &up, &pack);
    std::printf("readback_pending=%d uploads=%d union=%d,%d,%d,%d pack=%d %d,%d,%d,%d\n", pending,
                up.count, up.x0, up.y0, up.x1, up.y1, pack.valid, pack.x0, pack.y0, pack.x1,
                pack.y1);
}

void cmd_diff() {
    GlVramDiff d{};
    // Here a comparison that could not be made prints refused, so it cannot pass for one with zero
    // mismatches.
    if (!gl_renderer_vram_diff(&d)) {
        std::printf("refused\n");
        return;
    }
    std::printf("vram_diff mismatches=%u box=%d,%d,%d,%d\n", d.mismatches, d.box[0], d.box[1],
                d.box[2], d.box[3]);
}

void cmd_wide_dump(const Args& a) {
    if (a.size() < 2) return;
    const int key = static_cast<int>(num(a[1]));
    int w = 0, h = 0;
    gr_wide_dump_full(nullptr, 0, &w, &h, key);
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    const int n =
        px.empty() ? 0 : gr_wide_dump_full(px.data(), static_cast<int>(px.size()), &w, &h, key);
    // The top byte is summed up as none for an empty dump, two hex digits when all pixels share
    // it, and mixed when one differs from the first.
    std::string top = "none";
    if (n > 0) {
        char buf[8];
        std::snprintf(buf, sizeof(buf), "%02X", px[0] >> 24);
        top = buf;
        for (int i = 1; i < n; ++i)
            if ((px[i] >> 24) != (px[0] >> 24)) top = "mixed";
    }
    std::printf("wide-dump %d pixels=%d size=%dx%d top=%s\n", key, n, n ? w : 0, n ? h : 0,
                top.c_str());
}

bool cmd_png(const Args& a) {
    if (a.size() < 5) return false;
    // The components are read as decimal and cut to a byte, so 256 becomes 0.
    const uint8_t rgb[3] = {static_cast<uint8_t>(num(a[2])), static_cast<uint8_t>(num(a[3])),
                            static_cast<uint8_t>(num(a[4]))};
    return gl_png_write_file(a[1], rgb, 1, 1);
}

// Two 1x1 frames of the given words through the frame blend; prints the second frame's output.
bool cmd_frame_blend(const Args& a) {
    if (a.size() < 3) return false;
    FrameBlendState* state = recomp_frame_blend_create();
    if (state == nullptr) return false;
    uint32_t px = 0;
    for (size_t i = 1; i < 3; ++i) {
        // The blend works in place, so px is loaded anew for each frame and holds the second
        // result when the loop ends.
        px = static_cast<uint32_t>(std::strtoul(a[i].c_str(), nullptr, 16));
        recomp_frame_blend_apply(state, &px, 1, 1, sizeof px);
    }
    recomp_frame_blend_destroy(state);
    std::printf("%08X\n", px);
    return true;
}

// 4x4 grey frames of the given values, alpha FF, through a flash guard with the given limit;
// prints channel 0 of each output.
bool cmd_flash_guard(const Args& a) {
    constexpr int kSide = 4;
    if (a.size() < 2) return false;
    FlashGuardState* state = recomp_flash_guard_create();
    if (state == nullptr) return false;
    // The limit is set before the first frame so that it holds for the whole sequence, which runs
    // through a single state.
    recomp_flash_guard_set_limit(state, static_cast<int>(num(a[1])));
    for (size_t i = 2; i < a.size(); ++i) {
        const uint32_t v = static_cast<uint32_t>(num(a[i])) & 0xFFu;
        std::vector<uint32_t> frame(kSide * kSide, 0xFF000000u | v << 16 | v << 8 | v);
        // The last argument is the row length in bytes, 16 for four pixels.
        recomp_flash_guard_apply(state, frame.data(), kSide, kSide, kSide * 4);
        std::printf("%s%u", i > 2 ? ", " : "", frame[0] & 0xFFu);
    }
    std::printf("\n");
    recomp_flash_guard_destroy(state);
    return true;
}

} // namespace

// Callers must have checked the command with gl_probe_needs_gl, because the word list must not be
// empty and whatever is not png or frame-blend runs as a flash guard.
bool gl_probe_run_without_gl(const Args& a) {
    const std::string& c = a[0];
    if (c == "png") return cmd_png(a);
    if (c == "frame-blend") return cmd_frame_blend(a);
    return cmd_flash_guard(a);
}

// These three names have to match the commands above. An empty line counts as needing OpenGL,
// which keeps it away from a[0] there.
bool gl_probe_needs_gl(const Args& a) {
    return a.empty() || (a[0] != "png" && a[0] != "frame-blend" && a[0] != "flash-guard");
}

namespace {

// The fallback covers a missing argument; one that is present but not numeric still reads as 0.
int arg(const Args& a, size_t i, int fallback = 0) {
    return i < a.size() ? static_cast<int>(num(a[i])) : fallback;
}

void cmd_present_cpu(const Args& a) {
    const int w = arg(a, 1), h = arg(a, 2);
    // A width or height of 0 or less makes an empty picture, and the loops below then write
    // nothing.
    std::vector<uint32_t> px(w > 0 && h > 0 ? static_cast<size_t>(w) * h : 0, kCpuPictureColour);
    // A 3 × 3 picture keeps one coloured pixel inside eight white ones; with a side of 1 or 2 it
    // is all frame.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x == 0 || y == 0 || x == w - 1 || y == h - 1)
                px[static_cast<size_t>(y) * w + x] = kCpuPictureFrame;
    gl_renderer_present(px.data(), w, h, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

void cmd_probe_take() {
    uint64_t skipped = 0, swapped = 0, marks = 0;
    int32_t forced = 0;
    gl_renderer_present_probe_take(&skipped, &swapped, &marks, &forced);
    std::printf("skipped=%llu swapped=%llu marks=%llu forced=%d\n",
                static_cast<unsigned long long>(skipped), static_cast<unsigned long long>(swapped),
                static_cast<unsigned long long>(marks), forced);
}

void cmd_pres() {
    // The render thread may still be behind: see the ring as it leaves it.
    gl_renderer_render_thread_sync("pres");
    GlPresRecord r{};
    // The records are numbered from 0, so the newest is total - 1. The test for 0 comes first
    // because the subtraction would wrap to a huge index.
    const uint64_t total = gl_renderer_pres_total();
    if (total == 0 || !gl_renderer_pres_get(total - 1, &r)) {
        std::printf("pres none\n");
        return;
    }
    std::printf("kind=%d src=%d,%d,%d,%d dst=%d,%d,%d,%d\n", r.kind, r.src[0], r.src[1], r.src[2],
                r.src[3], r.dst[0], r.dst[1], r.dst[2], r.dst[3]);
}

// Arms the screenshot request for the next present: the file's folder becomes the diagnostics
// folder and its name the request.
bool cmd_screenshot(const Args& a) {
    if (a.size() < 2) return false;
    const std::string& path = a[1];
    // The path out/shot.png splits into folder out and name shot.png; a path without a slash uses
    // the current folder.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    diag_file_set_folder(folder.c_str());
    if (present_shot_request(name.c_str())) return true;
    std::printf("screenshot: request refused\n");
    return false;
}

void cmd_interp_diag() {
    uint32_t enabled = 0, suspended = 0;
    int32_t history = 0;
    uint64_t swaps = 0;
    gl_renderer_interpolation_diag(&enabled, &suspended, &history, nullptr, nullptr, &swaps);
    std::printf("enabled=%u suspended=%u history=%d swaps=%llu\n", enabled, suspended, history,
                static_cast<unsigned long long>(swaps));
}

// Buffer BUF (0: rows 0 to 239, 1: rows 240 to 479, 320 columns) cleared to black and the scene
// maker's 9 x 7 grid drawn into it, seen by a camera moved SHIFT units along x and turned YAW
// degrees: flat triangles, red left of world x = 0 and green right of it, each after its source
// note.
void cmd_fg_scene(const Args& a) {
    const int top = arg(a, 1) * kFgSceneH;
    FgScene scene;
    // The pose lists the turn before the shift, the reverse of the command line; a missing value
    // is 0.
    scene.set_pose({a.size() > 3 ? std::atof(a[3].c_str()) : 0.0,
                    a.size() > 2 ? std::atof(a[2].c_str()) : 0.0, 0.0, 0.0});
    // The grid is built before VRAM is touched, so a failure leaves the buffer as it was.
    if (!scene.grid(kFgGridX, kFgGridY)) return;
    gr_fill_rect(0, top, kFgSceneW, kFgSceneH, 0);
    gr_set_draw_area(0, top, kFgSceneW - 1, top + kFgSceneH - 1);
    gr_set_draw_offset(0, top);
    const FgPrimList* list = scene.list();
    for (uint32_t i = 0; i < list->count; ++i) {
        const FgPrim& p = list->items[i];
        int32_t xs[3], ys[3], pos[9], dist[3];
        for (int k = 0; k < 3; ++k) {
            xs[k] = static_cast<int32_t>(std::lround(p.sx[k]));
            // The scene is laid out from row 0, so the buffer's first row is added: row 120
            // becomes 360 in buffer 1.
            ys[k] = static_cast<int32_t>(std::lround(p.sy[k])) + top;
            // Positions are packed vertex by vertex, so z of vertex 1 is pos[5]. The cast loses
            // nothing, because the grid rounds its coordinates and no motion is set here.
            for (int c = 0; c < 3; ++c)
                pos[k * 3 + c] = static_cast<int32_t>(p.pos[k][c]);
            dist[k] = static_cast<int32_t>(p.h[k]);
        }
        // The note describes the triangle drawn next and uses the same rounded corners, so the two
        // calls must stay together and in this order.
        gl_renderer_fg_source(p.key, pos, dist, xs, ys);
        // The sign of the centroid is never a close call: nine columns lie 200 apart from -800 to
        // 800, so an edge runs along 0 and the nearest centroids are about -66.7 and 66.7.
        gr_draw_flat_triangle(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2],
                              scene.world_x(i) < 0.0 ? kFgLeftColour : kFgRightColour);
    }
}

// The host's message picture for the presents from now on: a solid block of 64 x 32
// pixels of the given 0xAARRGGBB colour, drawn at the top left of every finished frame.
constexpr int kOsdW = 64, kOsdH = 32;
// Kept beyond the command because the overlay callback hands out a pointer into it on later
// presents.
std::vector<uint32_t> s_osd_pixels;

// Lends the picture without copying it, so s_osd_pixels must be filled before the overlay is
// installed and must stay in place while it is in use.
int osd_message_image(uint32_t** pixels, int* w, int* h) {
    *pixels = s_osd_pixels.data();
    *w = kOsdW;
    *h = kOsdH;
    return 1;
}

void cmd_osd_message(const Args& a) {
    // Static so that its address stays valid after the command returns. Just the message slot is
    // filled; the others are null.
    static const GlHostOverlay overlay = {nullptr, osd_message_image, nullptr, nullptr, nullptr,
                                          nullptr, nullptr,           nullptr, nullptr};
    s_osd_pixels.assign(static_cast<size_t>(kOsdW) * kOsdH,
                        static_cast<uint32_t>(num(a.size() > 1 ? a[1] : "FFFFFFFF", 16)));
    gl_renderer_set_host_overlay(&overlay);
}

// Frame generation's settings and statistics; false for any other command.
bool run_frame_gen(const Args& a) {
    const std::string& c = a[0];
    if (c == "fg") {
        gl_renderer_set_frame_generation(arg(a, 1));
    } else if (c == "fg-method") {
        gl_renderer_set_frame_generation_method(arg(a, 1));
    } else if (c == "fg-configure" && a.size() >= 3) {
        // The argument count is part of the match, here and in the chains below: a line that is
        // too short falls through and is treated like an unknown name.
        gl_renderer_frame_gen_configure(std::atof(a[1].c_str()), std::atof(a[2].c_str()));
    } else if (c == "fg-hold" && a.size() >= 3) {
        gl_renderer_frame_gen_hold(arg(a, 1), std::atof(a[2].c_str()));
    } else if (c == "fg-scene") {
        cmd_fg_scene(a);
    } else if (c == "fg-json") {
        char buf[kFgJsonBytes];
        gl_renderer_frame_gen_json(buf, sizeof buf);
        std::printf("%s\n", buf);
    } else if (c == "fg-counts") {
        uint64_t generated = 0, real = 0;
        gl_renderer_frame_gen_counts(&generated, &real);
        std::printf("generated=%llu real=%llu\n", static_cast<unsigned long long>(generated),
                    static_cast<unsigned long long>(real));
    } else if (c == "fg-peek" && a.size() >= 3) {
        uint8_t rgb[3] = {};
        if (gl_renderer_fg_peek(arg(a, 1), arg(a, 2), rgb))
            std::printf("%02X,%02X,%02X\n", rgb[0], rgb[1], rgb[2]);
        else
            std::printf("fg-peek: no generation surface\n");
    } else if (c == "wait-ms") {
        // Holds up the script's thread alone; a render or present thread goes on working
        // meanwhile, which lets a script wait for it.
        std::this_thread::sleep_for(std::chrono::milliseconds(arg(a, 1)));
    } else if (c == "osd-message") {
        cmd_osd_message(a);
    } else {
        return false;
    }
    return true;
}

// The reason and status of a refused begin, after the "<command> -> <r>" line's start.
void print_begin(const char* command, int r) {
    std::printf("%s -> %d", command, r);
    // A begin that returns 0 was refused, and the diagnosis has to be read before another begin
    // can replace it.
    if (r == 0) {
        GlPassBeginDiag d{};
        gl_renderer_pass_begin_diag(&d);
        std::printf(" reason=%s status=%u", d.reason ? d.reason : "", d.status);
    }
    std::printf("\n");
}

void cmd_gen() {
    GlPassGenerationView g{};
    gl_renderer_pass_generation(&g);
    std::printf("gen slot=%d valid=%d promoted=%d images=%u alphas=", g.slot, g.valid, g.promoted,
                g.image_count);
    for (uint32_t i = 0; i < g.image_count; ++i)
        std::printf("%s%u", i ? "," : "", g.alpha[i]);
    std::printf("\n");
}

void cmd_pass_stats() {
    // The order in which C++ evaluates these arguments is unspecified, so none of the queries may
    // rely on another having run.
    std::printf("leaks=%u journaled=%llu reused=%llu verify=%d textures=%d local_commits=%llu\n",
                gl_renderer_pass_leaks(),
                static_cast<unsigned long long>(gl_renderer_pass_journaled()),
                static_cast<unsigned long long>(gl_renderer_pass_backups_reused()),
                gl_renderer_pass_verify_vram(), gl_renderer_pass_image_textures(nullptr),
                static_cast<unsigned long long>(gl_renderer_pass_local_commits()));
}

// The OpenGL side of render passes; false for any other command.
bool run_render_pass(const Args& a) {
    const std::string& c = a[0];
    if (c == "pass-avail") {
        const int pass = gl_renderer_pass_unavailable();
        std::printf("pass=%d local=%d\n", pass, gl_renderer_local_view_unavailable());
    } else if (c == "pass-begin" && a.size() >= 8) {
        print_begin("pass-begin", gl_renderer_pass_begin(arg(a, 1), arg(a, 2), arg(a, 3), arg(a, 4),
                                                         arg(a, 5), arg(a, 6), arg(a, 7)));
    } else if (c == "pass-end" && a.size() >= 3) {
        // The end call reports nothing here, so the 1 says that it returned, not that the pass was
        // accepted.
        gl_renderer_pass_end(static_cast<uint32_t>(num(a[1])), arg(a, 2));
        std::printf("pass-end -> 1\n");
    } else if (c == "lv-begin" && a.size() >= 5) {
        print_begin("lv-begin",
                    gl_renderer_local_view_begin(arg(a, 1), arg(a, 2), arg(a, 3), arg(a, 4)));
    } else if (c == "lv-end" && a.size() >= 2) {
        std::printf("lv-end -> %d\n", gl_renderer_local_view_end(arg(a, 1)));
    } else if (c == "gen") {
        cmd_gen();
    } else if (c == "pass-stats") {
        cmd_pass_stats();
    } else if (c == "pass-diag") {
        GlPassDiag d{};
        gl_renderer_pass_diag(&d);
        std::printf("promotions=%llu pass_presents=%llu expired=%llu unmatched=%llu "
                    "frame_images=%llu\n",
                    static_cast<unsigned long long>(d.promotions),
                    static_cast<unsigned long long>(d.pass_presents),
                    static_cast<unsigned long long>(d.expired),
                    static_cast<unsigned long long>(d.unmatched_flips),
                    static_cast<unsigned long long>(d.frame_images));
    } else if (c == "pass-dump" && a.size() >= 3) {
        std::printf("pass-dump -> %d\n", gl_renderer_pass_dump_arm(a[1].c_str(), arg(a, 2)));
    } else if (c == "hr-peek" && a.size() >= 3) {
        uint8_t rgb[3] = {};
        if (!gl_renderer_pass_hr_peek(arg(a, 1), arg(a, 2), rgb)) return false;
        std::printf("hr %d,%d = %u %u %u\n", arg(a, 1), arg(a, 2), rgb[0], rgb[1], rgb[2]);
    } else if (c == "raw-peek" && a.size() >= 3) {
        uint16_t word = 0;
        if (!gl_renderer_pass_raw_peek(arg(a, 1), arg(a, 2), &word)) return false;
        std::printf("raw %d,%d = %04X\n", arg(a, 1), arg(a, 2), word);
    } else if (c == "vram-peek" && a.size() >= 3) {
        const int x = arg(a, 1), y = arg(a, 2);
        // The word is read straight from the VRAM array, so the position is checked first; 1023,
        // 511 is the last pair accepted.
        if (x < 0 || y < 0 || x >= kVramW || y >= kVramH) return false;
        gl_renderer_sync_cpu();
        std::printf("%04X\n", gpu_get_vram_ptr()[static_cast<size_t>(y) * kVramW + x]);
    } else if (c == "interp-source") {
        gl_renderer_set_interpolation_source(arg(a, 1));
    } else if (c == "pass-idle") {
        gl_renderer_pass_add_idle_ms(std::atof(a.size() > 1 ? a[1].c_str() : "0"));
    } else {
        return false;
    }
    return true;
}

// Handles the commands that present and those that set up what happens around a present. Names it
// does not know go to the frame-generation, render-pass and stereo handlers in turn, and the first
// to return true ends the search.
bool run_present(const Args& a) {
    const std::string& c = a[0];
    if (c == "present") {
        gl_renderer_present_vram(arg(a, 1), arg(a, 2), arg(a, 3), arg(a, 4), arg(a, 5), arg(a, 6));
    } else if (c == "present-wide") {
        std::printf("present-wide=%d\n",
                    gl_renderer_present_wide_fbo(arg(a, 1), arg(a, 2), arg(a, 3), arg(a, 4)));
    } else if (c == "present-cpu") {
        cmd_present_cpu(a);
    } else if (c == "blank") {
        gl_renderer_present_blank();
    } else if (c == "hold") {
        std::printf("hold=%d\n", gl_renderer_present_hold_last());
    } else if (c == "invalidate") {
        gl_renderer_invalidate_present();
    } else if (c == "probe-take") {
        cmd_probe_take();
    } else if (c == "pres") {
        cmd_pres();
    } else if (c == "screenshot") {
        // The result is passed on, so a refused screenshot fails the command instead of going
        // unnoticed until the present.
        return cmd_screenshot(a);
    } else if (c == "present-thread") {
        // A missing second value becomes 3, where the usual fallback of arg is 0.
        gl_renderer_set_present_thread(arg(a, 1), arg(a, 2, 3));
    } else if (c == "render-thread") {
        std::printf("%d\n", gl_renderer_render_thread_start(arg(a, 1)));
    } else if (c == "frame") {
        gl_renderer_render_thread_frame_boundary();
    } else if (c == "rt-json") {
        char buf[kJsonBytes];
        gl_renderer_render_thread_json(buf, sizeof buf);
        std::printf("%s\n", buf);
    } else if (c == "stop") {
        gl_renderer_render_thread_stop();
    } else if (c == "interp" && a.size() >= 6) {
        gl_renderer_set_interpolation(arg(a, 1), std::atof(a[2].c_str()), std::atof(a[3].c_str()),
                                      std::atof(a[4].c_str()), arg(a, 5));
    } else if (c == "post") {
        gl_renderer_set_post_shader(a.size() > 1 ? a[1].c_str() : nullptr);
    } else if (c == "post-aa") {
        gl_renderer_set_post_aa(static_cast<unsigned>(arg(a, 1)));
    } else if (c == "bloom" && a.size() > 1) {
        gl_renderer_set_bloom(std::strtof(a[1].c_str(), nullptr));
    } else if (c == "interp-diag") {
        cmd_interp_diag();
    } else if (!run_frame_gen(a) && !run_render_pass(a) && !gl_probe_run_stereo(a)) {
        // Reached after every handler has declined. The message goes to stderr, which keeps stdout
        // for results.
        std::fprintf(stderr, "gl-probe: unknown command %s\n", c.c_str());
        return false;
    }
    return true;
}

} // namespace

// Runs one command line, already split into words with the name first. Results go to stdout, and
// false tells the caller that the line was not carried out, though a command that prints refused
// still returns true. An empty line succeeds and does nothing.
bool gl_probe_run(const Args& a) {
    if (a.empty()) return true;
    const std::string& c = a[0];
    if (c == "fixtures") {
        cmd_fixtures();
    } else if (c == "gp0-fixtures") {
        cmd_gp0_fixtures();
    } else if (c == "gp0" || c == "gp1") {
        for (size_t i = 1; i < a.size(); ++i) {
            // strtoul keeps words with the top bit set intact where long has 32 bits; strtol would
            // clamp them.
            const uint32_t w = static_cast<uint32_t>(std::strtoul(a[i].c_str(), nullptr, 16));
            c == "gp0" ? gpu_write_gp0(w) : gpu_write_gp1(w);
        }
    } else if (c == "transfer") {
        cmd_transfer(a);
    } else if (c == "peek") {
        cmd_peek(a);
    } else if (c == "readback") {
        cmd_readback(a);
    } else if (c == "fit-aspect" && a.size() >= 4) {
        int n = static_cast<int>(num(a[2])), d = static_cast<int>(num(a[3]));
        const int fit = gl_renderer_fit_wide_aspect(static_cast<int>(num(a[1])), &n, &d);
        std::printf("fit=%d %d:%d\n", fit, n, d);
    } else if (c == "dynres" && a.size() >= 2) {
        std::printf("%d\n", gl_renderer_set_dynamic_resolution(static_cast<int>(num(a[1]))));
    } else if (c == "dynres-step" && a.size() >= 2) {
        std::printf("%d\n", gl_renderer_step_internal_scale_now(static_cast<int>(num(a[1]))));
    } else if (c == "dynres-stats") {
        GlDynresStats st{};
        gl_renderer_dynres_stats(&st);
        std::printf("scale=%d ceiling=%d pending=%d applied=%llu deferred=%llu refused=%llu "
                    "prev=%d new=%d rects=%d\n",
                    st.level, st.alloc_scale, st.pending, static_cast<unsigned long long>(st.steps),
                    static_cast<unsigned long long>(st.deferred),
                    static_cast<unsigned long long>(st.refused), st.prev_scale, st.new_scale,
                    st.rects);
    } else if (c == "dynres-fail-alloc") {
        cmd_dynres_fail_alloc(a);
    } else if (c == "scale-live" && a.size() >= 2) {
        std::printf("%d\n", gl_renderer_set_internal_scale_live(static_cast<int>(num(a[1]))));
    } else if (c == "projected-supported") {
        std::printf("%d\n", gl_renderer_projective_supported());
    } else if (c == "projected") {
        cmd_projected(a);
    } else if (c == "wide-fast" && a.size() >= 2) {
        gl_renderer_set_wide_fast(static_cast<int>(num(a[1])));
    } else if (c == "wide-off") {
        gr_wide_disable_target();
    } else if (c == "wide-pixel") {
        cmd_wide_pixel(a);
    } else if (c == "scale-info") {
        cmd_scale_info();
    } else if (c == "vram-hash") {
        std::printf("%016llx\n", static_cast<unsigned long long>(gl_renderer_vram_hash()));
    } else if (c == "diag") {
        cmd_diag();
    } else if (c == "diff") {
        cmd_diff();
    } else if (c == "wide" && a.size() >= 3) {
        gr_wide_configure(static_cast<int>(num(a[1])), static_cast<int>(num(a[2])));
    } else if (c == "wide-target" && a.size() >= 2) {
        gr_wide_set_target(static_cast<int>(num(a[1])));
    } else if (c == "wide-clear" && a.size() >= 5) {
        gr_wide_clear(static_cast<int>(num(a[1])), static_cast<int>(num(a[2])),
                      static_cast<int>(num(a[3])), static_cast<uint16_t>(num(a[4], 16)));
    } else if (c == "wide-dump") {
        cmd_wide_dump(a);
    } else if (!gl_probe_needs_gl(a)) {
        // Lets a script mix these commands with the OpenGL ones; the check above has already ruled
        // out other names.
        return gl_probe_run_without_gl(a);
    } else if (!run_present(a)) {
        return false;
    }
    // Pushes the results out now, so they are not lost if a later command ends the process.
    std::fflush(stdout);
    return true;
}

// There are three outcomes: null when no window could be made, a window with ready false when the
// context failed, and a window with ready true when commands may run. Hand both values to
// gl_probe_close.
SDL_Window* gl_probe_open(const char* title, const GlProbeSetup& setup, bool* ready) {
    *ready = false;
    SDL_Window* window = gl_window_open_hidden(title, setup.window_w, setup.window_h);
    if (window == nullptr) return nullptr;
    gl_renderer_register();
    gr_set_backend(1);
    // Scale and the options go in ahead of the context, so initialisation starts with them.
    gr_set_scale(setup.scale);
    if (setup.dual) gl_renderer_set_cpu_auth_dual(1);
    if (setup.no_dither) gl_renderer_set_dithering(0);
    if (setup.dynres) gl_renderer_set_dynamic_resolution(1);
    // ready stays false, so closing skips the renderer's shutdown but still closes the window.
    if (!gl_renderer_init_context(window)) return window;
    // The GPU is initialised once the renderer has its context, and the uploads this leaves are
    // flushed before the first command.
    gpu_init();
    gr_set_texture_filter(0);
    gl_renderer_flush_cpu_uploads();
    *ready = true;
    return window;
}

void gl_probe_close(SDL_Window* window, bool ready) {
    // The renderer goes first, while the window its context was made for still exists, and not at
    // all when the context failed.
    if (ready) gl_renderer_shutdown();
    std::fflush(stdout);
    gl_window_close(window);
}
