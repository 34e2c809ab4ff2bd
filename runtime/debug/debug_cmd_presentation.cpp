// Presentation rings, renderer state and frame timing: frame_gen, hd_uploads, fmv_hd,
// gl_coh_ring, gl_present_ring, present_ring and frame_perf. All of them only read what the
// renderer, the host frame and content replacement keep.
#include "content/gpu_hd_textures.h"
#include "debug/debug_commands.h"
#include "debug/debug_reply_pieces.h"
#include "debug/debug_requests.h"
#include "gl/gl_frame_gen.h"
#include "gl/gl_renderer.h"
#include "platform/platform_clock.h"
#include "psx/trace/host_rings.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace {

// Reports rings, upload listings and frame timing as JSON. The three ring commands work alike:
// they clamp n, read the running total, step back to a starting sequence number and append records
// from older to newer until the total or a text limit is reached. Commands whose members come
// ready-made from the renderer check for a cut text before wrapping it. The timing command gathers
// averages for all, wide and 4:3 frames and derives a few ratios from them.
constexpr int kMembersSize = 4096;
constexpr int kFmvHdSize = 512;
constexpr size_t kHdUploadsSize = 16384;
constexpr int kCohDefault = 200;
constexpr int kCohMax = 8192;
constexpr size_t kCohPerEvent = 64;
constexpr int kPresDefault = 300;
constexpr int kPresMax = 4096;
constexpr size_t kGlPresPerEvent = 112;
constexpr size_t kGlPresSlack = 64;
constexpr size_t kHostPresPerEvent = 128;
constexpr size_t kHostPresSlack = 32;
// Selectors for gl_renderer_perf_aggregate: all samples, the 4:3 frames or the wide ones.
constexpr int kPerfAll = -1, kPerf43 = 0, kPerfWide = 1;
constexpr double kMsToUs = 1000.0;

unsigned long long ull(uint64_t v) {
    return static_cast<unsigned long long>(v);
}

const char* coh_kind_name(uint8_t kind) {
    // The kind is the index, so the order of the names is part of the meaning: 3 gives "copy_src".
    // The longest name fills its nine bytes with the terminator, so a longer one needs a wider
    // array. Kinds past the end give "?" and don't read outside the table.
    static constexpr char kNames[][9] = {"?",    "flush",  "fill",    "copy_src", "copy", "draw",
                                         "pack", "ensure", "present", "upload",   "peek", "diff"};
    return kind < std::size(kNames) ? kNames[kind] : "?";
}

const char* gl_present_path_name(uint8_t kind) {
    // Indexed by kind like the table above, but for a different record type: here 2 is "cpu". The
    // three name tables aren't interchangeable.
    static constexpr char kNames[][7] = {"vram", "wide", "cpu", "blank", "interp", "stereo"};
    return kind < std::size(kNames) ? kNames[kind] : "?";
}

const char* host_present_path_name(uint8_t kind) {
    static constexpr char kNames[][10] = {"blank", "native43", "wide", "canonical"};
    return kind < std::size(kNames) ? kNames[kind] : "?";
}

// The producer's members when it wrote a whole text; `fallback` when it wrote nothing, failed or
// was cut at the buffer's end (a cut member is not JSON).
void send_producer_members(int id, int (*produce)(char*, int), int size, const char* fallback) {
    // The text is written straight into the string's storage, so the string must have its full
    // size before the call and is trimmed to the reported length afterwards.
    std::string members(static_cast<size_t>(size), '\0');
    const int n = produce(members.data(), size);
    // A result equal to size already counts as cut, since the terminator needs a byte too: with
    // 4096 bytes, 4095 characters is the longest text accepted.
    if (n <= 0 || n >= size) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, fallback);
        return;
    }
    members.resize(static_cast<size_t>(n));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, members.c_str());
}

