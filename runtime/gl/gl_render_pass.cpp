// The render-pass transactions of the OpenGL renderer: availability, the begin with its backup of
// the images and records a pass may touch, the write guard with its journal of writes outside
// the pass rectangle, and the restore that rolls everything back or commits a local view's
// colour into the high-resolution image. Registers the back end's table with the transaction.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "gl/gl_hiw.h"
#include "gl/gl_internal.h"
#include "gl/gl_openxr.h"
#include "gl/gl_render_pass.h"
#include "gl/gl_render_pass_gen.h"
#include "gl/gl_renderer.h"
#include "gl/gl_stereo.h"
#include "gl/gl_wide.h"
#include "platform/platform_clock.h"
#include "platform/platform_env.h"
#include "platform/platform_switch_read.h"
#include "psx/gpu/gpu.h"
#include "renderpass/api/render_pass_policy.h"

namespace {

constexpr int kVramPixels = glr::kVramW * glr::kVramH;
// The usual 64-bit FNV constants. cpu_vram_hash feeds in eight bytes at a time, so its results
// differ from those of the bytewise FNV-1a and only compare with each other.
constexpr uint64_t kFnvStart = 0xCBF29CE484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;
constexpr int kRefusalLogLines = 8;
constexpr int kRgbaBytes = 4;
constexpr int kRawBytes = 2;

// A buffer that only grows; a failed growth leaves it empty.
template <typename T> struct GrowBuffer {
    // Growing does not carry the old contents over, so callers fill the buffer after reserve().
    // The capacity counts elements: after reserve(100) a reserve(40) keeps the same storage.
    std::unique_ptr<T[]> data;
    size_t cap = 0;
    bool reserve(size_t n) {
        if (n <= cap) return true;
        data.reset(new (std::nothrow) T[n]);
        cap = data ? n : 0;
        return data != nullptr;
    }
    void clear() {
        data.reset();
        cap = 0;
    }
};

// A colour target of its own: texture, optional depth-stencil renderbuffer and framebuffer.
struct PassTarget {
    GLuint tex = 0, rb = 0, fbo = 0;
    // The size for which the framebuffer was found complete. A failed build leaves it at zero, so
    // the next request builds again instead of reusing it.
    uint32_t w = 0, h = 0;
};

// The state before a transaction; reusable while s_pb_valid says it still equals the renderer's.
struct PassBackup {
    int x = 0, y = 0, w = 0, h = 0, scale = 0;
    // The wide surface's framebuffer the copy came from, 0 when there was none; the restore writes
    // back only while the surface still has this name.
    GLuint wide_src = 0;
    PassTarget hr, raw, wide;
    GrowBuffer<uint16_t> cpu;
    GlBookkeeping books;
};

// The GL images under one journaled write.
struct PassJournalImage {
    // Entry i holds the GL side of entry i in s_journal, whose CPU words and rectangle the journal
    // keeps itself.
    PassTarget hr, raw;
};

// The open transaction, its backup and journal, the refusal forced by
// gl_renderer_pass_force_refuse (-1: none, the environment decides) and the read-backs of the
// pass rectangle at begin and after a rollback; the refusal switch as first read and the counts
// apart.
struct GlRenderPassRecord {
    int s_pass_active = 0, s_pass_local = 0;
    int s_pass_x = 0, s_pass_y = 0, s_pass_w = 0, s_pass_h = 0;
    int s_pass_force_refuse = -1;
    // Stays 1 until a verified rollback finds a difference; a commit sets it back to 1.
    int s_pv_ok = 1;
    GrowBuffer<uint8_t> s_pv_hr, s_pv_raw, s_pv_hr_after, s_pv_raw_after;
    uint64_t s_pv_cpu_hash = 0;
    uint32_t s_pass_leaks = 0;
    // The running count and its value at the last begin that passed the early checks; their
    // difference tells whether a transaction had to allocate.
    uint32_t s_pass_allocs = 0, s_pass_allocs_begin = 0;
    // Set by a rollback; cleared by a commit, by the start of a new backup and by
    // gl_pass_forget_backup. A reusing begin compares the rectangle, scale and wide source but not
    // the pixels, so a change of the images between passes has to clear it.
    int s_pb_valid = 0;
    PassBackup s_pb;
    PassJournalImage s_pj[kRenderVramJournalEntries];
    RenderVramJournal s_journal{};
    GlPassBeginDiag s_diag{};
    uint32_t s_refusal_lines = 0;

