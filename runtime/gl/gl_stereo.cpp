// The OpenGL side of stereo and local pairs: availability, the eye passes over the render
// transaction, the two alternating pair records (published and staging), the staged read-back,
// publication with its PNG dumps, the presentation switches and the side-by-side present.
#include "gl/gl_stereo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "gl/gl_hd_draw.h"
#include "gl/gl_internal.h"
#include "gl/gl_openxr.h"
#include "gl/gl_render_pass_gen.h"
#include "gl/gl_renderer.h"
#include "gl/gl_wide.h"
#include "host_base/diag_file.h"
#include "host_base/host_png.h"
#include "psx/core/psx_video_timing.h"
#include "psx/gpu/gpu.h"
#include "psx_cycles.h"
#include "renderpass/api/render_pass_plan.h"

namespace {

constexpr int kRgbaBytes = 4;
constexpr int kRgbBytes = 3;
constexpr uint32_t kBothEyes = 3;
// Four eye images of four bytes a pixel within 256 MiB.
constexpr uint64_t kEyeBytesLimit = 268435456ull;
// Four images, two eyes in each of the two pair records, times four bytes a pixel. keep_eye
// multiplies one eye's pixel count by it, so an eye may hold up to 268435456 / 16 = 16777216
// pixels, for example 4096 x 4096.
constexpr uint64_t kEyeImagesTimesBytes = 16;
constexpr int kReadbackMaxW = 1024;
constexpr int kReadbackMaxH = 512;
// Counted without the terminator, so s_stereo_dump_dir is one longer; gl_renderer_stereo_dump_arm
// cuts a longer folder name to this length.
constexpr int kDumpFolderChars = 399;
// The local pair's side-by-side picture: 8:3.
constexpr double kLocalPairAspect = 8.0 / 3.0;

// The two alternating pair records (published and staging) with the presentation mode and the
// dump, the capture records, the staged read-back's target, and the copy of a presented picture
// that the local-pair presentation shows in both halves.
struct GlStereoRecord {
    // s_stereo_current indexes the published record and the other one is staging. Eye passes fill
    // staging and publishing flips the index, so a pair changes role without its pixels being
    // copied.
    StereoPairRecord s_stereo_pair[2] = {};
    int s_stereo_current = 0;
    // Zero means nothing may be shown, even though the current record still carries the ids and
    // sizes of an earlier pair.
    int s_stereo_valid = 0;
    int s_stereo_mode = kStereoModeOff;
    uint64_t s_stereo_presents = 0;
    char s_stereo_dump_dir[kDumpFolderChars + 1] = {};
    int s_stereo_dump_left = 0;
    StereoCaptureRecord s_stereo_captures[kStereoCaptureRecords] = {};
    uint32_t s_stereo_capture_count = 0;
    GLuint s_capture_read_tex = 0, s_capture_read_fbo = 0;
    uint32_t s_capture_read_w = 0, s_capture_read_h = 0;
    GLuint s_local_shared_tex = 0, s_local_shared_fbo = 0;
    uint32_t s_local_shared_w = 0, s_local_shared_h = 0;
};
GlStereoRecord g_gl_stereo;

// The result follows s_stereo_current: a reference taken before a publish names the published
// record afterwards, and calling this again then gives the other one.
StereoPairRecord& staging() {
    return g_gl_stereo.s_stereo_pair[1 - g_gl_stereo.s_stereo_current];
}

// The missing-context, rasteriser, framebuffer and 24-bit reasons of both eye kinds.
bool eye_missing(bool check_depth24) {
    return g_gl_context.s_ctx == nullptr || !g_gl_context.s_raster_ok ||
           g_gl_context.process.s_hr_fbo == 0 || (check_depth24 && gpu_display_is_depth24());
}

int stereo_code() {
    const int forced = pass_refusal_forced();
    // The 24-bit test is left out on the render thread, so a 24-bit display alone does not make a
    // stereo eye unavailable there.
    if (eye_missing(!rt_on_render_thread())) return kRpUnavailable;
    int wide_w = 0, margin = 0;
    gl_wide_dims(&wide_w, &margin);
    // A wide picture and the dual CPU authority refuse stereo eyes here, while local_pair_code
    // accepts both states.
    if (g_gl_hd_draw.s_hd_native_authority || gl_renderer_cpu_auth_dual() || wide_w > 0 ||
        g_gl_context.s_hiw || forced)
        return kRpRefused;
    return kRpReady;
}

int local_pair_code() {
    const int forced = pass_refusal_forced();
    if (eye_missing(true)) return kRpUnavailable;
    if (g_gl_hd_draw.s_hd_native_authority || g_gl_context.s_hiw || forced) return kRpRefused;
    return kRpReady;
}

void delete_fbo_tex(GLuint& tex, GLuint& fbo) {
    // Without a context no GL call may be made, so just the names are forgotten. They are zeroed
    // in either case, which makes a second call do nothing.
    if (g_gl_context.s_ctx != nullptr) {
        if (fbo != 0) g_gl_api.p_glDeleteFramebuffers(1, &fbo);
        if (tex != 0) g_gl_api.p_glDeleteTextures(1, &tex);
    }
    tex = fbo = 0;
}

// Reads one eye's picture as tightly packed RGB rows.
void read_eye_rgb(const StereoPairRecord& r, int eye, uint8_t* rgb) {
    g_gl_api.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, r.eye_fbo[eye]);
    // RGB rows need not be a multiple of four bytes. A row of 321 pixels has 963 bytes, and the
    // default alignment of 4 would pad it to 964, shifting later rows and writing past a tightly
    // sized buffer.
    g_gl_api.p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
    g_gl_api.p_glReadPixels(0, 0, static_cast<GLsizei>(r.eye_w[eye]),
                            static_cast<GLsizei>(r.eye_h[eye]), GL_RGB, GL_UNSIGNED_BYTE, rgb);
    g_gl_api.p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    g_gl_api.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

struct PngImage {
    const uint8_t* rgb;
    int w, h;
};

bool write_png(std::FILE* file, const void* context) {
    const auto* image = static_cast<const PngImage*>(context);
    return png_write_rgb(file, image->rgb, image->w, image->h);
}

// Writes one dump file; a file that cannot be written is skipped.
void dump_file(uint64_t pair_id, const char* side, const uint8_t* rgb, int w, int h) {
    char name[64];
    // Pair 42 gives p000042_left.png; ids of more than six digits simply make the name longer.
    std::snprintf(name, sizeof name, "p%06llu_%s.png", static_cast<unsigned long long>(pair_id),
                  side);
    const PngImage image{rgb, w, h};
    diag_file_publish_in(g_gl_stereo.s_stereo_dump_dir, name, write_png, &image);
}

// The armed dump of the pair just published: both eyes and the side-by-side picture.
void dump_published(const StereoPairRecord& r) {
    // Eye 0's size serves for both eyes because gl_renderer_stereo_publish accepts a pair only
    // when the sizes are equal.
    const int w = static_cast<int>(r.eye_w[0]), h = static_cast<int>(r.eye_h[0]);
    // Both buffers hold two eyes. At 1280 x 960 an eye takes 3686400 bytes, so each buffer has
    // 7372800 and the right eye starts halfway.
    const size_t bytes = static_cast<size_t>(w) * h * 2 * kRgbBytes;
    std::unique_ptr<uint8_t[]> eyes(new (std::nothrow) uint8_t[bytes]);
    std::unique_ptr<uint8_t[]> sbs(new (std::nothrow) uint8_t[bytes]);
    // When memory is short the dump count stays as it was, so the next published pair is tried
    // instead.
    if (!eyes || !sbs) return;
    uint8_t* left = eyes.get();
    uint8_t* right = eyes.get() + bytes / 2;
    read_eye_rgb(r, 0, left);
    read_eye_rgb(r, 1, right);
    dump_file(r.pair_id, "left", left, w, h);
    dump_file(r.pair_id, "right", right, w, h);
    const size_t row = static_cast<size_t>(w) * kRgbBytes;
    for (int y = 0; y < h; ++y) {
        // An output row is two eye rows long. At a width of 1280 an eye row has 3840 bytes, so
        // output row y starts at 7680 * y and its right half 3840 bytes later.
        std::memcpy(sbs.get() + 2 * row * y, left + row * y, row);
        std::memcpy(sbs.get() + 2 * row * y + row, right + row * y, row);
    }
    dump_file(r.pair_id, "sbs", sbs.get(), 2 * w, h);
    // Arming empties this list and caps the dumps at kStereoDumpMax, which equals the number of
    // slots, so the pairs of one arm all find room.
    if (g_gl_stereo.s_stereo_capture_count < kStereoCaptureRecords) {
        StereoCaptureRecord& c =
            g_gl_stereo.s_stereo_captures[g_gl_stereo.s_stereo_capture_count++];
        c.pair_id = r.pair_id;
        c.guest_cycle = r.guest_cycle;
        c.width = r.eye_w[0];
        c.height = r.eye_h[0];
        std::memcpy(c.view_offset, r.view_offset, sizeof c.view_offset);
    }
    --g_gl_stereo.s_stereo_dump_left;
}

// Keeps the open pass rectangle of the high-resolution image as the staging record's eye.
int keep_eye(int eye) {
    StereoPairRecord& r = staging();
    // The pass rectangle is in VRAM pixels: at scale 4, 320 x 240 becomes an eye of 1280 x 960.
    // The products are 64 bits wide so that the limit test sees the true size before it is
    // narrowed for GL.
    const int s = g_gl_context.s_hr_scale;
    const uint64_t w = static_cast<uint64_t>(s) * static_cast<uint64_t>(r.w);
    const uint64_t h = static_cast<uint64_t>(s) * static_cast<uint64_t>(r.h);
    if (h * w * kEyeImagesTimesBytes > kEyeBytesLimit) return 0;
    if (!pass_make_color_fbo(&r.eye_tex[eye], &r.eye_fbo[eye], &r.eye_w[eye], &r.eye_h[eye],
                             static_cast<uint32_t>(w), static_cast<uint32_t>(h)))
        return 0;
    // Errors left by earlier calls are cleared first, so that the test after the blit reports the
    // blit alone.
    pass_drain_gl_errors();
    gl_blit_rect(g_gl_context.process.s_hr_fbo, r.eye_fbo[eye], r.x * s, r.y * s, 0, 0,
                 static_cast<int>(w), static_cast<int>(h));
    if (pass_drain_gl_errors() != GL_NO_ERROR) return 0;
    // The bit is set last, once the picture is in the texture. Both the read-back and the publish
    // ask for the two bits together.
    r.staged_mask |= 1u << eye;
    return 1;
}

// The GL state the staged read-back changes.
struct ReadbackSaved {
    GLint scissor, srgb, read_fbo, draw_fbo, tex, pack_buffer, align, row_length, skip_rows,
        skip_pixels;
};

ReadbackSaved readback_save() {
    ReadbackSaved s{};
    g_gl_api.p_glGetIntegerv(GL_SCISSOR_TEST, &s.scissor);
    g_gl_api.p_glGetIntegerv(GL_FRAMEBUFFER_SRGB, &s.srgb);
    g_gl_api.p_glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s.read_fbo);
    g_gl_api.p_glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.draw_fbo);
    g_gl_api.p_glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.tex);
    g_gl_api.p_glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &s.pack_buffer);
    g_gl_api.p_glGetIntegerv(GL_PACK_ALIGNMENT, &s.align);
    g_gl_api.p_glGetIntegerv(GL_PACK_ROW_LENGTH, &s.row_length);
    g_gl_api.p_glGetIntegerv(GL_PACK_SKIP_ROWS, &s.skip_rows);
    g_gl_api.p_glGetIntegerv(GL_PACK_SKIP_PIXELS, &s.skip_pixels);
    return s;
}

