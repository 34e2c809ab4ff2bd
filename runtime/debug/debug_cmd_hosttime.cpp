// Where host time goes, for the debug client: the host code-sample histogram with its module
// split, the timing-span ring, the per-frame wall-clock stamps and the session launch's timed
// stages. All four only read.
#include "debug/debug_commands.h"
#include "debug/debug_reply_pieces.h"
#include "debug/debug_requests.h"
#include "host_base/host_timing.h"

#include "host_base/host_frame_count.h"
#include "mods/mod_launch_timing.h"
#include "util/util_json.h"

#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr int kProfileTopDefault = 60;
constexpr int kProfileTopMax = 400;
// Limits the number of distinct offsets, not of samples. Offsets that turn up after the table is
// full are counted as unbinned.
constexpr size_t kProfileBins = 4096;
constexpr size_t kProfileModules = 24;
constexpr size_t kProfileBytesPerTop = 48;
constexpr size_t kProfileBytesFixed = 3328;

constexpr int kSpanRingDefault = 4096;
// The per-record sizes are allowances for one record's text. If a record gains a field, check
// them, as they set how many records fit in a page.
constexpr size_t kSpanBytesPer = 96;
constexpr size_t kSpanBytesFixed = 160;
// Kept free at the end of a page. It has to cover one more record as well as the closing brackets,
// since the room is tested before a record is appended.
constexpr size_t kSpanBytesReserve = 128;

constexpr int kWallRingDefault = 20000;
constexpr size_t kWallBytesPer = 64;
constexpr size_t kWallBytesFixed = 192;
constexpr size_t kWallBytesReserve = 96;
// Numbers per record in the flat "f" array. It must match the fields that
// debug_cmd_frame_wall_ring writes, because clients split the array by it.
constexpr int kWallStride = 6;

constexpr size_t kLaunchBytesPer = 1536;
constexpr size_t kLaunchBytesFixed = 512;

// Counts the samples that share one exact offset from the image base. Offset 0 stands for a
// program counter outside any image.
struct ProfileBin {
    uint64_t offset;
    uint64_t count;
};

// One page of a host ring as a request asks for it: at most "n" records from "from" (when it is
// 0 or more and later than the oldest record held, else from the oldest), in a reply text of
// `per` bytes a record plus `fixed`.
struct RingPage {
    // Members are initialised in the order declared here. `start` is built from `oldest` and
    // `capacity` from `n`, so those two must stay declared ahead of them.
    int n;
    uint64_t total;
    uint64_t oldest;
    uint64_t start;
    size_t capacity;

    // "n" is clamped to between 1 and the ring's slots, which also bounds the reply's size. For
    // 100 spans at 96 bytes plus 160 fixed, the capacity is 9760.
    RingPage(const char* line, int n_default, uint64_t slots, uint64_t ring_total, size_t per,
             size_t fixed)
        : n(debug_clamp(json_get_int(line, "n", n_default), 1, static_cast<int>(slots))),
          total(ring_total), oldest(debug_ring_oldest(ring_total, slots)), start(oldest),
          capacity(static_cast<size_t>(n) * per + fixed) {
        const int from = json_get_int(line, "from", -1);
        // A "from" beyond the newest record is kept as it is; more() then fails at once and the
        // list comes out empty.
        if (from >= 0 && static_cast<uint64_t>(from) > oldest) start = static_cast<uint64_t>(from);
    }
    // Whether record `seq` is still to be listed after `listed` records took `used` bytes,
    // keeping `reserve` bytes for the closing text.
    bool more(uint64_t seq, int listed, size_t used, size_t reserve) const {
        // With a capacity of 9760 and a reserve of 128, the last record may start while the text
        // is shorter than 9632 bytes.
        return seq < total && listed < n && used + reserve < capacity;
    }
};

