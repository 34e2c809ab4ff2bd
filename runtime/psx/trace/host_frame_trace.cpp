/*
 * Gathers timings, counters and status for one record at a time in a pending slot, then copies it
 * into a ring that can be read back or exported as JSON, CSV or Chrome trace events. Open starts a
 * record, the per-record setters fill it and do nothing while none is open, and commit finishes
 * and stores it. Sequence numbers start at 1 and only one record can be open, so the commit count
 * equals the newest stored sequence number, which the export window relies on. The state is plain
 * globals without locks, so calls from different threads must not overlap.
 */
#include "psx/trace/host_frame_trace.h"

#include "platform/platform_switch_read.h"
#include "psx/core/psx_text_out.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

constexpr uint32_t kDefaultCapacity = 2048;
constexpr uint32_t kMinCapacity = 64;
constexpr size_t kLabelChars = 128;   // runtime label, with the terminator
// A full label of 127 quotes or backslashes doubles to 254 characters and still fits. Control
// characters written as six-character escapes can exceed the limit, and the label is then cut.
constexpr size_t kLabelEscaped = 255; // escaped label in JSON
constexpr size_t kTextEscaped = 55;   // escaped note or failure in JSON
// All ten names take 75 characters, nine separators bring that to 84 and the terminator to 85.
// Recheck the sum when adding a flag.
constexpr int kFlagNamesChars = 96;   // flag names in the CSV, with the terminator
constexpr int kMaxEye = 1;
constexpr uint64_t kMsToUs = 1000;
// The longest stage and flag names, with the terminator (character arrays keep the name tables
// in read-only data).
constexpr size_t kStageNameChars = 17;
constexpr size_t kFlagNameChars = 16;

// Indexed by stage number, so the order must follow the stage constants. The same order gives the
// JSON keys, the CSV columns and the layout of the Chrome events.
constexpr char kStageNames[kFrameTraceStages][kStageNameChars] = {
    "guest_sim",        "pair_total",     "eye_begin_l", "eye_guest_l",   "eye_end_l",
    "eye_restore_l",    "eye_begin_r",    "eye_guest_r", "eye_end_r",     "eye_restore_r",
    "xr_wait_frame",    "xr_begin_frame", "xr_acquire",  "xr_wait_image", "xr_copy",
    "xr_release",       "xr_end_frame",   "pose_age",    "hud_capture",   "hud_draw",
    "hud_readback",     "game_env",       "game_world",  "game_text",     "game_traverse",
    "game_icon",        "game_submit",    "game_laser",  "game_select",   "snapshot_extract",
    "snapshot_publish", "xr_locate",      "host_prep",
};

// Entry i names flag bit i, so a new name must sit at the position of its bit.
constexpr char kFlagNames[][kFlagNameChars] = {
    "published", "stale", "shed",         "failed",          "xr_empty",
    "scene",     "io",    "no_telemetry", "baseline_reused", "xr_repeat",
};

// Everything a reset clears. `opened` and `committed` differ by one while a record is open and are
// equal otherwise. `highest_open_ms` keeps open times from running backwards, and
// `last_publish_ms` has a meaning only once `published` is set.
struct TraceState {
    FrameTraceRecord ring[kFrameTraceMaxCapacity];
    FrameTraceRecord pending;
    bool open;
    uint64_t opened;
    uint64_t committed;
    uint64_t missing;
    uint64_t highest_open_ms;
    bool published;
    uint64_t last_publish_ms;
    char label[kLabelChars];
    uint32_t target_period_us;
};

// The trace a reset empties: a megabyte of zero-fill storage, kept apart from the settings below
// so their nonzero default does not move it into the program's data.
TraceState s_trace{};
// What the configuration and the host set; no reset touches them.
struct HostFrameTraceRecord {
    uint32_t s_capacity = kDefaultCapacity;
    bool s_enabled = false;
    bool s_env_read = false;
    FrameTraceClock s_clock = nullptr;
};
HostFrameTraceRecord g_host_frame_trace;

// Loads the environment settings at most once on demand; an explicit configure call counts as that
// one read.
void read_env_once() {
    if (!g_host_frame_trace.s_env_read) psx_frame_trace_configure_from_env();
}