void enable_if(GLenum cap, GLint on) {
    if (on) {
        g_gl_api.p_glEnable(cap);
    } else {
        g_gl_api.p_glDisable(cap);
    }
}

void readback_restore(const ReadbackSaved& s) {
    enable_if(GL_SCISSOR_TEST, s.scissor);
    enable_if(GL_FRAMEBUFFER_SRGB, s.srgb);
    // The read and draw bindings are restored separately because they may name different
    // framebuffers; binding GL_FRAMEBUFFER would set both to one.
    g_gl_api.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(s.read_fbo));
    g_gl_api.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(s.draw_fbo));
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(s.tex));
    g_gl_api.p_glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(s.pack_buffer));
    g_gl_api.p_glPixelStorei(GL_PACK_ALIGNMENT, s.align);
    g_gl_api.p_glPixelStorei(GL_PACK_ROW_LENGTH, s.row_length);
    g_gl_api.p_glPixelStorei(GL_PACK_SKIP_ROWS, s.skip_rows);
    g_gl_api.p_glPixelStorei(GL_PACK_SKIP_PIXELS, s.skip_pixels);
}

// The textures and their sizes stay for reuse. Nothing is shown again until both eyes have been
// kept and published anew.
void withdraw() {
    g_gl_stereo.s_stereo_valid = 0;
    g_gl_stereo.s_stereo_pair[0].staged_mask = 0;
    g_gl_stereo.s_stereo_pair[1].staged_mask = 0;
}