// A text buffer of `bytes` for a reply, or false when it cannot be had.
bool reserve_reply(std::string& text, size_t bytes) {
    try {
        // Taking the memory up front puts the large allocation where its failure can still be
        // answered with an error reply.
        text.reserve(bytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The module holding image base + `offset`, named without taking a reference to it.
std::string module_name(uint64_t offset) {
    // Has to come before the lookup, since base + 0 would otherwise resolve to the main image.
    if (offset == 0) return "(non-image pc)";
    const auto base = reinterpret_cast<uintptr_t>(host_sampler_image_base());
    Dl_info info{};
    // dladdr returns 0 when no loaded object covers the address.
    if (dladdr(reinterpret_cast<const void*>(base + offset), &info) == 0 ||
        info.dli_fname == nullptr)
        return "(unknown)";
    // The program recognises itself by comparing load bases, with this function's own address as
    // the probe, so the result does not depend on the file's name.
    Dl_info self{};
    if (dladdr(reinterpret_cast<const void*>(&module_name), &self) != 0 &&
        info.dli_fbase == self.dli_fbase)
        return "(exe)";
    const char* slash = std::strrchr(info.dli_fname, '/');
    return slash != nullptr ? slash + 1 : info.dli_fname;
}

// Whether a sample passes the request's frame and pass filters.
struct ProfileFilter {
    int frames;
    int frame_lo;
    int frame_hi;
    int pass;
    // A filter left at -1 is off, and a sample must pass all that are on. The two frame bounds are
    // inclusive.
    bool accepts(const HostSample& s) const {
        // "frames" keeps the latest part of the run. At frame 1000 with frames 60 the limit is
        // 940, so 939 gives -1 and is refused while 940 gives 0 and passes. Taking the difference
        // as signed keeps this right when the 32-bit frame number wraps.
        if (frames >= 1 && static_cast<int32_t>(s.frame - (static_cast<uint32_t>(s_frame_count) -
                                                           static_cast<uint32_t>(frames))) < 0)
            return false;
        if (frame_lo >= 0 && s.frame < static_cast<uint32_t>(frame_lo)) return false;
        if (frame_hi >= 0 && s.frame > static_cast<uint32_t>(frame_hi)) return false;
        return pass < 0 || s.pass == static_cast<uint32_t>(pass);
    }
};

} // namespace

// Works in three passes: samples are binned by offset, bins are added up by module, and the
// largest bins are listed. The "seq" in the reply is one past the last sample looked at, so
// passing it back as "since" continues without a gap or a repeat while the ring still holds those
// samples.
void debug_cmd_host_profile(int id, const char* line) {
    const uint64_t total = host_sampler_seq();
    uint64_t start = debug_ring_oldest(total, HOST_SAMPLER_HELD);
    const int since = json_get_int(line, "since", -1);
    if (since >= 0 && static_cast<uint64_t>(since) > start) start = static_cast<uint64_t>(since);
    const ProfileFilter filter{json_get_int(line, "frames", -1), json_get_int(line, "frame_lo", -1),
                               json_get_int(line, "frame_hi", -1), json_get_int(line, "pass", -1)};
    const int top = debug_clamp(json_get_int(line, "top", kProfileTopDefault), 1, kProfileTopMax);

    std::vector<ProfileBin> bins;
    uint64_t samples = 0;
    uint64_t unbinned = 0;
    for (uint64_t seq = start; seq < total; ++seq) {
        HostSample s{};
        // Samples that cannot be read or that the filter refuses are left out of "samples" as
        // well, so that figure equals the binned and unbinned ones together.
        if (!host_sampler_get(seq, &s) || !filter.accepts(s)) continue;
        ++samples;
        // Points into the vector, which may move its contents when it grows. It is therefore used
        // up within one turn of the loop and not kept.
        ProfileBin* bin = nullptr;
        for (ProfileBin& b : bins)
            if (b.offset == s.offset) bin = &b;
        // A full table still counts offsets it already holds; only new ones are turned away.
        if (bin == nullptr && bins.size() < kProfileBins)
            bin = &bins.emplace_back(ProfileBin{s.offset, 0});
        if (bin == nullptr)
            ++unbinned;
        else
            ++bin->count;
    }

    // The module sums must be made before the top list is written, because that list sets the
    // counts of the bins it prints to zero.
    std::vector<std::pair<std::string, uint64_t>> modules;
    for (const ProfileBin& b : bins) {
        std::string name = module_name(b.offset);
        auto it = modules.begin();
        while (it != modules.end() && it->first != name)
            ++it;
        // Once 24 names are held, the counts of any further module go into the last row, so the
        // rows still add up to all binned samples.
        if (it == modules.end() && modules.size() < kProfileModules)
            it = modules.emplace(modules.end(), std::move(name), 0);
        else if (it == modules.end())
            it = modules.end() - 1;
        it->second += b.count;
    }

    std::string text;
    // The default top of 60 reserves 60 * 48 + 3328 = 6208 bytes.
    if (!reserve_reply(text, static_cast<size_t>(top) * kProfileBytesPerTop + kProfileBytesFixed))
        return send_error(id, "oom");
    text_appendf(
        text,
        "{\"id\":%d,\"ok\":true,\"supported\":%d,\"seq\":%llu,\"image_base\":\"0x%llX\","
        "\"samples\":%llu,\"unbinned\":%llu,\"top\":[",
        id, host_sampler_supported(), static_cast<unsigned long long>(total),
        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(host_sampler_image_base())),
        static_cast<unsigned long long>(samples), static_cast<unsigned long long>(unbinned));
    for (int listed = 0; listed < top; ++listed) {
        // Each turn picks the largest count left. The strict comparison gives a tie to the offset
        // that was seen first, and the search ends early when no bin has a count left.
        ProfileBin* best = nullptr;
        for (ProfileBin& b : bins)
            if (b.count > 0 && (best == nullptr || b.count > best->count)) best = &b;
        if (best == nullptr) break;
        text_appendf(text, "%s[\"0x%llX\",%u]", listed ? "," : "",
                     static_cast<unsigned long long>(best->offset),
                     static_cast<unsigned>(best->count));
        // Zero marks the bin as listed, so the next turn finds the runner-up.
        best->count = 0;
    }
    text += "],\"modules\":[";
    // File names can hold characters that JSON must escape. json_quote adds the quotes too, which
    // is why the format has none.
    for (size_t i = 0; i < modules.size(); ++i)
        text_appendf(text, "%s[%s,%llu]", i ? "," : "", json_quote(modules[i].first).c_str(),
                     static_cast<unsigned long long>(modules[i].second));
    text += "]}";
    debug_server_send_line(text.c_str());
}

void debug_cmd_host_span_ring(int id, const char* line) {
    const RingPage page(line, kSpanRingDefault, HOST_SPAN_SLOTS, host_span_total(), kSpanBytesPer,
                        kSpanBytesFixed);
    std::string text;
    if (!reserve_reply(text, page.capacity)) return send_error(id, "oom");
    text_appendf(text,
                 "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"now_us\":%llu,"
                 "\"events\":[",
                 id, static_cast<unsigned long long>(page.total),
                 static_cast<unsigned long long>(page.oldest),
                 static_cast<unsigned long long>(host_clock_us()));
    int listed = 0;
    // `listed` grows only for records that were read, while seq moves on each turn, so skipped
    // records do not use up the page.
    for (uint64_t seq = page.start; page.more(seq, listed, text.size(), kSpanBytesReserve); ++seq) {
        HostSpanRecord r{};
        if (!host_span_get(seq, &r)) continue;
        // Each entry carries its own sequence number, so a client can spot gaps and ask for the
        // next page from the last number plus one.
        text_appendf(text, "%s[%llu,\"%s\",%llu,%u,%u,%u,%u]", listed ? "," : "",
                     static_cast<unsigned long long>(seq), host_span_kind_name(r.kind),
                     static_cast<unsigned long long>(r.start_us), r.dur_us, r.frame,
                     static_cast<unsigned>(r.on_frame_thread), static_cast<unsigned>(r.arg));
        ++listed;
    }
    text += "]}";
    debug_server_send_line(text.c_str());
}

// Records are written one after another into a flat array to keep the text short. With a stride of
// 6, the third record starts at index 12.
void debug_cmd_frame_wall_ring(int id, const char* line) {
    const RingPage page(line, kWallRingDefault, HOST_FRAME_STAMP_SLOTS, host_frame_stamp_total(),
                        kWallBytesPer, kWallBytesFixed);
    std::string text;
    if (!reserve_reply(text, page.capacity)) return send_error(id, "oom");
    text_appendf(text,
                 "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"from\":%llu,"
                 "\"now_us\":%llu,\"stride\":%d,\"f\":[",
                 id, static_cast<unsigned long long>(page.total),
                 static_cast<unsigned long long>(page.oldest),
                 static_cast<unsigned long long>(page.start),
                 static_cast<unsigned long long>(host_clock_us()), kWallStride);
    int listed = 0;
    for (uint64_t seq = page.start; page.more(seq, listed, text.size(), kWallBytesReserve); ++seq) {
        HostFrameStamp s{};
        // A skipped record leaves no mark in the flat array, so a position there gives the
        // sequence number only if none was skipped. The frame number that leads each record is the
        // surer key.
        if (!host_frame_stamp_get(seq, &s)) continue;
        text_appendf(text, "%s%u,%llu,%u,%u,%u,%u", listed ? "," : "", s.frame,
                     static_cast<unsigned long long>(s.us), s.insns, s.static_checks, s.page_faults,
                     s.read_kib);
        ++listed;
    }
    text += "]}";
    debug_server_send_line(text.c_str());
}

void debug_cmd_host_launch_timings(int id, const char* line) {
    const auto count = static_cast<uint32_t>(debug_clamp(
        json_get_int(line, "count", static_cast<int>(FenwarpV4::kLaunchTimingRingSlots)), 1,
        static_cast<int>(FenwarpV4::kLaunchTimingRingSlots)));
    // The non-throwing form gives null on failure, which becomes an error reply. The unique_ptr
    // frees the array on the early returns below.
    std::unique_ptr<FenwarpV4::HostLaunchTimingEntry[]> records(
        new (std::nothrow) FenwarpV4::HostLaunchTimingEntry[count]);
    if (!records) return send_error(id, "alloc failed");
    uint64_t total = 0;
    uint64_t overwritten = 0;
    // The snapshot is copied into this command's own array, so the text is built from that copy.
    // From here on n, not count, says how many entries are filled.
    const uint32_t n = host_launch_timing_snapshot(records.get(), count, &total, &overwritten);
    std::string text;
    // Three entries reserve 3 * 1536 + 512 = 5120 bytes.
    if (!reserve_reply(text, n * kLaunchBytesPer + kLaunchBytesFixed))
        return send_error(id, "alloc failed");
    // Stages can lie inside one another, linked by "parent_id", so adding up all the durations
    // would count the inner time twice.
    text_appendf(text,
                 "{\"id\":%d,\"ok\":true,\"clock\":\"steady_us\",\"nested_durations_overlap\":true,"
                 "\"capacity\":%u,\"total\":%llu,\"overwritten\":%llu,\"entries\":[",
                 id, FenwarpV4::kLaunchTimingRingSlots, static_cast<unsigned long long>(total),
                 static_cast<unsigned long long>(overwritten));
    for (uint32_t i = 0; i < n; ++i) {
        const FenwarpV4::HostLaunchTimingEntry& e = records[i];
        // The labels are fixed-size arrays. Bounding the length by the array's size keeps the copy
        // inside it even when a label fills it with no terminator.
        const std::string package(e.package, strnlen(e.package, sizeof e.package));
        const std::string feature(e.feature, strnlen(e.feature, sizeof e.feature));
        text_appendf(text,
                     "%s{\"seq\":%llu,\"scope_id\":%llu,\"parent_id\":%llu,\"stage\":\"%s\","
                     "\"start_us\":%llu,\"duration_us\":%llu,\"ok\":%u,\"package\":%s,"
                     "\"feature\":%s,\"labels_truncated\":%u}",
                     i ? "," : "", static_cast<unsigned long long>(e.seq),
                     static_cast<unsigned long long>(e.scope_id),
                     static_cast<unsigned long long>(e.parent_id),
                     host_launch_timing_stage_name(static_cast<uint32_t>(e.stage)),
                     static_cast<unsigned long long>(e.start_us),
                     static_cast<unsigned long long>(e.duration_us), e.ok,
                     json_quote(package).c_str(), json_quote(feature).c_str(),
                     static_cast<unsigned>(e.labels_truncated));
    }
    text += "]}";
    debug_server_send_line(text.c_str());
}