    struct Process {
        PlatformEnvCached<int> s_refuse_env;
    } process;
    struct Stats {
        uint64_t s_local_commits = 0;
        uint64_t s_pj_total = 0;
        uint64_t s_pb_reused = 0;
    } stats;
};
GlRenderPassRecord g_gl_render_pass;

int refusal_forced() {
    // A forced 0 counts as well: it overrides an environment switch that asks for refusal.
    if (g_gl_render_pass.s_pass_force_refuse >= 0) return g_gl_render_pass.s_pass_force_refuse;
    return g_gl_render_pass.process.s_refuse_env.get([] {
        const int on = fenwarp_switch::PSX_RENDER_PASS_REFUSE() ? 1 : 0;
        if (on) {
            std::fprintf(stderr, "fenwarp: render passes refused by the backend "
                                 "(PSX_RENDER_PASS_REFUSE, debug)\n");
            std::fflush(stderr);
        }
        return on;
    });
}

// The tests are ordered: unavailable wins over refused, and refused over busy. Callers begin only
// on kRpReady.
int pass_code() {
    const int forced = refusal_forced();
    GlInterpView v{};
    gl_interp_view(&v);
    // The negated comparison also rejects a rate that is not a number, which a plain test for zero
    // or less would let through.
    if (g_gl_context.s_ctx == nullptr || !g_gl_context.s_raster_ok || !v.enabled || v.suspended ||
        v.source != 1 || !(v.source_hz > 0.0))
        return kRpUnavailable;
    // CPU authority refuses an ordinary pass unless netplay is enabled, whereas local_code below
    // requires that same authority.
    if ((gl_cpu_is_authority() && !render_pass_answers().netplay_enabled()) || forced ||
        g_gl_context.s_hiw)
        return kRpRefused;
    // Busy means that the conditions hold but the interpolation view has no valid entry yet.
    return v.valid > 0 ? kRpReady : kRpBusy;
}

int local_code() {
    const int forced = refusal_forced();
    if (g_gl_context.s_ctx == nullptr || !g_gl_context.s_raster_ok ||
        g_gl_context.process.s_hr_fbo == 0 || gpu_display_is_depth24())
        return kRpUnavailable;
    if (forced || !gl_cpu_is_authority() || g_gl_context.s_hiw) return kRpRefused;
    return kRpReady;
}

// Returns 0 both when wide drawing is off and when no wide surface covers x, so callers need a
// single test.
GLuint wide_fbo_for(int x) {
    int wide_w = 0, margin = 0;
    gl_wide_dims(&wide_w, &margin);
    GLuint tex = 0, fbo = 0;
    int scale = 0;
    if (wide_w <= 0 || !gl_wide_surface(x, &tex, &fbo, &scale)) return 0;
    return fbo;
}

// Blits a rectangle between framebuffers, nearest, with the scissor test off; the
// high-resolution window's queued batches are drawn first, so both sides hold every batch.
void blit(GLuint src, GLuint dst, int sx, int sy, int dx, int dy, int w, int h, GLbitfield mask) {
    hiw_flush_queue();
    gl_blit_rect(src, dst, sx, sy, dx, dy, w, h, mask);
}

void delete_target(PassTarget& t) {
    // Without a context there is nothing to call into, so the names are merely dropped. The target
    // is reset either way, and a second call does nothing.
    if (g_gl_context.s_ctx != nullptr) {
        if (t.fbo) g_gl_api.p_glDeleteFramebuffers(1, &t.fbo);
        if (t.tex) g_gl_api.p_glDeleteTextures(1, &t.tex);
        if (t.rb) g_gl_api.p_glDeleteRenderbuffers(1, &t.rb);
    }
    t = PassTarget{};
}

// Makes (or keeps, at the same size) a colour target of the given formats; 1 when complete.
int make_color_fbo(PassTarget& t, bool depth_stencil, uint32_t w, uint32_t h, GLint internal,
                   GLenum format, GLenum type) {
    // A match in size costs no allocation. The formats are not compared, so a target must be
    // requested with the same formats each time.
    if (t.fbo != 0 && t.w == w && t.h == h) return 1;
    // Earlier errors are drained and the first is kept for the diagnostics, so that gl_error below
    // belongs to this build.
    g_gl_render_pass.s_diag.gl_error_before = pass_drain_gl_errors();
    delete_target(t);
    pass_count_alloc();
    const int iw = static_cast<int>(w), ih = static_cast<int>(h);
    t.tex = gl_make_texture(internal, iw, ih, format, type);
    if (depth_stencil) {
        g_gl_api.p_glGenRenderbuffers(1, &t.rb);
        g_gl_api.p_glBindRenderbuffer(GL_RENDERBUFFER, t.rb);
        g_gl_api.p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, iw, ih);
        g_gl_api.p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    g_gl_api.p_glGenFramebuffers(1, &t.fbo);
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    g_gl_api.p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.tex,
                                      0);
    if (t.rb)
        g_gl_api.p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT,
                                             GL_RENDERBUFFER, t.rb);
    const GLenum status = g_gl_api.p_glCheckFramebufferStatus(GL_FRAMEBUFFER);
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    g_gl_render_pass.s_diag.fbo_status = status;
    g_gl_render_pass.s_diag.gl_error = g_gl_api.p_glGetError();
    // Without its texture a framebuffer of depth and stencil alone is complete, yet it would
    // hold no colour to roll back.
    if (t.tex == 0 || status != GL_FRAMEBUFFER_COMPLETE ||
        g_gl_render_pass.s_diag.gl_error != GL_NO_ERROR) {
        std::printf("fenwarp: GL FBO incomplete (0x%X)\n", status);
        std::fflush(stdout);
        // The names stay in the target while its size becomes zero: the next call misses the early
        // return and deletes them before building again.
        t.w = t.h = 0;
        return 0;
    }
    t.w = w;
    t.h = h;
    return 1;
}

int make_hr_copy(PassTarget& t, uint32_t w, uint32_t h) {
    // The copies of this image carry stencil as well as colour, so the target needs the
    // depth-stencil renderbuffer.
    return make_color_fbo(t, true, w, h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
}

int make_raw_copy(PassTarget& t, uint32_t w, uint32_t h) {
    // The raw image is an unsigned integer format, and GL does not blit between integer and
    // normalised colour. Only colour is copied, so no renderbuffer is made.
    return make_color_fbo(t, false, w, h, GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
}

uint64_t cpu_vram_hash() {
    if (g_gl_backend.s_vram == nullptr) return 0;
    uint64_t h = kFnvStart;
    const auto* bytes = reinterpret_cast<const uint8_t*>(g_gl_backend.s_vram);
    // Reading eight bytes per step requires the size of VRAM in bytes to be a multiple of eight,
    // or the last read would pass the end.
    for (size_t i = 0; i < sizeof(uint16_t) * kVramPixels; i += sizeof(uint64_t)) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + i, sizeof word);
        h = (h ^ word) * kFnvPrime;
    }
    return h;
}