// The length of the first `count` whole objects of a listing ("{...},{...}"): the count-th
// closing brace at nesting depth 0 ends it. Texts inside the objects carry no braces.
size_t whole_objects_length(const char* text, int count) {
    int depth = 0, closed = 0;
    size_t end = 0;
    // For {"x":1},{"x" and a count of 2 the result is 7: the first object is whole, the second
    // never closes, and the comma between them is dropped too. A count of 0 gives an empty
    // listing.
    for (size_t i = 0; text[i] != '\0' && closed < count; ++i) {
        if (text[i] == '{') ++depth;
        // The depth test comes before the decrement, so a stray closing brace can't push the depth
        // below zero and upset the count.
        if (text[i] == '}' && depth > 0 && --depth == 0) {
            ++closed;
            end = i + 1;
        }
    }
    return end;
}

// The first record to list when the newest `n` are wanted.
uint64_t newest_first(uint64_t total, int n) {
    // With 1000 records and n = 300 the listing starts at 700; with 50 it starts at 0. Comparing
    // before subtracting keeps the unsigned difference from wrapping.
    return total > static_cast<uint64_t>(n) ? total - static_cast<uint64_t>(n) : 0;
}

} // namespace

void debug_cmd_frame_gen(int id, const char*) {
    // The fallback is spliced into the reply object as it stands, so it has to be a bare member
    // list without braces.
    send_producer_members(id, gl_renderer_frame_gen_json, kMembersSize, "\"enabled\":0");
}

void debug_cmd_fmv_hd(int id, const char*) {
    std::string members(kFmvHdSize, '\0');
    int n = gl_renderer_fmv_hd_debug_json(members.data(), kFmvHdSize);
    // A text cut at the buffer's end is not JSON: no members then.
    if (n >= kFmvHdSize) n = 0;
    members.resize(static_cast<size_t>(std::max(n, 0)));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, n > 0 ? "," : "", members.c_str());
}

void debug_cmd_hd_uploads(int id, const char* line) {
    const int x = json_get_int(line, "x", 0);
    const int y = json_get_int(line, "y", 0);
    std::string listing(kHdUploadsSize, '\0');
    // A negative result is treated as no uploads, which also keeps the brace scan from being asked
    // for a negative number of objects.
    const int count =
        std::max(gpu_hd_textures_debug_uploads_at(x, y, listing.data(), kHdUploadsSize), 0);
    // Only the listing is trimmed, not the count. If the text was cut, count can exceed the number
    // of objects in uploads, and a client can tell from the difference that some are left out.
    listing.resize(whole_objects_length(listing.c_str(), count));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"uploads\":[%s]}", id, count,
                          listing.c_str());
}