// `size` must be at least 1 and `src` non-null. strncpy writes no terminator when the source fills
// the space, so the last byte is set by hand and longer text is cut.
void copy_text(char* dst, size_t size, const char* src) {
    std::strncpy(dst, src, size - 1);
    dst[size - 1] = '\0';
}

// Compares against the room left before adding, because the unsigned sum would wrap. With a =
// 4294967290 the room is 5, so adding 10 gives 4294967295.
uint32_t add_saturating(uint32_t a, uint32_t b) {
    return b > UINT32_MAX - a ? UINT32_MAX : a + b;
}

// JSON-escapes `src` into `dst`, cut before the first character whose escaped form would pass
// `limit` characters.
void escape_json(const char* src, char* dst, size_t limit) {
    size_t n = 0;
    // Read as unsigned so that bytes from 0x80 up are not negative where char is signed; they
    // would otherwise pass the control-character test below. They are copied unchanged.
    for (const auto* p = reinterpret_cast<const unsigned char*>(src); *p != 0; ++p) {
        char piece[8];
        if (*p == '"' || *p == '\\') {
            piece[0] = '\\';
            piece[1] = static_cast<char>(*p);
            piece[2] = '\0';
        } else if (*p == '\n') {
            std::strcpy(piece, "\\n");
        } else if (*p < 0x20) {
            std::snprintf(piece, sizeof piece, "\\u%04x", *p);
        } else {
            piece[0] = static_cast<char>(*p);
            piece[1] = '\0';
        }
        const size_t len = std::strlen(piece);
        // An escape is added whole or not at all: with a limit of 55 and 54 characters written, a
        // quote needs two and ends the text at 54.
        if (n + len > limit) break;
        std::memcpy(dst + n, piece, len);
        n += len;
    }
    dst[n] = '\0';
}

// Calls `visit` for each record of the export window, oldest first.
template <typename Visit> void for_each_in_window(uint32_t max_records, Visit visit) {
    // With 3000 commits, a capacity of 2048 and no record limit, this visits sequences 953 to
    // 3000. With no commits the loop runs from 1 to 0 and visits nothing. A `max_records` of 0
    // means the whole window.
    uint64_t n = std::min<uint64_t>(s_trace.committed, g_host_frame_trace.s_capacity);
    if (max_records != 0 && max_records < n) n = max_records;
    for (uint64_t seq = s_trace.committed - n + 1; seq <= s_trace.committed; ++seq) {
        const FrameTraceRecord& r = s_trace.ring[(seq - 1) % g_host_frame_trace.s_capacity];
        // The slot depends on the capacity, so if that changed after records were stored, a slot
        // may hold another sequence or be empty. Such slots are skipped rather than exported under
        // the wrong position.
        if (r.seq == seq) visit(r);
    }
}

// The exports' shared frame: checks the buffer and returns the full length.
template <typename Write> int export_text(char* buffer, int size, Write write) {
    // A null buffer is accepted and given a capacity of 0, whatever `size` says, which lets a
    // caller ask for the length alone. A real buffer must have at least one byte.
    if (size < 0 || (buffer != nullptr && size == 0)) return 0;
    PsxTextOut out(buffer, buffer != nullptr ? static_cast<size_t>(size) : 0);
    write(out);
    return out.needed();
}

