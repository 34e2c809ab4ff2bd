// The presented-image ring, the GPU timeline and the renderer's state: present_image_ring_stats,
// present_image_ring_get, gpu_timeline, render_thread and batch_sites. Both rings stop taking
// records while a capture mark holds them, so a client can read the frames around a moment at
// leisure.
#include "debug/debug_commands.h"
#include "debug/debug_pictures.h"
#include "debug/debug_reply_pieces.h"
#include "debug/debug_requests.h"
#include "gl/gl_renderer.h"
#include "psx/trace/host_gpu_timeline.h"
#include "psx/trace/host_present_image_ring.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Answers queries about recorded frames and renderer state. The image commands sync the render
// thread first and then ask the ring; the timeline command works out which records are still held,
// filters them by frame and builds its reply in a growing string. The state commands wrap what the
// renderer reports in a JSON object. Listings are bounded by a count, a text length or both, and
// their brackets are closed even when a limit ends them early.
constexpr unsigned kPathSize = 512;
constexpr int kTimelineFramesBack = 7;
constexpr int kTimelineMaxEvents = 4096;
constexpr size_t kTimelineText = 327807;
constexpr int kMembersSize = 4096;
constexpr int kBatchSiteMax = 128;
constexpr size_t kBatchSitesText = 8128;
constexpr int kBatchTextured = 0;
constexpr int kBatchUntextured = 1;

// Appends the flush sites of one batch kind as [site,flushes] pairs, stopping at the text limit.
void append_batch_sites(std::string& out, int kind) {
    int sites[kBatchSiteMax] = {};
    uint64_t counts[kBatchSiteMax] = {};
    // The renderer's count is clamped to the array size, so a negative or oversized result cannot
    // send the loop outside the two arrays.
    const int n =
        std::clamp(gl_renderer_batch_sites(kind, sites, counts, kBatchSiteMax), 0, kBatchSiteMax);
    out += '[';
    // The length tested is that of the whole reply, so both kinds share one limit and a long first
    // listing leaves less for the second. The test comes before each append, so the text can pass
    // the limit by one pair.
    for (int i = 0; i < n && out.size() < kBatchSitesText; ++i)
        text_appendf(out, "%s[%d,%llu]", i > 0 ? "," : "", sites[i],
                     static_cast<unsigned long long>(counts[i]));
    out += ']';
}

// The ring hands over its pixels as a plain pointer that has to be released with free, not
// delete[]. unique_ptr does not call the deleter for null.
struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};

} // namespace

void debug_cmd_present_image_ring_stats(int id, const char*) {
    gl_renderer_render_thread_sync("present_image_ring");
    int32_t oldest = 0, newest = 0, oldest_seq = 0, newest_seq = 0;
    int count = 0;
    present_image_ring_span(&oldest, &newest, &count);
    present_image_ring_sequence_span(&oldest_seq, &newest_seq);
    // An empty ring has no meaningful ends, so all four are reported as zero; clients should look
    // at count first.
    if (count == 0) oldest = newest = oldest_seq = newest_seq = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"oldest\":%u,\"newest\":%u,\"count\":%d,"
                          "\"oldest_sequence\":%u,\"newest_sequence\":%u,\"frozen\":%d,"
                          "\"capacity\":%d,\"height\":%d}",
                          id, static_cast<uint32_t>(oldest), static_cast<uint32_t>(newest), count,
                          static_cast<uint32_t>(oldest_seq), static_cast<uint32_t>(newest_seq),
                          present_image_ring_frozen(), kPresentImageRingCapacity,
                          kPresentImageThumbHeight);
}

