// Video settings and dynamic resolution: video_info, video_set, display_timing, dynres,
// dynres_force and dynres_check. They read and change the host's video settings and the
// renderer's scale, so they live with the other host commands.
#include "debug/debug_commands.h"
#include "debug/debug_reply_pieces.h"
#include "debug/debug_requests.h"

#include "gl/gl_renderer.h"
#include "host/host_cadence.h"
#include "host/host_dynres.h"
#include "host_base/host_video.h"
#include "psx/gpu/gpu.h"
#include "psx/gpu/gr_backend.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

namespace {

// Marks an argument as not given. It lies outside both accepted ranges, so it can't hide a usable
// value; -1 would not do, since it is a valid resolution code.
constexpr int kAbsent = -1000000;
constexpr int kLinesMax = 8640;
// Resolution codes share one integer with line counts: -2, -1 and 1 have special meanings, and
// values from 2 up to kLinesMax are lines. 0 is neither.
constexpr int kCodeAutomatic = -2, kCodeDisplay = -1, kCodeNative = 1, kCodeLinesMin = 2;
// In thousandths, so the range is 1.0 to 4.0.
constexpr int kSupersampleMin = 1000, kSupersampleMax = 4000;
constexpr int kTimingBytes = 4096;
constexpr int kDynresBytes = 2048;
constexpr unsigned kSeqBytes = 256;
// Tested before a step is run, not after, so the finished text can exceed it by part of one entry.
constexpr size_t kStepsTextMax = 3936;
constexpr int kBackendOpenGl = 1, kBackendVulkan = 2;

// Every number other than the two named ones is reported as "software".
const char* backend_name() {
    const int b = gr_backend();
    return b == kBackendOpenGl ? "opengl" : b == kBackendVulkan ? "vulkan" : "software";
}

// Accepts -2, -1 and 1 to 8640; 0, -3 and 8641 are refused.
bool resolution_valid(int ir) {
    return ir == kCodeAutomatic || ir == kCodeDisplay || ir == kCodeNative ||
           (ir >= kCodeLinesMin && ir <= kLinesMax);
}

// A decimal number at the start of the text, saturating at the 32-bit limits; 0 when none.
int read_decimal(const char* p) {
    // Only spaces are skipped. A tab or a letter here ends the parse with 0.
    while (*p == ' ')
        ++p;
    const bool negative = *p == '-';
    if (negative || *p == '+') ++p;
    int64_t v = 0;
    // The running value is capped at 2147483648, one above INT_MAX, so the 64-bit product can't
    // overflow however many digits follow, and the negative limit stays reachable.
    for (; *p >= '0' && *p <= '9'; ++p)
        v = std::min<int64_t>(v * 10 + (*p - '0'), int64_t{INT_MAX} + 1);
    // "9999999999" gives 2147483647 and "-9999999999" gives -2147483648. Parsing stops at the
    // first non-digit, so "-12x" gives -12.
    v = negative ? -v : std::min<int64_t>(v, INT_MAX);
    return static_cast<int>(v);
}

// dynres_check takes both its reference hash and every later one here, with the sync always first,
// so that they are comparable.
uint64_t synced_hash() {
    gl_renderer_sync_cpu();
    return gl_renderer_vram_hash();
}

} // namespace