void json_record(PsxTextOut& out, const FrameTraceRecord& r) {
    char failure[kTextEscaped + 1], note[kTextEscaped + 1];
    escape_json(r.failure, failure, kTextEscaped);
    escape_json(r.note, note, kTextEscaped);
    // The counters cast to unsigned show a negative value as a large number, -1 as 4294967295.
    // `eye_failed` is printed signed because -1 is its ordinary value for no failed eye.
    out.add("{\"seq\":%" PRIu64 ",\"open_ms\":%" PRIu64 ",\"guest_frame\":%" PRIu64
            ",\"guest_cycle\":%" PRIu64 ",\"attempt\":%" PRIu64 ",\"pair_id\":%" PRIu64
            ",\"pair_age_ms\":%" PRIu64 ",\"source\":%u,\"eye_failed\":%d,\"shed\":%u,"
            "\"shed_ms\":%u,\"prims\":%u,\"tex_prims\":%u,\"prims_l\":%u,\"prims_r\":%u,"
            "\"tex_prims_l\":%u,\"tex_prims_r\":%u,\"cycles_l\":%u,\"cycles_r\":%u,"
            "\"vram_leaks\":%u,\"tex_bytes\":%" PRIu64 ",\"flags\":%u,\"gpu_scene_us\":%u,"
            "\"gpu_present_us\":%u,\"gpu_sample_age_frames\":%u,\"xr_display_delta_us\":%u,"
            "\"xr_submit_fresh\":%u,\"failure\":\"%s\",\"note\":\"%s\",\"stages_us\":{",
            r.seq, r.open_ms, r.guest_frame, r.guest_cycle, r.attempt, r.pair_id, r.pair_age_ms,
            r.source, r.eye_failed, static_cast<unsigned>(r.shed), static_cast<unsigned>(r.shed_ms),
            static_cast<unsigned>(r.prims), static_cast<unsigned>(r.tex_prims),
            static_cast<unsigned>(r.prims_l), static_cast<unsigned>(r.prims_r),
            static_cast<unsigned>(r.tex_prims_l), static_cast<unsigned>(r.tex_prims_r),
            static_cast<unsigned>(r.cycles_l), static_cast<unsigned>(r.cycles_r), r.vram_leaks,
            r.tex_bytes, r.flags, static_cast<unsigned>(r.gpu_scene_us),
            static_cast<unsigned>(r.gpu_present_us), static_cast<unsigned>(r.gpu_sample_age_frames),
            static_cast<unsigned>(r.xr_display_delta_us), r.xr_submit_fresh, failure, note);
    for (int i = 0; i < kFrameTraceStages; ++i)
        out.add("%s\"%s\":%u", i == 0 ? "" : ",", kStageNames[i], r.stages[i]);
    out.add("}}");
}

// The fields must stay in the order of the header row in psx_frame_trace_to_csv, which is not the
// JSON order: here the XR cadence fields precede the GPU times, and the stages come before the two
// texts.
void csv_record(PsxTextOut& out, const FrameTraceRecord& r) {
    char flags[kFlagNamesChars];
    psx_frame_trace_flag_names(r.flags, flags, kFlagNamesChars);
    out.add("%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%" PRIu64
            ",%u,%d,\"%s\",%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%" PRIu64 ",%u,%u,%u,%u,%u",
            r.seq, r.open_ms, r.guest_frame, r.guest_cycle, r.attempt, r.pair_id, r.pair_age_ms,
            r.source, r.eye_failed, flags, static_cast<unsigned>(r.shed),
            static_cast<unsigned>(r.shed_ms), static_cast<unsigned>(r.prims),
            static_cast<unsigned>(r.tex_prims), static_cast<unsigned>(r.prims_l),
            static_cast<unsigned>(r.prims_r), static_cast<unsigned>(r.tex_prims_l),
            static_cast<unsigned>(r.tex_prims_r), static_cast<unsigned>(r.cycles_l),
            static_cast<unsigned>(r.cycles_r), r.vram_leaks, r.tex_bytes,
            static_cast<unsigned>(r.xr_display_delta_us), r.xr_submit_fresh,
            static_cast<unsigned>(r.gpu_scene_us), static_cast<unsigned>(r.gpu_present_us),
            static_cast<unsigned>(r.gpu_sample_age_frames));
    for (uint32_t stage : r.stages)
        out.add(",%u", stage);
    out.add(",\"%s\",\"%s\"\n", r.failure, r.note);
}

} // namespace

void psx_frame_trace_configure_from_env() {
    // Set first so that later calls to read_env_once do not read again and undo a setting made by
    // the host.
    g_host_frame_trace.s_env_read = true;
    g_host_frame_trace.s_enabled = fenwarp_switch::PSX_FRAME_TRACE();
    // Unparsable or negative values read as 0 and leave the capacity as it is.
    const int64_t cap = platform_switch_clamp<int64_t>(fenwarp_switch::PSX_FRAME_TRACE_CAP(), 0, 0,
                                                       kFrameTraceMaxCapacity);
    // Values under 64 are ignored, and others are rounded up to a power of two: 1000 becomes 1024,
    // while 40 leaves the capacity unchanged.
    if (cap >= kMinCapacity)
        g_host_frame_trace.s_capacity = std::bit_ceil(static_cast<uint32_t>(cap));
}

void psx_frame_trace_set_clock(FrameTraceClock clock) {
    g_host_frame_trace.s_clock = clock;
}