// Another presentation mode changes the window's layout: the next present must draw even when
// the picture is unchanged.
void set_mode(int mode) {
    if (mode != g_gl_stereo.s_stereo_mode) present_dirty_all();
    g_gl_stereo.s_stereo_mode = mode;
}

// The largest rectangle of the given aspect centred in a W x H window.
glr::WindowRect fit_aspect(int W, int H, double aspect) {
    glr::WindowRect r;
    // The window is wider than the aspect, so the height limits the box; otherwise the width does.
    // For 8:3, 3440 x 1080 gives 2880 x 1080 at x 280, and 1920 x 1080 gives 1920 x 720 at y 180.
    if (static_cast<double>(W) > static_cast<double>(H) * aspect) {
        r.h = H;
        r.w = static_cast<int>(static_cast<double>(H) * aspect + 0.5);
    } else {
        r.w = W;
        r.h = static_cast<int>(static_cast<double>(W) / aspect + 0.5);
    }
    r.x = (W - r.w) / 2;
    r.y = (H - r.h) / 2;
    return r;
}

} // namespace

int gl_renderer_stereo_unavailable() {
    gl_rth_acquire("stereo_unavailable");
    return stereo_code();
}

int gl_renderer_local_pair_unavailable() {
    gl_rth_acquire("local_pair_unavailable");
    return local_pair_code();
}