// Reads the open pass rectangle of the high-resolution image (RGBA8) and of the raw image
// (16-bit) into the two buffers; false when a buffer cannot be had.
bool verify_read(GrowBuffer<uint8_t>& hr, GrowBuffer<uint8_t>& raw) {
    const int s = g_gl_context.s_hr_scale;
    // For a 320x240 rectangle at scale 4 this is 1280 * 960 * 4 = 4915200 bytes, while the raw
    // image takes 320 * 240 * 2 = 153600.
    const size_t hr_bytes = static_cast<size_t>(g_gl_render_pass.s_pass_w) * s *
                            g_gl_render_pass.s_pass_h * s * kRgbaBytes;
    const size_t raw_bytes =
        static_cast<size_t>(g_gl_render_pass.s_pass_w) * g_gl_render_pass.s_pass_h * kRawBytes;
    if (!hr.reserve(hr_bytes) || !raw.reserve(raw_bytes)) return false;
    // With the default alignment of 4 an odd width would be padded: three 16-bit pixels take 6
    // bytes but the row would advance by 8, past the size reserved above.
    g_gl_api.p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
    g_gl_api.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gl_context.process.s_hr_fbo);
    g_gl_api.p_glReadPixels(g_gl_render_pass.s_pass_x * s, g_gl_render_pass.s_pass_y * s,
                            g_gl_render_pass.s_pass_w * s, g_gl_render_pass.s_pass_h * s, GL_RGBA,
                            GL_UNSIGNED_BYTE, hr.data.get());
    g_gl_api.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gl_context.process.s_raw_fbo);
    g_gl_api.p_glReadPixels(g_gl_render_pass.s_pass_x, g_gl_render_pass.s_pass_y,
                            g_gl_render_pass.s_pass_w, g_gl_render_pass.s_pass_h, GL_RED_INTEGER,
                            GL_UNSIGNED_SHORT, raw.data.get());
    g_gl_api.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    g_gl_api.p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return true;
}

// Whether the images after a rollback equal the read-backs taken at begin.
int verify_after_rollback() {
    const int s = g_gl_context.s_hr_scale;
    const size_t hr_bytes = static_cast<size_t>(g_gl_render_pass.s_pass_w) * s *
                            g_gl_render_pass.s_pass_h * s * kRgbaBytes;
    const size_t raw_bytes =
        static_cast<size_t>(g_gl_render_pass.s_pass_w) * g_gl_render_pass.s_pass_h * kRawBytes;
    // A begin whose read-back failed has cleared its buffers, so their capacity is zero and the
    // check reports failure instead of comparing nothing.
    if (g_gl_render_pass.s_pv_hr.cap < hr_bytes || g_gl_render_pass.s_pv_raw.cap < raw_bytes ||
        !verify_read(g_gl_render_pass.s_pv_hr_after, g_gl_render_pass.s_pv_raw_after))
        return 0;
    const bool same = std::memcmp(g_gl_render_pass.s_pv_hr_after.data.get(),
                                  g_gl_render_pass.s_pv_hr.data.get(), hr_bytes) == 0 &&
                      std::memcmp(g_gl_render_pass.s_pv_raw_after.data.get(),
                                  g_gl_render_pass.s_pv_raw.data.get(), raw_bytes) == 0;
    // The images are compared under the rectangle only, but the hash covers the whole CPU VRAM and
    // so also catches writes the journal did not undo.
    return same && cpu_vram_hash() == g_gl_render_pass.s_pv_cpu_hash ? 1 : 0;
}

int refuse(const char* reason) {
    // Returns 0, so that a begin can refuse and record why in one statement.
    g_gl_render_pass.s_diag.reason = reason;
    return 0;
}