void psx_frame_trace_set_enabled(int enabled) {
    // The environment has to be read before the assignment; otherwise the first later query or
    // open would read it and override the host's choice.
    read_env_once();
    g_host_frame_trace.s_enabled = enabled != 0;
}

int psx_frame_trace_enabled() {
    read_env_once();
    return g_host_frame_trace.s_enabled ? 1 : 0;
}

// Also discards an open record and clears the session label and target period, so the session has
// to be announced again. Numbering restarts at 1.
void psx_frame_trace_reset() {
    s_trace = TraceState{};
}

void psx_frame_trace_session(const char* runtime_label, uint32_t target_period_us) {
    // Does not trigger the environment read itself, so the call takes effect only after recording
    // has been switched on by an earlier read or by the host.
    if (!g_host_frame_trace.s_enabled) return;
    s_trace.target_period_us = target_period_us;
    if (runtime_label != nullptr && std::strcmp(runtime_label, s_trace.label) != 0)
        copy_text(s_trace.label, kLabelChars, runtime_label);
}

int psx_frame_trace_open() {
    read_env_once();
    // A second open returns 0 and leaves the record already in progress untouched.
    if (!g_host_frame_trace.s_enabled || s_trace.open) return 0;
    FrameTraceRecord& r = s_trace.pending;
    r = FrameTraceRecord{};
    r.seq = s_trace.opened + 1;
    r.eye_failed = -1;
    const uint64_t now = g_host_frame_trace.s_clock != nullptr ? g_host_frame_trace.s_clock() : 0;
    // Without a clock the time is 0. A clock that steps back is held at the highest time seen, so
    // 500 followed by 480 records 500 twice; the unsigned age subtraction in commit depends on
    // this.
    r.open_ms = std::max(now, s_trace.highest_open_ms);
    s_trace.highest_open_ms = r.open_ms;
    ++s_trace.opened;
    s_trace.open = true;
    return 1;
}

void psx_frame_trace_add(int stage, uint32_t microseconds) {
    if (!s_trace.open || stage < 0 || stage >= kFrameTraceStages) return;
    uint32_t& d = s_trace.pending.stages[stage];
    // Repeated calls for one stage add up within the record, so a stage can be timed in pieces.
    d = add_saturating(d, microseconds);
}

void psx_frame_trace_ids(uint64_t guest_frame, uint64_t guest_cycle) {
    if (!s_trace.open) return;
    s_trace.pending.guest_frame = guest_frame;
    s_trace.pending.guest_cycle = guest_cycle;
}

void psx_frame_trace_attempt(uint64_t attempt, int32_t shed, int32_t shed_ms) {
    if (!s_trace.open) return;
    FrameTraceRecord& r = s_trace.pending;
    r.attempt = attempt;
    r.shed = shed;
    r.shed_ms = shed_ms;
    // A shed record is expected to have no stage times, and commit uses this flag to leave it out
    // of the missing count.
    if (shed != 0) r.flags |= kFrameTraceShed;
}

void psx_frame_trace_result(int success, uint64_t pair_id, int32_t eye_failed,
                            const char* failure) {
    if (!s_trace.open) return;
    FrameTraceRecord& r = s_trace.pending;
    r.pair_id = pair_id;
    // Any negative eye number is stored as -1.
    r.eye_failed = eye_failed < 0 ? -1 : eye_failed;
    if (success != 0) {
        r.flags |= kFrameTracePublished;
        // Replaces a source set earlier, while psx_frame_trace_source fills only a zero source and
        // so cannot replace this 1 afterwards.
        r.source = 1;
        return;
    }
    r.flags |= kFrameTraceStale;
    // Stale alone means no new pair and no reason given; the failed flag is added only with a
    // non-empty text.
    if (failure != nullptr && failure[0] != '\0') {
        r.flags |= kFrameTraceFailed;
        copy_text(r.failure, kFrameTraceTextChars, failure);
    }
}

void psx_frame_trace_source(uint8_t source) {
    if (s_trace.open && s_trace.pending.source == 0) s_trace.pending.source = source;
}