int pass_eye_code(int kind) {
    return kind == kGlStereoEye ? stereo_code() : local_pair_code();
}

void pass_eye_rect(int x, int y, int w, int h) {
    // keep_eye scales this rectangle to find the picture, and gl_stereo_present compares its size
    // with the area to be shown. The record has one rectangle for both eyes, so the one set last
    // counts.
    StereoPairRecord& r = staging();
    r.x = x;
    r.y = y;
    r.w = w;
    r.h = h;
}

int gl_renderer_stereo_begin(int x, int y, int w, int h, int reuse) {
    gl_rth_acquire("stereo_begin");
    return pass_eye_begin(x, y, w, h, reuse, kGlStereoEye);
}

int gl_renderer_local_pair_begin(int x, int y, int w, int h, int reuse) {
    gl_rth_acquire("local_pair_begin");
    // Drawing that exists only on the GL side is read into the CPU copy before the pass starts.
    // Once a pass is open the surface holds pass drawing, which must not reach the copy of the
    // console's VRAM, so the step is skipped then.
    if (!pass_transaction_open() && local_pair_code() == kRpReady) ensure_cpu();
    return pass_eye_begin(x, y, w, h, reuse, kGlLocalPairEye);
}

int gl_renderer_stereo_end(int eye, int keep) {
    gl_rth_acquire("stereo_end");
    if (!pass_transaction_open()) return 0;
    // Queued draws and uploads must be in the high-resolution image before the eye is copied from
    // it.
    flush_batches(kSitePassEnd);
    flush_cpu_upload();
    // The eye is copied out before the rollback because the rollback takes the pass drawing back
    // out of the image.
    if (eye >= 0 && eye < 2 && keep && keep_eye(eye)) {
        pass_eye_rollback();
        return 1;
    }
    // Errors of a failed keep are consumed here so that a later check does not take them for its
    // own.
    pass_drain_gl_errors();
    pass_eye_rollback();
    // Dropping a picture on request counts as success. A wanted picture that was not kept,
    // including one with an eye number other than 0 or 1, gives 0.
    return keep ? 0 : 1;
}

