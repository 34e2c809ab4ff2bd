/*
 * Answers the render transaction's OpenGL calls from one shared script, s_gl, instead of a
 * graphics context. Table entries read their answers there and can log themselves. A begin takes
 * the one-shot settings, either a refusal or a leak count, and the diagnostic and leak entries
 * report the outcome afterwards.
 */
#include "rpass_gl_double.h"

#include "platform/platform_clock.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {

constexpr size_t kRgbaBytes = 4;
constexpr int kLeftByte = 0x11, kRightByte = 0x22;

ScriptedGl s_gl;

// Refusal reasons stay valid for the statistics that point at them.
const char* intern(const std::string& text) {
    // Set nodes do not move on later inserts, so each returned pointer lasts until the program
    // exits, and equal texts share one pointer.
    static std::set<std::string> texts;
    return texts.insert(text).first->c_str();
}

void note(const char* format, ...) __attribute__((format(printf, 1, 2)));
void note(const char* format, ...) {
    if (!s_gl.log) return;
    char line[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    s_gl.calls.emplace_back(line);
}

// Clears the old diagnostic first, so a successful begin never shows an earlier reason. A refusal
// is used up by one begin and leaves next_leaks for the next begin that succeeds. Callers log
// their arguments beforehand, so a refused begin logs two lines.
int begin(const char* what) {
    s_gl.diag = GlPassBeginDiag{};
    if (s_gl.refuse) {
        s_gl.diag.reason = s_gl.refuse_reason.empty() ? nullptr : intern(s_gl.refuse_reason);
        s_gl.diag.status = s_gl.refuse_status;
        s_gl.refuse = false;
        note("gl %s refused", what);
        return 0;
    }
    s_gl.pending_leaks = s_gl.next_leaks;
    s_gl.next_leaks = 0;
    return 1;
}

// The entries are positional and must follow the member order of RenderPassGlTable. Several share
// a signature, so swapping two of them could still compile.
const RenderPassGlTable kTable = {
    [] { return s_gl.avail[kGlPass]; },
    [] { return s_gl.avail[kGlStereoEye]; },
    [] { return s_gl.avail[kGlLocalView]; },
    [] { return s_gl.avail[kGlLocalPairEye]; },
    [](int x, int y, int w, int h, int gen, int span, int unchanged) {
        note("gl pass_begin %d,%d,%d,%d gen=%d span=%d unchanged=%d", x, y, w, h, gen, span,
             unchanged);
        return begin("pass_begin");
    },
    [](int x, int y, int w, int h, int unchanged) {
        note("gl stereo_begin %d,%d,%d,%d unchanged=%d", x, y, w, h, unchanged);
        return begin("stereo_begin");
    },
    [](int x, int y, int w, int h) {
        note("gl local_view_begin %d,%d,%d,%d", x, y, w, h);
        return begin("local_view_begin");
    },
    [](int x, int y, int w, int h, int unchanged) {
        note("gl local_pair_begin %d,%d,%d,%d unchanged=%d", x, y, w, h, unchanged);
        return begin("local_pair_begin");
    },
    [](uint32_t alpha, int keep) { note("gl pass_end %u %d", alpha, keep); },
    [](int commit) {
        note("gl local_view_end %d", commit);
        return 1;
    },
    [](int eye, int commit) {
        note("gl stereo_end %d %d", eye, commit);
        return 1;
    },
    // The leaks of a pass arrive while its guest code runs: after the count the begin took.
    [] {
        // With leaks at 5 and 2 pending, the first read returns 5 and the second 7. Clearing the
        // pending count keeps later reads at 7.
        const uint32_t now = s_gl.leaks;
        s_gl.leaks += s_gl.pending_leaks;
        s_gl.pending_leaks = 0;
        return now;
    },
    [] { return s_gl.verify; },
    [](GlPassBeginDiag* out) {
        if (out) *out = s_gl.diag;
    },
    [](uint64_t) { note("gl pass_note_cost"); },
    [] { note("gl pass_service_presents"); },
    [](uint32_t period, uint32_t offset, uint32_t* phases, uint32_t max, uint32_t* wanted) {
        note("gl pass_plan %u %u %u", period, offset, max);
        // The cap limits how many phases are written, not their spacing: plan_n 3 with max 2
        // writes 16384 and 32768, still quarters of 65536.
        const uint32_t n = s_gl.plan_n < max ? s_gl.plan_n : max;
        for (uint32_t k = 1; k <= n; ++k)
            phases[k - 1] = k * 65536 / (s_gl.plan_n + 1);
        *wanted = s_gl.plan_wanted;
        return n;
    },
    [](int flag) {
        note("gl pass_set_flip_shown %d", flag);
        return flag != 0 ? 1 : 0;
    },
    [](uint32_t mode) { return mode <= 1 ? 1 : 0; },
    [](int) { return 1; },
    [] { note("gl stereo_reset"); },
    [] { return platform_clock_ticks(); },
    [] { return PLATFORM_CLOCK_FREQUENCY; },
    [](int32_t* prims, int32_t* textured) {
        *prims = 0;
        *textured = 0;
    },
    []() -> uint64_t { return 0; },
    [] { note("gl stereo_stage_reset"); },
    [](uint64_t pair_id, uint64_t cycle, const int32_t[2][3]) {
        note("gl stereo_publish %llu %llu", static_cast<unsigned long long>(pair_id),
             static_cast<unsigned long long>(cycle));
        return s_gl.publish;
    },
    [](int w, int h, uint8_t* out) {
        const size_t half = static_cast<size_t>(w) * static_cast<size_t>(h) * kRgbaBytes;
        // The caller's buffer must hold both images back to back, 2 * w * h * 4 bytes. For 2x1
        // that is 8 left bytes, then 8 right bytes.
        std::memset(out, kLeftByte, half);
        std::memset(out + half, kRightByte, half);
        return 1;
    },
    [](double*, double*, int32_t*) { return 0; },
};

} // namespace

ScriptedGl& scripted_gl() {
    return s_gl;
}

void scripted_gl_install() {
    // Assigns in place, so references from scripted_gl stay valid, while logged calls and unused
    // one-shot settings are dropped.
    s_gl = ScriptedGl{};
    render_pass_gl_register(&kTable);
}