void psx_frame_trace_draw(int eye, int32_t prims, int32_t tex_prims) {
    if (!s_trace.open || eye < 0 || eye > kMaxEye) return;
    FrameTraceRecord& r = s_trace.pending;
    (eye == 0 ? r.prims_l : r.prims_r) = prims;
    (eye == 0 ? r.tex_prims_l : r.tex_prims_r) = tex_prims;
    // The fields without an eye suffix hold the latest call's counts, not a sum: 100 for the left
    // eye and then 120 for the right leaves 120.
    r.prims = prims;
    r.tex_prims = tex_prims;
}

void psx_frame_trace_eye_cycles(int eye, int32_t cycles) {
    if (!s_trace.open || eye < 0 || eye > kMaxEye) return;
    (eye == 0 ? s_trace.pending.cycles_l : s_trace.pending.cycles_r) = cycles;
}

void psx_frame_trace_gpu(uint64_t bytes, uint32_t leaks) {
    if (!s_trace.open) return;
    FrameTraceRecord& r = s_trace.pending;
    // Bytes and leaks accumulate over the record and stop at their maximum, unlike the GPU sample
    // values, which are overwritten by each call.
    r.tex_bytes = bytes > UINT64_MAX - r.tex_bytes ? UINT64_MAX : r.tex_bytes + bytes;
    r.vram_leaks = add_saturating(r.vram_leaks, leaks);
}

void psx_frame_trace_gpu_sample(int32_t scene_us, int32_t present_us, int32_t age_frames) {
    if (!s_trace.open) return;
    s_trace.pending.gpu_scene_us = scene_us;
    s_trace.pending.gpu_present_us = present_us;
    s_trace.pending.gpu_sample_age_frames = age_frames;
}

void psx_frame_trace_xr_cadence(int32_t display_delta_us, int fresh) {
    if (!s_trace.open) return;
    FrameTraceRecord& r = s_trace.pending;
    r.xr_display_delta_us = display_delta_us;
    r.xr_submit_fresh = fresh != 0 ? 1 : 0;
    if (fresh == 0) r.flags |= kFrameTraceXrRepeat;
}

void psx_frame_trace_flag(uint32_t bits) {
    if (s_trace.open) s_trace.pending.flags |= bits;
}

void psx_frame_trace_note(const char* text) {
    if (s_trace.open && text != nullptr)
        copy_text(s_trace.pending.note, kFrameTraceTextChars, text);
}

void psx_frame_trace_io(const char* text) {
    if (!s_trace.open) return;
    s_trace.pending.flags |= kFrameTraceIo;
    psx_frame_trace_note(text);
}

void psx_frame_trace_commit() {
    if (!s_trace.open) return;
    FrameTraceRecord& r = s_trace.pending;
    const bool timed =
        std::any_of(std::begin(r.stages), std::end(r.stages), [](uint32_t d) { return d != 0; });
    // A record with no stage time that was not shed is counted as missing telemetry, yet it is
    // still stored.
    if (!timed && (r.flags & kFrameTraceShed) == 0) {
        ++s_trace.missing;
        r.flags |= kFrameTraceNoTelemetry;
    }
    if ((r.flags & kFrameTracePublished) != 0) {
        s_trace.published = true;
        // Ages are measured between open times, not commit times. After a publish opened at 1000
        // ms, an unpublished record opened at 1033 gets an age of 33. Before the first publish the
        // age stays at 0.
        s_trace.last_publish_ms = r.open_ms;
        r.pair_age_ms = 0;
    } else if (s_trace.published) {
        r.pair_age_ms = r.open_ms - s_trace.last_publish_ms;
    }
    s_trace.ring[(r.seq - 1) % g_host_frame_trace.s_capacity] = r;
    ++s_trace.committed;
    s_trace.open = false;
}

uint32_t psx_frame_trace_capacity() {
    return g_host_frame_trace.s_capacity;
}

uint64_t psx_frame_trace_committed() {
    return s_trace.committed;
}

uint64_t psx_frame_trace_missing() {
    return s_trace.missing;
}

// Records pushed out of the ring by newer ones: 3000 commits with a capacity of 2048 give 952.
uint64_t psx_frame_trace_dropped() {
    return s_trace.committed >= g_host_frame_trace.s_capacity
               ? s_trace.committed - g_host_frame_trace.s_capacity
               : 0;
}