void gl_renderer_stereo_stage_reset() {
    gl_rth_acquire("stereo_stage_reset");
    // Publishing leaves the mask bits set, so the record that becomes staging may still carry
    // those of an older pair. Resetting before a new pair keeps an old eye from completing it.
    staging().staged_mask = 0;
}

int gl_renderer_stereo_stage_readback_pair(int w, int h, uint8_t* out) {
    gl_rth_acquire("capture_readback_pair");
    // This reads staging, so it has to run after both eyes were kept and before the publish, which
    // turns that record into the published one.
    const StereoPairRecord& r = staging();
    if (h > kReadbackMaxH || w > kReadbackMaxW || w <= 0 || h <= 0 || out == nullptr ||
        r.staged_mask != kBothEyes || g_gl_context.s_ctx == nullptr)
        return 0;
    // The state is saved before the target is made and restored even when making it failed, so the
    // caller's bindings survive on both paths.
    const ReadbackSaved saved = readback_save();
    // One target holds both eyes, the left in rows 0 to h - 1 and the right in rows h to 2h - 1,
    // so a single read fetches the pair. At the largest size, 1024 x 512, out must hold 1024 *
    // 1024 * 4 bytes.
    const int made =
        pass_make_color_fbo(&g_gl_stereo.s_capture_read_tex, &g_gl_stereo.s_capture_read_fbo,
                            &g_gl_stereo.s_capture_read_w, &g_gl_stereo.s_capture_read_h,
                            static_cast<uint32_t>(w), static_cast<uint32_t>(2 * h));
    if (made) {
        // The scissor would clip the blits, and sRGB conversion could change the colour values on
        // the way to the target.
        g_gl_api.p_glDisable(GL_SCISSOR_TEST);
        g_gl_api.p_glDisable(GL_FRAMEBUFFER_SRGB);
        for (int eye = 0; eye < 2; ++eye)
            gl_blit(r.eye_fbo[eye],
                    {0, 0, static_cast<int>(r.eye_w[eye]), static_cast<int>(r.eye_h[eye])},
                    g_gl_stereo.s_capture_read_fbo,
                    {0, eye * h, static_cast<int>(w), static_cast<int>(h)});
        // With a pixel pack buffer bound, glReadPixels would treat out as an offset into that
        // buffer instead of a memory address.
        g_gl_api.p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        g_gl_api.p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
        g_gl_api.p_glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        g_gl_api.p_glPixelStorei(GL_PACK_SKIP_ROWS, 0);
        g_gl_api.p_glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
        g_gl_api.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gl_stereo.s_capture_read_fbo);
        g_gl_api.p_glReadPixels(0, 0, w, 2 * h, GL_RGBA, GL_UNSIGNED_BYTE, out);
    }
    readback_restore(saved);
    return made;
}

