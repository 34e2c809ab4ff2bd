// Where host wall-clock time goes: a microsecond host clock, a lock-free ring of timing spans
// (named pieces of host work, recorded on any thread) and a ring of per-frame stamps with the
// process's counters beside the clock. The host code sampler is offered for the debug client but
// samples nothing on this host.
#pragma once

#include <cstdint>

// Span kinds as numbered in the span records.
enum class HostSpanKind : uint16_t {
    none = 0,
    autocapture_tick = 1,
    provider_poll = 2,
    publish_commit = 3,
    loader_rescan = 4,
    dll_register = 5,
    lazy_load = 6,
    capture_on_dma = 7,
    capture_before_dma = 8,
    ac_request = 9,
    ac_done_join = 10,
    ac_prepare_image = 11,
    ac_child = 12,
    overlay_dispatch = 13,
    mod_work = 14,
    frame_present = 15,
    disc_read = 16,
};

inline constexpr uint64_t HOST_SPAN_SLOTS = 65536;
inline constexpr uint64_t HOST_FRAME_STAMP_SLOTS = 131072;
// Spans shorter than this are not recorded.
inline constexpr uint64_t HOST_SPAN_MIN_US = 50;

struct HostSpanRecord {
    uint64_t start_us;
    uint32_t dur_us;
    uint32_t frame;
    int32_t arg;
    uint16_t kind;
    uint16_t on_frame_thread;
};

struct HostFrameStamp {
    uint64_t us;
    uint32_t frame;
    uint32_t insns;
    uint32_t static_checks;
    uint32_t page_faults;
    uint32_t read_kib;
};

// Microseconds since the clock's first reading in the process (0 for that reading).
uint64_t host_clock_us();
// The start stamp of a span: the host clock now.
uint64_t host_span_begin();
// Ends a span begun at `start_us` and records it.
void host_span_end(int kind, uint64_t start_us, int arg);
// Records a span whose duration the caller measured.
void host_span_record(int kind, uint64_t start_us, uint64_t dur_us, int arg);
// Spans ever offered to the ring, dropped ones included.
uint64_t host_span_total();
// Copies span `seq`; 0 when it is not written yet, no longer held, overwritten, being written, or
// `out` is null.
int host_span_get(uint64_t seq, HostSpanRecord* out);
// The kind's name, "?" for a number without one.
const char* host_span_kind_name(unsigned kind);

// Stamps one host frame, called once per frame right after the debug frame counter advanced.
void host_frame_stamp(uint32_t frame, uint32_t insns, uint32_t static_checks);
// Frame stamps ever offered.
uint64_t host_frame_stamp_total();
// Copies stamp `seq` on the same conditions as host_span_get.
int host_frame_stamp_get(uint64_t seq, HostFrameStamp* out);

// The host code sampler: one sample is a code address as an offset from the program's image base,
// with the debug frame and render pass it was taken in.
struct HostSample {
    uint64_t offset;
    uint32_t frame;
    uint32_t pass;
};
inline constexpr uint64_t HOST_SAMPLER_HELD = 1048576;
void host_sampler_start();
int host_sampler_supported();
const void* host_sampler_image_base();
uint64_t host_sampler_seq();
// 1 when sample `seq` is one of the last HOST_SAMPLER_HELD taken.
int host_sampler_get(uint64_t seq, HostSample* out);