void debug_cmd_video_info(int id, const char* line) {
    (void)line;
    int requested = 0, reference = 0, requested_scale = 0, hidpi = 0, win_w = 0, win_h = 0,
        draw_w = 0, draw_h = 0;
    psx_video_resolution_info(&requested, &reference, &requested_scale, &hidpi, &win_w, &win_h,
                              &draw_w, &draw_h);
    // Zeroed first, so members the call leaves alone go out as 0. Its return value is only
    // reported, as "gl"; it does not suppress the members.
    GlScaleInfo s{};
    const int gl = gl_renderer_scale_info(&s);
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    int dynamic = 0, level = 0, floor = 0, alloc = 0;
    psx_dynres_summary(&dynamic, &level, &floor, &alloc);
    const int scale = gr_scale();
    // A scale of 4 with 240 visible lines gives 960. A scale below 1 counts as 1 here, which also
    // keeps a negative from becoming a huge unsigned number, while effective_scale shows the scale
    // as it is.
    const unsigned lines =
        static_cast<unsigned>(std::max(scale, 1)) * static_cast<unsigned>(d.visible_height);
    // Collects the members without outer braces. Each block but the last ends with a comma, so a
    // block added at the end needs one before it.
    std::string out;
    text_appendf(out,
                 "\"dynamic\":%d,\"level\":%d,\"floor\":%d,\"alloc_scale\":%d,\"backend\":\"%s\","
                 "\"preset\":%d,\"reference_lines\":%d,\"requested_scale\":%d,"
                 "\"effective_scale\":%d,\"texture_filter\":%d,\"internal_lines\":%u,\"gl\":%d,",
                 dynamic, level, floor, alloc, backend_name(), requested, reference,
                 requested_scale, scale, gr_texture_filter(), lines, gl);
    text_appendf(out,
                 "\"gl_max_dim\":%d,\"gl_max_scale\":%d,\"gl_swap_interval\":%d,"
                 "\"gl_clamp_reason\":%d,\"gl_alloc_retries\":%d,\"gl_budget_mib\":%d,"
                 "\"fbo_w\":%d,\"fbo_h\":%d,",
                 s.gl_max_dim, s.gl_max_scale, gl_renderer_get_swap_interval(), s.gl_clamp_reason,
                 s.gl_alloc_retries, s.gl_budget_mib, s.fbo_w, s.fbo_h);
    text_appendf(out,
                 "\"hidpi_window\":%d,\"window_w\":%d,\"window_h\":%d,\"drawable_w\":%d,"
                 "\"drawable_h\":%d,\"display_x\":%u,\"display_y\":%u,\"display_w\":%u,"
                 "\"display_h\":%u,",
                 hidpi, win_w, win_h, draw_w, draw_h, static_cast<unsigned>(d.x),
                 static_cast<unsigned>(d.y), static_cast<unsigned>(d.width),
                 static_cast<unsigned>(d.visible_height));
    text_appendf(out,
                 "\"hr_scale\":%d,\"windowed\":%d,\"hires_window_x\":%d,\"hires_window_w\":%d,"
                 "\"hires_fbo_w\":%d,\"hires_fbo_h\":%d,\"hires_window_grows\":%d,"
                 "\"hires_window_tiles\":%d,\"hires_window_mib\":%d",
                 s.hr_scale, s.windowed, s.hires_window_x, s.hires_window_w, s.hires_fbo_w,
                 s.hires_fbo_h, s.hires_window_grows, s.hires_window_tiles, s.hires_window_mib);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, out.c_str());
}

void debug_cmd_video_set(int id, const char* line) {
    const int ir = json_get_int(line, "internal_resolution", kAbsent);
    const int ss = json_get_int(line, "supersample", kAbsent);
    // Either argument may be left out, but not both.
    if (ir == kAbsent && ss == kAbsent)
        return send_error(id, "video_set needs internal_resolution and/or supersample");
    // Both values are checked before any setting is touched, so a good resolution sent with a bad
    // supersample changes nothing.
    if (ir != kAbsent && !resolution_valid(ir))
        return send_error(id, "invalid internal_resolution (1 native, -1 match display, -2 auto, "
                              "2..8640 lines)");
    if (ss != kAbsent && (ss < kSupersampleMin || ss > kSupersampleMax))
        return send_error(id, "invalid supersample (1000..4000 thousandths)");
    PsxHostVideoSettings settings{};
    // The whole settings structure is applied, so it starts from the current values, and only the
    // given arguments replace theirs.
    psx_video_current(&settings);
    if (ir != kAbsent) settings.internal_resolution = ir;
    if (ss != kAbsent) settings.supersample = ss;
    const uint32_t restart = psx_video_apply_live(&settings);
    int applied_ir = 0, applied_ss = 0, live = 0, pending = 0;
    // Asked after applying, so the reply can set the values in force beside the requested ones;
    // they may differ while a restart is pending.
    psx_video_resolution_applied(&applied_ir, &applied_ss, &live, &pending);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"restart\":%u,\"internal_resolution\":%d,"
                          "\"supersample\":%d,\"applied_internal_resolution\":%d,"
                          "\"applied_supersample\":%d,\"live_capable\":%d,"
                          "\"restart_pending\":%d}\n",
                          id, restart, settings.internal_resolution, settings.supersample,
                          applied_ir, applied_ss, live, pending);
}