int gl_renderer_stereo_publish(uint64_t pair_id, uint64_t guest_cycle, const int32_t view[2][3]) {
    gl_rth_acquire("stereo_publish");
    // The reference is taken before the index flips, so r still names this pair when it is dumped
    // below.
    StereoPairRecord& r = staging();
    // Eyes of different sizes are turned down: the dump lays both out with one width and height.
    // Nothing has changed at this point, so the earlier pair stays published.
    if (r.staged_mask != kBothEyes || r.eye_w[0] != r.eye_w[1] || r.eye_h[0] != r.eye_h[1])
        return 0;
    r.pair_id = pair_id;
    r.guest_cycle = guest_cycle;
    // With a null view the record keeps the offsets it already had, which belong to an earlier use
    // of the same record.
    if (view != nullptr) std::memcpy(r.view_offset, view, sizeof r.view_offset);
    g_gl_stereo.s_stereo_current = 1 - g_gl_stereo.s_stereo_current;
    g_gl_stereo.s_stereo_valid = 1;
    // The dump runs after the flip, reading the eyes back on this thread, so an armed publish
    // takes longer than a plain one.
    if (g_gl_stereo.s_stereo_dump_left > 0) dump_published(r);
    return 1;
}

void gl_renderer_stereo_reset() {
    gl_rth_acquire("stereo_reset");
    withdraw();
    set_mode(kStereoModeOff);
    // Clearing the dump count disarms the dump; the folder name and the textures remain, the
    // latter until gl_stereo_forget_gl.
    g_gl_stereo.s_stereo_dump_left = 0;
    g_gl_stereo.s_stereo_capture_count = 0;
    g_gl_stereo.s_stereo_presents = 0;
}

int gl_renderer_stereo_set_presentation(uint32_t mode) {
    gl_rth_acquire("stereo_set_presentation");
    // The local-pair mode, 2, is refused here because it has its own switch, which also withdraws
    // the pair of the former mode. A negative number passed in arrives as a large unsigned one and
    // is refused too.
    if (mode > kStereoModePair) return 0;
    set_mode(static_cast<int>(mode));
    return 1;
}

int gl_renderer_local_pair_set_presentation(int on) {
    gl_rth_acquire("local_pair_set_presentation");
    const int mode = on ? kStereoModeLocalPair : kStereoModeOff;
    // A pair made for the former mode must not appear in the new one. Setting the same mode again
    // keeps the current pair.
    if (mode != g_gl_stereo.s_stereo_mode) withdraw();
    set_mode(mode);
    return 1;
}

void gl_renderer_stereo_diag(StereoDiag* out) {
    gl_rth_acquire("stereo_diag");
    if (out == nullptr) return;
    // The ids and the size come from the current record even after a withdrawal; valid tells
    // whether they describe a pair that may be shown.
    const StereoPairRecord& p = g_gl_stereo.s_stereo_pair[g_gl_stereo.s_stereo_current];
    *out = StereoDiag{};
    out->pair_id = p.pair_id;
    out->guest_cycle = p.guest_cycle;
    out->presents = g_gl_stereo.s_stereo_presents;
    out->valid = g_gl_stereo.s_stereo_valid;
    out->staged_mask = static_cast<int32_t>(staging().staged_mask);
    out->mode = g_gl_stereo.s_stereo_mode;
    out->width = static_cast<int32_t>(p.eye_w[0]);
    out->height = static_cast<int32_t>(p.eye_h[0]);
}

void gl_renderer_stereo_dump_arm(const char* folder, int count) {
    gl_rth_acquire("stereo_dump_arm");
    // A null or empty folder, or a count of zero or less, disarms the dump but leaves the records
    // of earlier dumps readable.
    if (folder == nullptr || folder[0] == '\0' || count <= 0) {
        g_gl_stereo.s_stereo_dump_left = 0;
        return;
    }
    std::snprintf(g_gl_stereo.s_stereo_dump_dir, sizeof g_gl_stereo.s_stereo_dump_dir, "%s",
                  folder);
    g_gl_stereo.s_stereo_dump_left = std::min(count, kStereoDumpMax);
    // A new arm starts a new list, so the records describe the pairs dumped since then.
    g_gl_stereo.s_stereo_capture_count = 0;
}