void debug_cmd_gl_coh_ring(int id, const char* line) {
    const int n = debug_clamp(json_get_int(line, "n", kCohDefault), 1, kCohMax);
    // A negative value, which is also the default, turns the frame filter off. The filter works
    // inside the newest n records and doesn't reach further back to make up for those it drops.
    const int frame_min = json_get_int(line, "frame_min", -1);
    const size_t limit = static_cast<size_t>(n) * kCohPerEvent - kCohPerEvent;
    const uint64_t total = gl_renderer_coh_total();
    std::string out;
    text_appendf(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, ull(total));
    // Marks where the events begin. Growth past this point tells whether a comma is needed, so
    // skipped records leave no stray comma, and the text limit leaves the reply's opening out of
    // account.
    const size_t head = out.size();
    for (uint64_t s = newest_first(total, n); s < total && out.size() - head < limit; ++s) {
        GlCohRecord r{};
        if (!gl_renderer_coh_get(s, &r)) continue;
        if (frame_min >= 0 && r.frame < static_cast<uint32_t>(frame_min)) continue;
        text_appendf(out, "%s[%llu,%u,\"%s\",%d,%d,%d,%d]", out.size() > head ? "," : "", ull(s),
                     r.frame, coh_kind_name(r.kind), r.rect[0], r.rect[1], r.rect[2], r.rect[3]);
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void debug_cmd_gl_present_ring(int id, const char* line) {
    const int n = debug_clamp(json_get_int(line, "n", kPresDefault), 1, kPresMax);
    // The text budget grows with n: the default of 300 allows 300 * 112 - 64 = 33536 characters.
    // Records are appended from older to newer, so if the budget runs out it is the newest ones
    // that are missing.
    const size_t limit = static_cast<size_t>(n) * kGlPresPerEvent - kGlPresSlack;
    const uint64_t total = gl_renderer_pres_total();
    std::string out;
    // now_ms is read as the reply is built, so a client can compare it with the millisecond stamp
    // in each event.
    text_appendf(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"now_ms\":%u,\"events\":[", id,
                 ull(total), static_cast<uint32_t>(platform_clock_ms()));
    const size_t head = out.size();
    for (uint64_t s = newest_first(total, n); s < total && out.size() - head < limit; ++s) {
        GlPresRecord r{};
        if (!gl_renderer_pres_get(s, &r)) continue;
        text_appendf(out,
                     "%s[%llu,%u,\"%s\",%u,[%d,%d,%d,%d],[%d,%d,%d,%d],[%u,%u,%u],%d,"
                     "[%u,%u,%u,%u]]",
                     out.size() > head ? "," : "", ull(s), r.frame, gl_present_path_name(r.kind),
                     r.ms, r.src[0], r.src[1], r.src[2], r.src[3], r.dst[0], r.dst[1], r.dst[2],
                     r.dst[3], r.window_rgb[0], r.window_rgb[1], r.window_rgb[2], r.gl_error,
                     r.source_rgb[0], r.source_rgb[1], r.source_rgb[2], r.source_read);
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void debug_cmd_present_ring(int id, const char* line) {
    const int n = debug_clamp(json_get_int(line, "n", kPresDefault), 1, kPresMax);
    // Works like the budget above with a larger share per record: n = 300 gives 300 * 128 - 32 =
    // 38368 characters. Being tested before each append, it can be passed by one record.
    const size_t limit = static_cast<size_t>(n) * kHostPresPerEvent - kHostPresSlack;
    const uint64_t total = present_ring_total();
    std::string out;
    text_appendf(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, ull(total));
    const size_t head = out.size();
    for (uint64_t s = newest_first(total, n); s < total && out.size() - head < limit; ++s) {
        PresentRingRecord r{};
        if (!present_ring_get(s, &r)) continue;
        // Events are arrays without member names, so a client depends on the position of each
        // value. Moving or inserting one changes the reply's format.
        text_appendf(out, "%s[%llu,%u,\"%s\",%u,%u,%u,%u,%u,%u,%ld,%u,%u,%u,%u]",
                     out.size() > head ? "," : "", ull(s), r.frame, host_present_path_name(r.kind),
                     r.presented_width, r.display_width, r.presented_height, r.ws_game_mode,
                     r.native43, r.fallback, static_cast<long>(r.frames_since_tag), r.nw_extra,
                     r.prev_vertices, r.prev_overhead, r.backdrop);
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void debug_cmd_frame_perf(int id, const char*) {
    GlPerfAggregate all{}, wide{}, narrow{};
    const int samples = gl_renderer_perf_aggregate(kPerfAll, &all);
    // The test uses the aggregate over all frames. Once it has samples, the wide and 4:3 sections
    // are both sent, each with its own n, so a client should check n before trusting the averages.
    if (samples <= 0) {
        send_error(id, "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)");
        return;
    }
    const int wide_n = gl_renderer_perf_aggregate(kPerfWide, &wide);
    const int narrow_n = gl_renderer_perf_aggregate(kPerf43, &narrow);
    double tex_frac = 0;
    gl_renderer_perf_prim_split(&tex_frac);
    // One slot more than there are break reasons, which is why the loop that prints them runs up
    // to and including kGlBreakReasons.
    uint64_t batch[1 + kGlBreakReasons] = {};
    gl_renderer_batch_diag(batch);
    // Scene GPU time per primitive in microseconds: 2 ms over 4000 primitives is 2 * 1000 / 4000 =
    // 0.5. Zero primitives give 0, since a division would yield infinity or NaN, which JSON can't
    // hold.
    const auto per_prim = [](const GlPerfAggregate& a) {
        return a.prims_avg > 0 ? a.scene_gpu_ms_avg * kMsToUs / a.prims_avg : 0.0;
    };
    std::string out;
    text_appendf(out,
                 "{\"id\":%d,\"ok\":true,\"samples\":%d,\"wide_frames\":%d,\"frames_4_3\":%d,"
                 "\"tex_frac\":%.3f,\"ws_ablate\":%d,\"batch_diag\":[",
                 id, samples, wide_n, narrow_n, tex_frac, gl_renderer_get_ws_ablate());
    for (int i = 0; i <= kGlBreakReasons; ++i)
        text_appendf(out, "%s%llu", i > 0 ? "," : "", ull(batch[i]));
    text_appendf(out,
                 "],\"all\":{\"total_ms_avg\":%.3f,\"total_ms_max\":%.3f,\"emu_cpu_ms_avg\":%.3f,"
                 "\"present_wall_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
                 "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,"
                 "\"present_gpu_ms_max\":%.3f,\"prims_avg\":%.0f}",
                 all.total_ms_avg, all.total_ms_max, all.emu_cpu_ms_avg, all.present_wall_ms_avg,
                 all.scene_gpu_ms_avg, all.scene_gpu_ms_max, all.present_gpu_ms_avg,
                 all.present_gpu_ms_max, all.prims_avg);
    // The scene time left after the mirror share is taken out: 5.0 - 1.5 = 3.5 ms. The clamp keeps
    // the result at zero should the mirror average be the larger one.
    const double canon = std::max(wide.scene_gpu_ms_avg - wide.mirror_gpu_ms_avg, 0.0);
    // Mean cost of one mirror pass in microseconds: 1.5 ms over 3 passes is 500. As with
    // primitives, zero passes give 0 and not a division by zero.
    const double mirror_pass = wide.mirror_passes_avg > 0
                                   ? wide.mirror_gpu_ms_avg * kMsToUs / wide.mirror_passes_avg
                                   : 0.0;
    text_appendf(out,
                 ",\"wide_16_9\":{\"n\":%d,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,"
                 "\"scene_gpu_ms_avg\":%.3f,\"scene_gpu_ms_max\":%.3f,"
                 "\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
                 "\"mirror_gpu_ms_avg\":%.3f,\"mirror_gpu_ms_max\":%.3f,"
                 "\"canon_gpu_ms_avg\":%.3f,\"mirror_passes_avg\":%.1f,\"mirror_pass_us\":%.3f,"
                 "\"cpu_flush_ms_avg\":%.3f,\"cpu_wide_ms_avg\":%.3f,\"batches_avg\":%.1f,"
                 "\"wide_sets_avg\":%.1f,\"fbo_creates_avg\":%.2f}",
                 wide_n, wide.total_ms_avg, wide.emu_cpu_ms_avg, wide.scene_gpu_ms_avg,
                 wide.scene_gpu_ms_max, wide.present_gpu_ms_avg, wide.prims_avg, per_prim(wide),
                 wide.mirror_gpu_ms_avg, wide.mirror_gpu_ms_max, canon, wide.mirror_passes_avg,
                 mirror_pass, wide.cpu_flush_ms_avg, wide.cpu_wide_ms_avg, wide.batches_avg,
                 wide.wide_sets_avg, wide.fbo_creates_avg);
    // The last two braces of this format close the section and the whole reply, so any further
    // section has to be appended before this one.
    text_appendf(out,
                 ",\"a4_3\":{\"n\":%d,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,"
                 "\"scene_gpu_ms_avg\":%.3f,\"scene_gpu_ms_max\":%.3f,"
                 "\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
                 "\"cpu_flush_ms_avg\":%.3f,\"batches_avg\":%.1f}}",
                 narrow_n, narrow.total_ms_avg, narrow.emu_cpu_ms_avg, narrow.scene_gpu_ms_avg,
                 narrow.scene_gpu_ms_max, narrow.present_gpu_ms_avg, narrow.prims_avg,
                 per_prim(narrow), narrow.cpu_flush_ms_avg, narrow.batches_avg);
    debug_server_send_line(out.c_str());
}