void debug_cmd_display_timing(int id, const char* line) {
    (void)line;
    // The lambda only adapts the size to the int the producer takes; the buffer is small enough
    // for the cast to keep its value.
    debug_send_embedded(id, "", kTimingBytes, [](char* buf, size_t size) {
        return psx_display_timing_json(buf, static_cast<int>(size));
    });
}

void debug_cmd_dynres(int id, const char* line) {
    (void)line;
    debug_send_embedded(id, "", kDynresBytes, [](char* buf, size_t size) {
        return psx_dynres_status_json(buf, static_cast<int>(size));
    });
}

void debug_cmd_dynres_force(int id, const char* line) {
    int scale = 0;
    // The scale must be present, because 0 is a command of its own: it releases the forced scale.
    // A negative one gets the same error as a missing one.
    if (!json_int_present(line, "scale", &scale) || scale < 0)
        return send_error(id, "need scale (0 releases)");
    // A negative result is the refusal; otherwise it is the level that the reply reports. "forced"
    // is derived from the request: 0 for a release, 1 for any other scale.
    const int level = psx_dynres_force(scale);
    if (level < 0) return send_error(id, "dynamic resolution is not on");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"level\":%d,\"forced\":%d}", id, level,
                          scale != 0 ? 1 : 0);
}

// Steps the renderer through a comma-separated list of scales and checks after each that the video
// memory hash still equals the one taken before the first step. It ends by stepping back to the
// starting level. "2,4" makes two listed steps and the return, so at most 3 mismatches.
void debug_cmd_dynres_check(int id, const char* line) {
    char seq[kSeqBytes] = {};
    if (json_get_str(line, "seq", seq, sizeof seq) == nullptr) return send_error(id, "need seq");
    GlDynresStats stats{};
    gl_renderer_dynres_stats(&stats);
    // With an allocated scale of 1 or less there is no larger scale to step to.
    if (stats.alloc_scale <= 1) return send_error(id, "runtime scale steps are not available");
    // Saved now because the loop overwrites the statistics, and the final step needs the original
    // level.
    const int start = stats.level;
    const uint64_t hash0 = synced_hash();
    int mismatches = 0;
    std::string steps;
    // When the text limit is reached, the remaining items are not run either, so "steps" shows
    // every step tried except the return.
    for (const char* p = seq; *p != '\0' && steps.size() < kStepsTextMax;) {
        // An item without digits counts as 0 and is still passed on: "2,,4" steps to 2, 0 and 4. A
        // comma at the very end adds no item.
        const int to = read_decimal(p);
        const int ok = gl_renderer_step_internal_scale_now(to);
        // Read again after the step, so that level, time and rectangle count belong to this entry.
        gl_renderer_dynres_stats(&stats);
        const int same = synced_hash() == hash0 ? 1 : 0;
        mismatches += 1 - same;
        text_appendf(steps,
                     "%s{\"to\":%d,\"ok\":%d,\"level\":%d,\"same\":%d,\"ms\":%.3f,"
                     "\"rects\":%d}",
                     steps.empty() ? "" : ",", to, ok, stats.level, same, stats.last_interval_ms,
                     stats.rects);
        // read_decimal does not move p, so the rest of the item, including anything after its
        // digits, is passed over here.
        while (*p != '\0' && *p != ',')
            ++p;
        if (*p == ',') ++p;
    }
    // The return to the starting level is checked by hash too. A difference raises the mismatch
    // count but gets no entry in "steps".
    gl_renderer_step_internal_scale_now(start);
    if (synced_hash() != hash0) ++mismatches;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"hash0\":\"%016llx\",\"mismatches\":%d,"
                          "\"restored\":%d,\"steps\":[%s]}",
                          id, static_cast<unsigned long long>(hash0), mismatches, start,
                          steps.c_str());
}