// Step 8 of a begin: copies of the images and records under the rectangle.
const char* take_backup(int x, int y, int w, int h, int s) {
    // Cleared before the first copy is touched: a failure halfway leaves a mix of old and new
    // contents that no later begin may reuse. Success returns null and leaves the flag at 0, as it
    // becomes 1 only after a rollback.
    g_gl_render_pass.s_pb_valid = 0;
    const auto sw = static_cast<uint32_t>(w * s), sh = static_cast<uint32_t>(h * s);
    // Names the target being built. It is reset after success, so after a failure the diagnostics
    // still show which one it was.
    g_gl_render_pass.s_diag.resource = "backup_hr";
    if (!make_hr_copy(g_gl_render_pass.s_pb.hr, sw, sh)) return "backup_hr";
    g_gl_render_pass.s_diag.resource = "backup_raw";
    if (!make_raw_copy(g_gl_render_pass.s_pb.raw, static_cast<uint32_t>(w),
                       static_cast<uint32_t>(h)))
        return "backup_raw";
    g_gl_render_pass.s_diag.resource = nullptr;
    // The copy starts at its own origin while the source is scaled: x 320 at scale 4 reads from
    // column 1280.
    blit(g_gl_context.process.s_hr_fbo, g_gl_render_pass.s_pb.hr.fbo, x * s, y * s, 0, 0, w * s,
         h * s, GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    blit(g_gl_context.process.s_raw_fbo, g_gl_render_pass.s_pb.raw.fbo, x, y, 0, 0, w, h,
         GL_COLOR_BUFFER_BIT);
    int wide_w = 0, margin = 0;
    gl_wide_dims(&wide_w, &margin);
    g_gl_render_pass.s_pb.wide_src = wide_w >= 1 ? wide_fbo_for(x) : 0;
    if (g_gl_render_pass.s_pb.wide_src != 0) {
        g_gl_render_pass.s_diag.resource = "backup_wide";
        if (!make_hr_copy(g_gl_render_pass.s_pb.wide, static_cast<uint32_t>(wide_w * s), sh))
            return "backup_wide";
        g_gl_render_pass.s_diag.resource = nullptr;
        // The wide surface is saved over its full width from column 0, but only in the rectangle's
        // rows.
        blit(g_gl_render_pass.s_pb.wide_src, g_gl_render_pass.s_pb.wide.fbo, 0, y * s, 0, 0,
             wide_w * s, h * s, GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    if (!g_gl_render_pass.s_pb.cpu.reserve(static_cast<size_t>(w) * h)) return "backup_cpu";
    // The rows are packed w words apart here and kVramW apart in VRAM. The caller has checked the
    // rectangle against VRAM, so no row wraps.
    for (int row = 0; row < h; ++row)
        std::memcpy(g_gl_render_pass.s_pb.cpu.data.get() + static_cast<size_t>(row) * w,
                    g_gl_backend.s_vram + static_cast<size_t>(y + row) * glr::kVramW + x,
                    sizeof(uint16_t) * w);
    g_gl_render_pass.s_pb.books = gl_books_now();
    g_gl_render_pass.s_pb.x = x;
    g_gl_render_pass.s_pb.y = y;
    g_gl_render_pass.s_pb.w = w;
    g_gl_render_pass.s_pb.h = h;
    g_gl_render_pass.s_pb.scale = s;
    return nullptr;
}

// Opens a transaction and returns 1, or returns 0 with the reason in s_diag. The order matters:
// tests, then flushes, then the capture region and its generation, then the backup, and the active
// flag at the very end.
int transaction_begin(int x, int y, int w, int h, int open_generation, int span, int reuse,
                      int kind) {
    g_gl_render_pass.s_diag = GlPassBeginDiag{};
    const int s = g_gl_context.s_hr_scale;
    const int status = kind == kGlPass        ? pass_code()
                       : kind == kGlLocalView ? local_code()
                                              : pass_eye_code(kind);
    GlInterpView v{};
    gl_interp_view(&v);
    g_gl_render_pass.s_diag.status = static_cast<uint32_t>(status);
    g_gl_render_pass.s_diag.active = g_gl_render_pass.s_pass_active;
    g_gl_render_pass.s_diag.open_gen = open_generation;
    g_gl_render_pass.s_diag.hr_scale = s;
    g_gl_render_pass.s_diag.out_scale = g_gl_context.s_out_scale;
    g_gl_render_pass.s_diag.source_path = v.path;
    g_gl_render_pass.s_diag.capture_w = v.w;
    g_gl_render_pass.s_diag.capture_h = v.h;
    if (open_generation && kind == kGlPass) pass_gen_choose_write(&g_gl_render_pass.s_diag);
    if (status != kRpReady) return refuse("gl_status");
    if (g_gl_render_pass.s_pass_active) return refuse("gl_active");
    // A rectangle may end exactly at the edge of VRAM but may not wrap, since the backup copies
    // plain rows.
    if (w < 1 || h < 1 || x < 0 || y < 0 || x + w > glr::kVramW || y + h > glr::kVramH)
        return refuse("rect_range");
    g_gl_render_pass.s_pass_allocs_begin = g_gl_render_pass.s_pass_allocs;
    // Drawing and uploads still pending belong to the state before the pass, so they have to reach
    // the images before the backup is taken.
    flush_batches(kSitePassBegin);
    flush_cpu_upload();

    int wide_w = 0, margin = 0;
    gl_wide_dims(&wide_w, &margin);
    PassCaptureRegion region{x, y, w, h, 0, 0, 0};
    region.wide = v.path == 1 && wide_w > 0 && wide_fbo_for(x) != 0 ? 1 : 0;
    int crop[4] = {};
    gl_present_crop(crop);
    if (kind == kGlPass && !region.wide && crop[2] >= 1 && crop[3] >= 1) {
        // The crop is relative to the rectangle and has to lie inside it. A crop of 8,0 304x240 in
        // a rectangle at x 320 gives a region at x 328, 304 wide.
        if (crop[0] < 0 || crop[1] < 0 || crop[0] + crop[2] > w || crop[1] + crop[3] > h)
            return refuse("present_crop");
        region = {x + crop[0], y + crop[1], crop[2], crop[3], 0, 0, 0};
    }
    // At scale 4 a region 304 wide asks for 1216 texels; a wide capture takes the surface's width
    // instead of the region's.
    region.tex_w = s * (region.wide ? wide_w : region.w);
    region.tex_h = s * region.h;
    g_gl_render_pass.s_diag.wide = region.wide;
    g_gl_render_pass.s_diag.requested_w = region.tex_w;
    g_gl_render_pass.s_diag.requested_h = region.tex_h;

    const int rect[4] = {x, y, w, h};
    if (kind == kGlPass && open_generation) {
        if (const char* reason = pass_gen_open(region, rect, span, &g_gl_render_pass.s_diag))
            return refuse(reason);
    } else if (kind == kGlPass && !pass_gen_open_for(rect)) {
        return refuse("generation_state");
    }

    // Looked up anew because the surface may have been replaced since the backup; a different name
    // rules out reuse.
    const GLuint wide_now = wide_w > 0 ? wide_fbo_for(x) : 0;
    if (reuse && g_gl_render_pass.s_pb_valid && g_gl_render_pass.s_pb.x == x &&
        g_gl_render_pass.s_pb.y == y && g_gl_render_pass.s_pb.w == w &&
        g_gl_render_pass.s_pb.h == h && g_gl_render_pass.s_pb.scale == s &&
        g_gl_render_pass.s_pb.wide_src == wide_now) {
        // The previous rollback left the images equal to this backup, so the copies can be
        // skipped.
        ++g_gl_render_pass.stats.s_pb_reused;
    } else if (const char* reason = take_backup(x, y, w, h, s)) {
        return refuse(reason);
    }
    g_gl_render_pass.s_pass_x = x;
    g_gl_render_pass.s_pass_y = y;
    g_gl_render_pass.s_pass_w = w;
    g_gl_render_pass.s_pass_h = h;
    if (kind == kGlStereoEye || kind == kGlLocalPairEye) pass_eye_rect(x, y, w, h);
    if (render_pass_answers().verification_enabled()) {
        if (!verify_read(g_gl_render_pass.s_pv_hr, g_gl_render_pass.s_pv_raw)) {
            // Empties the buffers, so that the check after the rollback fails instead of comparing
            // with an older pass.
            g_gl_render_pass.s_pv_hr.clear();
            g_gl_render_pass.s_pv_raw.clear();
        }
        g_gl_render_pass.s_pv_cpu_hash = cpu_vram_hash();
    }
    // The journal has to be empty before the flag is raised: from then on pass_refuse_write guards
    // writes and adds entries.
    g_gl_render_pass.s_journal.count = 0;
    g_gl_render_pass.s_pass_active = 1;
    g_gl_render_pass.s_pass_local = kind == kGlLocalView ? 1 : 0;
    return 1;
}

// With commit 0 everything goes back. With commit nonzero the colour of the high-resolution image
// and of the wide surface stays inside the rectangle, while stencil, raw image, CPU VRAM, records
// and the journaled writes are still undone.
void transaction_restore_ex(int commit) {
    if (!g_gl_render_pass.s_pass_active) return;
    // The scale of the backup is used, as the copies were made at that size.
    const int s = g_gl_render_pass.s_pb.scale;
    // Newest first, because entries may overlap. If entry 0 saved A and entry 1 saved the B
    // written over it, undoing 1 and then 0 ends with A; the other order would leave B.
    for (int i = g_gl_render_pass.s_journal.count - 1; i >= 0; --i) {
        const PassJournalImage& j = g_gl_render_pass.s_pj[i];
        blit(j.hr.fbo, g_gl_context.process.s_hr_fbo, 0, 0, g_gl_render_pass.s_journal.x[i] * s,
             g_gl_render_pass.s_journal.y[i] * s, g_gl_render_pass.s_journal.w[i] * s,
             g_gl_render_pass.s_journal.h[i] * s, GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        blit(j.raw.fbo, g_gl_context.process.s_raw_fbo, 0, 0, g_gl_render_pass.s_journal.x[i],
             g_gl_render_pass.s_journal.y[i], g_gl_render_pass.s_journal.w[i],
             g_gl_render_pass.s_journal.h[i], GL_COLOR_BUFFER_BIT);
    }
    // Undoes the CPU side of the same entries whose GL images were just copied back.
    render_pass_journal_rollback(&g_gl_render_pass.s_journal, g_gl_backend.s_vram, glr::kVramW);
    const GLbitfield mask =
        commit ? GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    blit(g_gl_render_pass.s_pb.hr.fbo, g_gl_context.process.s_hr_fbo, 0, 0,
         g_gl_render_pass.s_pb.x * s, g_gl_render_pass.s_pb.y * s, g_gl_render_pass.s_pb.w * s,
         g_gl_render_pass.s_pb.h * s, mask);
    blit(g_gl_render_pass.s_pb.raw.fbo, g_gl_context.process.s_raw_fbo, 0, 0,
         g_gl_render_pass.s_pb.x, g_gl_render_pass.s_pb.y, g_gl_render_pass.s_pb.w,
         g_gl_render_pass.s_pb.h, GL_COLOR_BUFFER_BIT);
    int wide_w = 0, margin = 0;
    gl_wide_dims(&wide_w, &margin);
    // If the surface is gone or has been replaced since the backup, its copy is left unused
    // instead of being written to another surface.
    if (g_gl_render_pass.s_pb.wide_src != 0 && wide_w > 0 &&
        wide_fbo_for(g_gl_render_pass.s_pb.x) == g_gl_render_pass.s_pb.wide_src)
        blit(g_gl_render_pass.s_pb.wide.fbo, g_gl_render_pass.s_pb.wide_src, 0, 0, 0,
             g_gl_render_pass.s_pb.y * s, wide_w * s, g_gl_render_pass.s_pb.h * s, mask);
    for (int row = 0; row < g_gl_render_pass.s_pb.h; ++row)
        std::memcpy(g_gl_backend.s_vram +
                        static_cast<size_t>(g_gl_render_pass.s_pb.y + row) * glr::kVramW +
                        g_gl_render_pass.s_pb.x,
                    g_gl_render_pass.s_pb.cpu.data.get() +
                        static_cast<size_t>(row) * g_gl_render_pass.s_pb.w,
                    sizeof(uint16_t) * g_gl_render_pass.s_pb.w);
    // Comes after the copies, so that the records again describe the state before the pass,
    // whatever the flushes during the copies marked.
    gl_books_restore(g_gl_render_pass.s_pb.books);
    g_gl_render_pass.s_pass_active = 0;
    g_gl_render_pass.s_pass_local = 0;
    // After a rollback the renderer equals the backup again; after a commit the kept colour
    // differs from it.
    g_gl_render_pass.s_pb_valid = commit ? 0 : 1;
    if (commit) {
        // Has to follow gl_books_restore, which would otherwise wipe out this mark. The corners
        // are inclusive, hence the -1: x 0 and width 320 give 0 to 319.
        present_dirty_rect(g_gl_render_pass.s_pass_x, g_gl_render_pass.s_pass_y,
                           g_gl_render_pass.s_pass_x + g_gl_render_pass.s_pass_w - 1,
                           g_gl_render_pass.s_pass_y + g_gl_render_pass.s_pass_h - 1, 1);
        // A commit changes the image on purpose, so there is nothing to compare.
        g_gl_render_pass.s_pv_ok = 1;
    } else if (render_pass_answers().verification_enabled()) {
        g_gl_render_pass.s_pv_ok = verify_after_rollback();
    }
}

// The transaction takes the difference of two readings, so the low 32 bits serve.
void scene_prims(int32_t* prims, int32_t* textured) {
    uint64_t all = 0, tex = 0;
    gl_renderer_scene_prim_counts(&all, &tex);
    *prims = static_cast<int32_t>(all);
    *textured = static_cast<int32_t>(tex);
}

uint64_t uploaded_pixels() {
    uint64_t diag[kGlUploadDiagWords] = {};
    gl_renderer_runtime_diag(diag);
    return diag[kGlUploadPixels];
}

// The table needs a function pointer, which the macro cannot provide.
uint64_t clock_frequency() {
    return PLATFORM_CLOCK_FREQUENCY;
}

// Filled by position, so the order must follow the members of RenderPassGlTable. Swapping two
// entries of the same signature would still compile and call the wrong function.
const RenderPassGlTable kTable = {
    gl_renderer_pass_unavailable,
    gl_renderer_stereo_unavailable,
    gl_renderer_local_view_unavailable,
    gl_renderer_local_pair_unavailable,
    gl_renderer_pass_begin,
    gl_renderer_stereo_begin,
    gl_renderer_local_view_begin,
    gl_renderer_local_pair_begin,
    gl_renderer_pass_end,
    gl_renderer_local_view_end,
    gl_renderer_stereo_end,
    gl_renderer_pass_leaks,
    gl_renderer_pass_verify_vram,
    gl_renderer_pass_begin_diag,
    gl_renderer_pass_note_cost,
    gl_renderer_pass_service_presents,
    gl_renderer_pass_plan,
    gl_renderer_pass_set_flip_shown,
    gl_renderer_stereo_set_presentation,
    gl_renderer_local_pair_set_presentation,
    gl_renderer_stereo_reset,
    platform_clock_ticks,
    clock_frequency,
    scene_prims,
    uploaded_pixels,
    gl_renderer_stereo_stage_reset,
    gl_renderer_stereo_publish,
    gl_renderer_stereo_stage_readback_pair,
    gl_renderer_perf_latest_gpu,
};

} // namespace

// Copies the records a pass may change. A field added here also has to go into gl_books_restore,
// or a rollback would keep the value the pass left.
GlBookkeeping gl_books_now() {
    GlBookkeeping b;
    b.cpu_dirty = g_gl_vram.s_cpu_dirty;
    b.pack_dirty = g_gl_vram.s_pack_dirty;
    std::copy(std::begin(g_gl_vram.s_up_rects), std::end(g_gl_vram.s_up_rects), b.up_rects);
    b.up_nrects = g_gl_vram.s_up_nrects;
    b.gpu_dirty = g_gl_vram.s_gpu_dirty;
    std::copy(std::begin(g_gl_present_vram.s_present_dirty),
              std::end(g_gl_present_vram.s_present_dirty), b.present_dirty);
    b.force_present_remaining = g_gl_present.s_force_present_remaining;
    b.last_present_path = g_gl_present.s_last_present_path;
    b.last_dx = g_gl_present.s_last_dx;
    b.last_dy = g_gl_present.s_last_dy;
    b.last_dw = g_gl_present.s_last_dw;
    b.last_dh = g_gl_present.s_last_dh;
    return b;
}

void gl_books_restore(const GlBookkeeping& b) {
    g_gl_vram.s_cpu_dirty = b.cpu_dirty;
    g_gl_vram.s_pack_dirty = b.pack_dirty;
    std::copy(std::begin(b.up_rects), std::end(b.up_rects), g_gl_vram.s_up_rects);
    g_gl_vram.s_up_nrects = b.up_nrects;
    g_gl_vram.s_gpu_dirty = b.gpu_dirty;
    std::copy(std::begin(b.present_dirty), std::end(b.present_dirty),
              g_gl_present_vram.s_present_dirty);
    g_gl_present.s_force_present_remaining = b.force_present_remaining;
    g_gl_present.s_last_present_path = b.last_present_path;
    g_gl_present.s_last_dx = b.last_dx;
    g_gl_present.s_last_dy = b.last_dy;
    g_gl_present.s_last_dw = b.last_dw;
    g_gl_present.s_last_dh = b.last_dh;
}

void pass_count_alloc() {
    ++g_gl_render_pass.s_pass_allocs;
}

int pass_allocs_during_transaction() {
    // Compares for inequality rather than order, so a wrap of the 32-bit counter does no harm.
    return g_gl_render_pass.s_pass_allocs != g_gl_render_pass.s_pass_allocs_begin ? 1 : 0;
}

uint32_t pass_drain_gl_errors() {
    // Returns the oldest pending error and discards the rest, so that the next glGetError reports
    // only later calls.
    const GLenum first = g_gl_api.p_glGetError();
    if (first != GL_NO_ERROR)
        while (g_gl_api.p_glGetError() != GL_NO_ERROR) {
        }
    return first;
}

int pass_transaction_open() {
    return g_gl_render_pass.s_pass_active;
}

namespace {

// The guard of one piece of a write that does not wrap: 1 when it must be refused.
int refuse_piece(int x, int y, int w, int h) {
    int32_t jx = x, jy = y, jw = w, jh = h;
    // The policy may change the rectangle through its pointers. From here on jx to jh, not the
    // original piece, say what has to be saved.
    const int verdict = render_pass_vram_policy(
        &g_gl_render_pass.s_journal, g_gl_render_pass.s_pass_x, g_gl_render_pass.s_pass_y,
        g_gl_render_pass.s_pass_w, g_gl_render_pass.s_pass_h, glr::kVramW, glr::kVramH, 1, &jx, &jy,
        &jw, &jh);
    if (verdict == kVramAllowed) return 0;
    if (verdict == kVramRefused) return 1;
    const int s = g_gl_context.s_hr_scale;
    // Saves the CPU words while they are still untouched. A negative index means that no entry was
    // made, and a write that cannot be undone is refused.
    const int i = render_pass_journal_add(&g_gl_render_pass.s_journal, g_gl_backend.s_vram,
                                          glr::kVramW, jx, jy, jw, jh);
    if (i < 0) return 1;
    if (!make_hr_copy(g_gl_render_pass.s_pj[i].hr, static_cast<uint32_t>(jw * s),
                      static_cast<uint32_t>(jh * s)) ||
        !make_raw_copy(g_gl_render_pass.s_pj[i].raw, static_cast<uint32_t>(jw),
                       static_cast<uint32_t>(jh))) {
        // Without its GL images the entry could not be rolled back: drop it and refuse.
        g_gl_render_pass.s_journal.count = i;
        return 1;
    }
    // Pending drawing predates the write: it belongs in the saved images.
    flush_batches(kSitePassJournal);
    // The images are copied now because returning 0 lets the caller write immediately afterwards.
    blit(g_gl_context.process.s_hr_fbo, g_gl_render_pass.s_pj[i].hr.fbo, jx * s, jy * s, 0, 0,
         jw * s, jh * s, GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    blit(g_gl_context.process.s_raw_fbo, g_gl_render_pass.s_pj[i].raw.fbo, jx, jy, 0, 0, jw, jh,
         GL_COLOR_BUFFER_BIT);
    ++g_gl_render_pass.stats.s_pj_total;
    return 0;
}

} // namespace

// Called before a write to VRAM: 0 lets it go ahead, 1 tells the caller to drop it. Outside a
// transaction, or for an empty rectangle, nothing is guarded.
int pass_refuse_write(const char* tag, int x, int y, int w, int h) {
    if (!g_gl_render_pass.s_pass_active || w <= 0 || h <= 0) return 0;
    // The GPU's writes wrap at the edges of VRAM: each wrapped piece is guarded on its own.
    int cols[2][2], rows[2][2];
    // Each piece is a start and a length. In a VRAM 1024 wide, a write at x 1000 of width 48
    // becomes (1000, 24) and (0, 24).
    const int nc = wrap_pieces(x, w, glr::kVramW, cols);
    const int nr = wrap_pieces(y, h, glr::kVramH, rows);
    int refused = 0;
    // One refused piece refuses the whole write, and the loop stops there. Pieces journaled before
    // it keep their entries until the transaction ends.
    for (int r = 0; r < nr && !refused; ++r)
        for (int c = 0; c < nc && !refused; ++c)
            refused = refuse_piece(cols[c][0], rows[r][0], cols[c][1], rows[r][1]);
    if (!refused) return 0;
    ++g_gl_render_pass.s_pass_leaks;
    // The log stops after eight lines, but the leak count above goes on.
    if (g_gl_render_pass.s_refusal_lines < kRefusalLogLines) {
        ++g_gl_render_pass.s_refusal_lines;
        std::fprintf(stderr, "fenwarp: render pass refused %s %d,%d %dx%d outside %d,%d %dx%d\n",
                     tag, x, y, w, h, g_gl_render_pass.s_pass_x, g_gl_render_pass.s_pass_y,
                     g_gl_render_pass.s_pass_w, g_gl_render_pass.s_pass_h);
        std::fflush(stderr);
    }
    return 1;
}

void gl_pass_context_ready() {
    render_pass_gl_register(&kTable);
}

int gl_pass_active() {
    return g_gl_render_pass.s_pass_active;
}

// Makes the next begin copy the images afresh and drops the generation state with it.
void gl_pass_forget_backup() {
    g_gl_render_pass.s_pb_valid = 0;
    pass_gen_reset();
}

void gl_pass_forget_gl() {
    // The table is withdrawn first, so the transaction side has no entry into this code while its
    // targets go away. An open pass is abandoned here, not rolled back.
    render_pass_gl_register(nullptr);
    g_gl_render_pass.s_pass_active = g_gl_render_pass.s_pass_local = 0;
    g_gl_render_pass.s_pb_valid = 0;
    delete_target(g_gl_render_pass.s_pb.hr);
    delete_target(g_gl_render_pass.s_pb.raw);
    delete_target(g_gl_render_pass.s_pb.wide);
    g_gl_render_pass.s_pb.wide_src = 0;
    for (PassJournalImage& j : g_gl_render_pass.s_pj) {
        delete_target(j.hr);
        delete_target(j.raw);
    }
    g_gl_render_pass.s_journal.count = 0;
    pass_gen_forget_gl();
    gl_stereo_forget_gl();
    gl_openxr_forget();
}

int pass_refusal_forced() {
    return refusal_forced();
}

// Opens no generation (the two zeros); kind selects the availability test and whether the eye
// rectangle is recorded.
int pass_eye_begin(int x, int y, int w, int h, int reuse, int kind) {
    return transaction_begin(x, y, w, h, 0, 0, reuse, kind);
}

void pass_eye_rollback() {
    transaction_restore_ex(0);
}

int pass_make_color_fbo(uint32_t* tex, uint32_t* fbo, uint32_t* w, uint32_t* h, uint32_t new_w,
                        uint32_t new_h) {
    // Wraps the caller's loose names in a target. They are written back even after a failure,
    // because the old objects are already deleted and the size of zero forces a new build next
    // time. The renderbuffer needs no way back, as none is requested.
    PassTarget t;
    t.tex = *tex;
    t.fbo = *fbo;
    t.w = *w;
    t.h = *h;
    const int made = make_color_fbo(t, false, new_w, new_h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
    *tex = t.tex;
    *fbo = t.fbo;
    *w = t.w;
    *h = t.h;
    return made;
}

int gl_renderer_pass_unavailable() {
    gl_rth_acquire("pass_unavailable");
    return pass_code();
}

int gl_renderer_pass_ready() {
    gl_rth_acquire("pass_ready");
    return pass_code() == kRpReady ? 1 : 0;
}

int gl_renderer_local_view_unavailable() {
    return local_code();
}

int gl_renderer_pass_force_refuse(int flag) {
    gl_rth_acquire("pass_force_refuse");
    // Once called, the switch holds 0 or 1 and never returns to -1, so the environment no longer
    // decides.
    g_gl_render_pass.s_pass_force_refuse = flag != 0 ? 1 : 0;
    return g_gl_render_pass.s_pass_force_refuse;
}

int gl_renderer_pass_begin(int x, int y, int w, int h, int open_generation, int span,
                           int reuse_backup) {
    gl_rth_acquire("pass_begin");
    return transaction_begin(x, y, w, h, open_generation, span, reuse_backup, kGlPass);
}

int gl_renderer_local_view_begin(int x, int y, int w, int h) {
    gl_rth_acquire("local_view_begin");
    // No generation and no reuse: a local view takes a fresh backup each time.
    return transaction_begin(x, y, w, h, 0, 0, 0, kGlLocalView);
}

void gl_renderer_pass_end(uint32_t alpha, int keep) {
    gl_rth_acquire("pass_end");
    if (!g_gl_render_pass.s_pass_active) return;
    // The pass's own drawing has to be in the images before they are captured, and no queued batch
    // may survive the restore and be drawn over it.
    flush_batches(kSitePassEnd);
    flush_cpu_upload();
    // Must precede the restore, which wipes the drawn image. An alpha of 0 or a keep of 0 ends the
    // pass without adding one.
    if (keep && alpha != 0) pass_gen_add_image(alpha);
    transaction_restore_ex(0);
}

int gl_renderer_local_view_end(int commit) {
    gl_rth_acquire("local_view_end");
    // An open transaction of another kind is left untouched and 0 is returned, so a local view
    // cannot end someone else's pass.
    if (!g_gl_render_pass.s_pass_active || !g_gl_render_pass.s_pass_local) return 0;
    flush_batches(kSitePassEnd);
    flush_cpu_upload();
    transaction_restore_ex(commit);
    if (commit) ++g_gl_render_pass.stats.s_local_commits;
    return 1;
}

void gl_renderer_pass_begin_diag(GlPassBeginDiag* out) {
    gl_rth_acquire("pass_begin_diag");
    if (out != nullptr) *out = g_gl_render_pass.s_diag;
}

uint32_t gl_renderer_pass_leaks() {
    gl_rth_acquire("pass_leaks");
    return g_gl_render_pass.s_pass_leaks;
}

int gl_renderer_pass_verify_vram() {
    gl_rth_acquire("pass_verify_vram");
    // The answer for the last rollback that was checked; with verification off it keeps its
    // earlier value, which is 1 from the start.
    return g_gl_render_pass.s_pv_ok;
}

uint64_t gl_renderer_pass_journaled() {
    gl_rth_acquire("pass_journaled");
    return g_gl_render_pass.stats.s_pj_total;
}

uint64_t gl_renderer_pass_backups_reused() {
    gl_rth_acquire("pass_backups_reused");
    return g_gl_render_pass.stats.s_pb_reused;
}

uint64_t gl_renderer_pass_local_commits() {
    gl_rth_acquire("pass_local_commits");
    return g_gl_render_pass.stats.s_local_commits;
}

// Takes native coordinates and reads one pixel of the scaled block: at scale 4, x 10 and y 5 read
// column 40, row 20. Pending drawing and uploads are flushed first, so the value includes them.
// Out of range returns 0 and leaves rgb unwritten.
int gl_renderer_pass_hr_peek(int x, int y, uint8_t rgb[3]) {
    gl_rth_acquire("pass_hr_peek");
    if (g_gl_context.s_ctx == nullptr || !g_gl_context.s_raster_ok || x < 0 || y < 0 ||
        x >= glr::kVramW || y >= glr::kVramH)
        return 0;
    flush_batches(kSitePeek);
    flush_cpu_upload();
    uint8_t px[kRgbaBytes] = {};
    g_gl_api.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gl_context.process.s_hr_fbo);
    g_gl_api.p_glReadPixels(x * g_gl_context.s_hr_scale, y * g_gl_context.s_hr_scale, 1, 1, GL_RGBA,
                            GL_UNSIGNED_BYTE, px);
    g_gl_api.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    std::memcpy(rgb, px, 3);
    return 1;
}

// Native coordinates apply directly, as this image is not scaled. It flushes no batches itself and
// returns the word as the raw image holds it.
int gl_renderer_pass_raw_peek(int x, int y, uint16_t* word) {
    gl_rth_acquire("pass_raw_peek");
    if (g_gl_context.s_ctx == nullptr || !g_gl_context.s_raster_ok || x < 0 || y < 0 ||
        x >= glr::kVramW || y >= glr::kVramH)
        return 0;
    g_gl_api.p_glPixelStorei(GL_PACK_ALIGNMENT, kRawBytes);
    g_gl_api.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gl_context.process.s_raw_fbo);
    g_gl_api.p_glReadPixels(x, y, 1, 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT, word);
    g_gl_api.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    g_gl_api.p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return 1;
}