uint32_t gl_renderer_stereo_capture_records(StereoCaptureRecord* out, uint32_t max) {
    gl_rth_acquire("stereo_capture_records");
    if (out == nullptr) return 0;
    const uint32_t n = std::min(g_gl_stereo.s_stereo_capture_count, max);
    std::copy_n(g_gl_stereo.s_stereo_captures, n, out);
    return n;
}

int gl_stereo_mode() {
    return g_gl_stereo.s_stereo_mode;
}

// The pointer leads to the live record, not to a copy. After the next publish that record is
// staging and its eyes may be overwritten.
const StereoPairRecord* gl_stereo_published() {
    return g_gl_stereo.s_stereo_valid ? &g_gl_stereo.s_stereo_pair[g_gl_stereo.s_stereo_current]
                                      : nullptr;
}

void gl_stereo_withdraw() {
    withdraw();
}

int gl_stereo_present(int x, int y, int w, int h) {
    const StereoPairRecord* p = gl_stereo_published();
    // The pair replaces the VRAM area only if it is recent by guest cycles and has the same size
    // and scale: for w = 320 at scale 4 the eye must be 1280 wide. A pair kept at another scale
    // therefore fails, and returning 0 leaves the present to the caller.
    if (p == nullptr || g_gl_stereo.s_stereo_mode == kStereoModeOff || pass_transaction_open() ||
        !render_pass_stereo_pair_fresh(p->guest_cycle, psx_cycle_count,
                                       g_video_timing.g_psx_vblank_cycles) ||
        p->w != w || p->h != h || p->eye_w[0] != static_cast<uint32_t>(w * g_gl_context.s_hr_scale))
        return 0;
    gl_rth_acquire("stereo_present");
    // Availability is asked again because the renderer's state may have changed since the pair was
    // published.
    const int code =
        g_gl_stereo.s_stereo_mode == kStereoModeLocalPair ? local_pair_code() : stereo_code();
    if (code != kRpReady) return 0;
    flush_flat_batch(kSitePresentFlat);
    flush_tex_batch(kSitePresentTex);
    flush_cpu_upload();
    int W = 0, H = 0;
    gl_window_size(&W, &H);
    gl_perf_present_enter();
    const glr::WindowRect display = present_fit(W, H, 0);
    // While a session runs, the desktop mirror may show only the eye it names.
    const int mirror = g_gl_stereo.s_stereo_mode != kStereoModeLocalPair && xr_mirror_active()
                           ? xr_mirror_mode()
                           : kXrMirrorBoth;
    // -1 stands for both eyes side by side.
    const int one_eye = mirror == kXrMirrorLeft ? 0 : mirror == kXrMirrorRight ? 1 : -1;
    // A single eye keeps its texture's proportions. A stereo pair gets twice the display's aspect
    // so that each half has the display's shape: a display of 960 x 720 gives 2 * 960 / 720 = 8:3,
    // and each half is 4:3.
    double aspect = 0.0;
    if (one_eye >= 0 && p->eye_h[one_eye] > 0)
        aspect = static_cast<double>(p->eye_w[one_eye]) / static_cast<double>(p->eye_h[one_eye]);
    else if (g_gl_stereo.s_stereo_mode == kStereoModeLocalPair || display.h <= 0)
        aspect = kLocalPairAspect;
    else
        aspect = 2.0 * static_cast<double>(display.w) / static_cast<double>(display.h);
    const glr::WindowRect box = fit_aspect(W, H, aspect);
    present_clear_window(W, H, box);
    // The whole eye texture, nearest, in VRAM orientation with the presentation gamma.
    const auto draw_eye = [&](int eye, int x, int width) {
        const int ew = static_cast<int>(p->eye_w[eye]), eh = static_cast<int>(p->eye_h[eye]);
        present_target_quad(p->eye_tex[eye], static_cast<float>(ew), static_cast<float>(eh), 0, 0,
                            ew, eh, 0, x, box.y, width, box.h, 1, 1, 1);
    };
    // The right eye takes the odd column: a box 1281 wide splits into 640 and 641, leaving no gap
    // at the edge.
    const int half = box.w / 2;
    if (one_eye >= 0) {
        draw_eye(one_eye, box.x, box.w);
    } else {
        draw_eye(0, box.x, half);
        draw_eye(1, box.x + half, box.w - half);
    }
    pres_record(glr::kPresentPair, x, y, w, h, box.x, box.y, box.w, box.h);
    present_finish(glr::kPresentPair);
    ++g_gl_stereo.s_stereo_presents;
    gl_perf_present_exit(0);
    return 1;
}