void debug_cmd_present_image_ring_get(int id, const char* line) {
    gl_renderer_render_thread_sync("present_image_ring");
    const int frame = json_get_int(line, "frame", -1);
    const int sequence = json_get_int(line, "sequence", -1);
    char path[kPathSize] = {};
    // At least one of the two selectors must be non-negative, and path has no default here.
    if ((frame < 0 && sequence < 0) || json_get_str(line, "path", path, sizeof path) == nullptr) {
        send_error(id, "need frame or sequence and path");
        return;
    }
    uint8_t* pixels = nullptr;
    int width = 0, height = 0;
    // The reply names the frame held in tag. A lookup by frame keeps the requested number, while a
    // lookup by sequence passes tag along to be filled in.
    int32_t tag = frame;
    // When both selectors are given, sequence wins and frame is not used for the search.
    const int found = sequence >= 0 ? present_image_ring_get_sequence_rgb(sequence, &pixels, &width,
                                                                          &height, &tag)
                                    : present_image_ring_get_rgb(frame, &pixels, &width, &height);
    // Ownership is taken before the result is tested, so the buffer is freed on every way out,
    // including a failed lookup that still set the pointer.
    const std::unique_ptr<uint8_t, FreeDeleter> rgb(pixels);
    if (!found || !rgb) {
        send_error(id, "image not in presented-image ring");
        return;
    }
    if (debug_png_publish(path, rgb.get(), width, height) != DiagPublish::ok) {
        send_error(id, "png write failed");
        return;
    }
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"frame\":%u,\"sequence\":%d,\"width\":%d,\"height\":%d}", id,
        static_cast<uint32_t>(tag), sequence >= 0 ? sequence : -1, width, height);
}

void debug_cmd_gpu_timeline(int id, const char* line) {
    const uint64_t total = gpu_timeline_total();
    const uint64_t first = debug_ring_oldest(total, kGpuTimelineCapacity);
    GpuTimelineEvent oldest{}, newest{};
    // The guard keeps total - 1 from wrapping on an empty ring. Both records then stay zero, and a
    // request without arguments gets an empty listing for frame 0.
    if (total > 0) {
        gpu_timeline_get(first, &oldest);
        gpu_timeline_get(total - 1, &newest);
    }
    // to is read first because the default of from hangs on it: with the newest frame at 100 the
    // window is 93 to 100, eight frames, and "to":50 alone gives 43 to 50. Near the start from
    // stops at 0.
    const int to = json_get_int(line, "to", static_cast<int>(newest.frame));
    const int from = std::max(json_get_int(line, "from", to - kTimelineFramesBack), 0);
    if (to < from) {
        send_error(id, "to < from");
        return;
    }
    std::string out;
    text_appendf(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"frames\":[%u,%u],\"events\":[", id,
                 static_cast<unsigned long long>(total), oldest.frame, newest.frame);
    int listed = 0;
    bool truncated = false;
    for (uint64_t seq = first; seq < total; ++seq) {
        GpuTimelineEvent e{};
        // A record the ring can't return is skipped without marking the listing truncated.
        // Sequence numbers in the reply can therefore have gaps.
        if (!gpu_timeline_get(seq, &e)) continue;
        // Widening to 64 bits lets the unsigned frame number be compared with the signed bounds
        // without either side changing value.
        const auto frame = static_cast<int64_t>(e.frame);
        if (frame < from || frame > to) continue;
        // Any matching record left out, by either limit, makes the listing truncated.
        if (listed == kTimelineMaxEvents || out.size() > kTimelineText) {
            truncated = true;
            break;
        }
        text_appendf(out, "%s[%llu,%llu,%u,\"%s\",%u,%u]", listed > 0 ? "," : "",
                     static_cast<unsigned long long>(seq), static_cast<unsigned long long>(e.cycle),
                     e.frame, gpu_timeline_kind_name(e.kind), static_cast<uint32_t>(e.a),
                     static_cast<uint32_t>(e.b));
        ++listed;
    }
    text_appendf(out, "],\"truncated\":%s}", truncated ? "true" : "false");
    debug_server_send_line(out.c_str());
}

void debug_cmd_render_thread(int id, const char*) {
    char members[kMembersSize] = {};
    const int n = gl_renderer_render_thread_json(members, sizeof members);
    // A result of the buffer's size or more means the members were cut mid-way: not JSON.
    if (n <= 0 || n >= kMembersSize) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":0}", id);
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, members);
}

// Both listings go into one string, and the second starts after the first has closed its bracket,
// so the object stays valid JSON even if either is empty.
void debug_cmd_batch_sites(int id, const char*) {
    std::string out;
    text_appendf(out, "{\"id\":%d,\"ok\":true,\"tex\":", id);
    append_batch_sites(out, kBatchTextured);
    out += ",\"flat\":";
    append_batch_sites(out, kBatchUntextured);
    out += '}';
    debug_server_send_line(out.c_str());
}