// `out` must have room for `max_records` entries. The newest records are chosen but written oldest
// first, and a record still open is not included.
int psx_frame_trace_read(FrameTraceRecord* out, int max_records) {
    if (out == nullptr || max_records <= 0 || s_trace.committed == 0) return 0;
    int n = 0;
    for_each_in_window(static_cast<uint32_t>(max_records),
                       [&](const FrameTraceRecord& r) { out[n++] = r; });
    return n;
}

const char* psx_frame_trace_stage_name(int stage) {
    return stage >= 0 && stage < kFrameTraceStages ? kStageNames[stage] : "?";
}

void psx_frame_trace_flag_names(uint32_t flags, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return;
    // Leaves an empty string when no named bit is set. Bits beyond the table are ignored, and
    // flags 5 gives "published|shed".
    buffer[0] = '\0';
    PsxTextOut out(buffer, static_cast<size_t>(size));
    for (size_t bit = 0; bit < std::size(kFlagNames); ++bit)
        if ((flags & (1u << bit)) != 0)
            out.add("%s%s", out.length() > 0 ? "|" : "", kFlagNames[bit]);
}

int psx_frame_trace_to_json(char* buffer, int size, uint32_t max_records) {
    return export_text(buffer, size, [&](PsxTextOut& out) {
        char label[kLabelEscaped + 1];
        escape_json(s_trace.label, label, kLabelEscaped);
        // `count` is the number of commits since the last reset, which can exceed the number of
        // entries in `records`.
        out.add("{\"enabled\":%d,\"capacity\":%u,\"count\":%" PRIu64 ",\"dropped\":%" PRIu64
                ",\"missing\":%" PRIu64 ",\"runtime\":\"%s\",\"target_period_us\":%u,"
                "\"records\":[",
                g_host_frame_trace.s_enabled ? 1 : 0, g_host_frame_trace.s_capacity,
                s_trace.committed, psx_frame_trace_dropped(), s_trace.missing, label,
                s_trace.target_period_us);
        bool first = true;
        for_each_in_window(max_records, [&](const FrameTraceRecord& r) {
            if (!first) out.add(",");
            first = false;
            json_record(out, r);
        });
        out.add("]}");
    });
}

int psx_frame_trace_to_csv(char* buffer, int size, uint32_t max_records) {
    return export_text(buffer, size, [&](PsxTextOut& out) {
        out.add("seq,open_ms,guest_frame,guest_cycle,attempt,pair_id,pair_age_ms,source,"
                "eye_failed,flags,shed,streak_ms,prims,tex_prims,prims_l,prims_r,tex_prims_l,"
                "tex_prims_r,cycles_l,cycles_r,vram_leaks,tex_bytes,xr_display_delta_us,"
                "xr_submit_fresh,gpu_scene_us,gpu_present_us,gpu_sample_age_frames");
        for (const char* name : kStageNames)
            out.add(",%s", name);
        out.add(",failure,note\n");
        for_each_in_window(max_records, [&](const FrameTraceRecord& r) { csv_record(out, r); });
    });
}

int psx_frame_trace_to_chrome_json(char* buffer, int size, uint32_t max_records) {
    return export_text(buffer, size, [&](PsxTextOut& out) {
        out.add("{\"traceEvents\":[");
        bool first = true;
        for_each_in_window(max_records, [&](const FrameTraceRecord& r) {
            char flags[kFlagNamesChars];
            psx_frame_trace_flag_names(r.flags, flags, kFlagNamesChars);
            // The stages are laid end to end from the record's open time.
            uint64_t ts = r.open_ms * kMsToUs;
            for (int i = 0; i < kFrameTraceStages; ++i) {
                const uint32_t dur = r.stages[i];
                // Stages without time get no event and do not move the position. With an open time
                // of 20 ms and stages of 300 and 500 us, the events start at 20000 and 20300, so
                // positions show stage order and length, not real start times.
                if (dur == 0) continue;
                out.add("%s{\"name\":\"%s\",\"ph\":\"X\",\"ts\":%" PRIu64 ",\"dur\":%u,\"pid\":1,"
                        "\"tid\":1,\"args\":{\"seq\":%" PRIu64 ",\"attempt\":%" PRIu64
                        ",\"pair_id\":%" PRIu64 ",\"flags\":\"%s\"}}",
                        first ? "" : ",", kStageNames[i], ts, dur, r.seq, r.attempt, r.pair_id,
                        flags);
                first = false;
                ts += dur;
            }
        });
        out.add("]}");
    });
}