void gl_stereo_share_local(int* x, int* y, int* w, int* h) {
    if (g_gl_stereo.s_stereo_mode != kStereoModeLocalPair || pass_transaction_open() ||
        g_gl_context.s_ctx == nullptr)
        return;
    int W = 0, H = 0;
    gl_window_size(&W, &H);
    // A rectangle reaching outside the window is left alone, and so are the caller's values,
    // because those pixels could not be copied whole.
    if (W <= 0 || H <= 0 || *x < 0 || *y < 0 || *w <= 0 || *h <= 0 || *x + *w > W || *y + *h > H)
        return;
    if (!pass_make_color_fbo(&g_gl_stereo.s_local_shared_tex, &g_gl_stereo.s_local_shared_fbo,
                             &g_gl_stereo.s_local_shared_w, &g_gl_stereo.s_local_shared_h,
                             static_cast<uint32_t>(*w), static_cast<uint32_t>(*h)))
        return;
    g_gl_api.p_glDisable(GL_BLEND);
    // The picture leaves the window first, since the clear below would wipe it and the two halves
    // may overlap its old place.
    gl_blit_rect(0, g_gl_stereo.s_local_shared_fbo, *x, *y, 0, 0, *w, *h);
    g_gl_api.p_glViewport(0, 0, W, H);
    g_gl_api.p_glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    g_gl_api.p_glClear(GL_COLOR_BUFFER_BIT);
    const glr::WindowRect box = fit_aspect(W, H, kLocalPairAspect);
    const int half = box.w / 2;
    gl_blit(g_gl_stereo.s_local_shared_fbo, {0, 0, *w, *h}, 0, {box.x, box.y, half, box.h});
    gl_blit(g_gl_stereo.s_local_shared_fbo, {0, 0, *w, *h}, 0,
            {box.x + half, box.y, box.w - half, box.h});
    *x = box.x;
    *y = box.y;
    *w = box.w;
    *h = box.h;
}

// Sizes are zeroed along with the names, so no record claims a picture that no longer exists. The
// final withdraw makes gl_stereo_published return null instead of a record with dead textures.
void gl_stereo_forget_gl() {
    delete_fbo_tex(g_gl_stereo.s_local_shared_tex, g_gl_stereo.s_local_shared_fbo);
    g_gl_stereo.s_local_shared_w = g_gl_stereo.s_local_shared_h = 0;
    for (StereoPairRecord& r : g_gl_stereo.s_stereo_pair)
        for (int eye = 0; eye < 2; ++eye) {
            delete_fbo_tex(r.eye_tex[eye], r.eye_fbo[eye]);
            r.eye_w[eye] = r.eye_h[eye] = 0;
        }
    delete_fbo_tex(g_gl_stereo.s_capture_read_tex, g_gl_stereo.s_capture_read_fbo);
    g_gl_stereo.s_capture_read_w = g_gl_stereo.s_capture_read_h = 0;
    withdraw();
}
