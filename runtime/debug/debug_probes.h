// Probes and filters the debug server arms from the environment when it starts, so a run can be
// traced from its first frame without a client: the read watch of one frame, the program-counter
// probe table, the cycle watch, the function-trace filter, the write-trace and MMIO read-trace
// range tables, and the ring of BIOS calls. Everything runs on the emulation thread.
#pragma once

#include <cstdint>

// ---- Frame record buffer and the read watch ----
inline constexpr uint32_t FRAME_RECORD_CAPACITY = 400000;
inline constexpr uint8_t FRAME_RECORD_RAM_READ = 4;

struct FrameRecordEntry {
    uint64_t cyc;
    uint32_t addr;
    uint32_t val;
    uint32_t pc;
    uint32_t ra;
    uint8_t kind;
};

extern int32_t g_ram_read_watch_active;
// The read watch's recorder, called by the guest word read path while the watch is active.
void debug_server_trace_ram_read_watch(uint32_t addr, uint32_t value);
// Arms the read watch over [lo, hi) (both cut to 29 bits); false, and nothing armed, unless the
// cut bounds ascend.
bool read_watch_arm(uint32_t lo, uint32_t hi);
// The frame to record (-1: none); recording starts empty.
void frame_record_set_frame(int64_t frame);
// The armed frame (-1: none).
int64_t frame_record_frame();
// The entries of the recorded frame and the number refused once the buffer was full.
uint32_t frame_record_get(const FrameRecordEntry** entries, uint32_t* overflow);

// ---- Program-counter probes ----
inline constexpr int PC_PROBE_SLOTS = 16;

struct PcProbeSlot {
    uint32_t pc; // physical; 0 marks a free slot
    uint32_t count;
    uint32_t t0_zero;
    uint32_t t0_nonzero;
    uint32_t last_t0;
    uint32_t last_fp;
    uint32_t last_v0;
    uint32_t last_mode;
    uint32_t last_depth;
    uint32_t last_ot_base;
    uint32_t last_ot_index;
    uint32_t last_frame;
};

struct PcProbeTable {
    PcProbeSlot slots[PC_PROBE_SLOTS];
    int32_t n;
    int32_t armed;
    int32_t sample_max;
};
const PcProbeTable& pc_probe_table();
// Empties the table (not armed) with the sample limit `sample_max`.
void pc_probe_clear(int sample_max);
// Arms or disarms the table as it stands.
void pc_probe_set_armed(bool armed);
// Adds the addresses of a list split at commas and blanks (at most 511 characters are read).
void pc_probe_parse_list(const char* text);
void pc_probe_arm_kv_intro_defaults();
void pc_probe_arm_kv_intro_ot_defaults();
void pc_probe_arm_kv_intro_wood_defaults();
void pc_probe_arm_kv_intro_depth_defaults();
void pc_probe_arm_kv_intro_wood_dl_defaults();

// ---- Cycle watch ----
inline constexpr uint32_t CYC_WATCH_RING = 1024;
inline constexpr uint32_t CYC_WATCH_DEFAULT_HITS = 16;

struct CycWatchHit {
    uint32_t hit_index;
    uint32_t pc;
    uint64_t cycles;
};

struct CycWatch {
    int32_t armed;
    uint32_t anchor_raw;
    uint32_t end_raw;
    uint32_t anchor_phys;
    uint32_t end_phys; // 0: single-point mode
    int32_t in_region;
    uint64_t region_start;
    uint32_t max_hits;
    uint32_t hits;
    uint32_t last_phys;
    uint64_t last_cycle;
    CycWatchHit ring[CYC_WATCH_RING];
};
const CycWatch& cyc_watch();
// Arms the watch from the anchor (and the end of a region, 0 for none) with at most `max_hits`
// hits (clamped to 1..1,024), clearing what it recorded.
void cyc_watch_arm(uint32_t anchor, uint32_t end, uint32_t max_hits);
// Disarms the watch and zeroes its hits, addresses, region state and ring; the hit limit stays.
void cyc_watch_clear();
// The cycle watch's part of a dispatch of changed RAM.
void cyc_watch_note(uint32_t target, uint64_t cycle);

// ---- Function-trace filter ----
struct FnTraceFilter {
    int32_t active;
    uint32_t lo;
    uint32_t hi;
};
FnTraceFilter& fn_trace_filter();
// Off with the bounds 0 and 0xFFFFFFFF, then PSX_FN_FILTER ("lo,hi", "lo-hi", "lo:hi" or
// "lo;hi") switches it on when lo is below hi.
void fn_trace_filter_from_env();

// ---- Write-trace and MMIO read-trace ranges ----
inline constexpr int WTRACE_RANGE_MAX = 64;
inline constexpr int WTRACE_ENV_RANGE_MAX = 8;
inline constexpr int WTRACE_ENV_ERROR_SIZE = 96;
inline constexpr int MMIO_RTRACE_RANGE_MAX = 16;

struct TraceRange {
    uint32_t lo;
    uint32_t hi;
};

struct WtraceTable {
    TraceRange ranges[WTRACE_RANGE_MAX];
    int32_t count;
    int32_t boot_range_count;
    int32_t trans_range_count;
    int32_t env_ranges;
    char env_error[WTRACE_ENV_ERROR_SIZE];
    TraceRange mmio_ranges[MMIO_RTRACE_RANGE_MAX];
    int32_t mmio_count;
};
WtraceTable& wtrace_table();
// The 22 default write-trace ranges with the boot and transition range counts at 1, and the two
// MMIO read-trace ranges.
void wtrace_set_default_ranges();
// Validates PSX_WTRACE_BOOT_RANGES's text ("lo-hi" pairs in hexadecimal, comma-separated, at
// most eight) and adds their number to the boot and transition range counts; a refusal is
// printed and kept as the table's error text.
void wtrace_apply_env_ranges(const char* text);

// Pairs "lo,hi" separated by ";" into `out` (bounds cut to 29 bits, lo below hi): the number
// stored, -2 when more than `max` are given, -1 for a malformed text.
int psx_debug_parse_trace_ranges(const char* text, TraceRange* out, int max);

// ---- Watchpoints ----
inline constexpr int WATCHPOINT_SLOTS = 8;

struct Watchpoint {
    uint32_t address; // as received
    uint8_t byte;     // the byte there when the slot was armed
    int32_t active;
};
Watchpoint* watchpoints();
void watchpoints_clear();

// ---- BIOS-call ring ----
inline constexpr uint32_t BIOSCALL_RING_SIZE = 65536;
inline constexpr uint32_t BIOSCALL_UNIQUE_SLOTS = 2048;

struct BiosCallEntry {
    uint64_t seq;
    uint32_t table;
    uint32_t index;
    uint32_t func;
    uint32_t a0, a1, a2, a3;
    uint32_t ra;
    uint32_t current_func;
    uint32_t frame;
    uint8_t in_exc;
};

struct BiosCallCount {
    uint32_t table;
    uint32_t index;
    uint64_t count; // 0: free slot
};

void psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1,
                         uint32_t a2, uint32_t a3, uint32_t ra);
uint64_t bioscall_total();
uint32_t bioscall_unique_count();
// Entry `seq` modulo the ring (a zero entry before the first call).
BiosCallEntry bioscall_get(uint64_t seq);
const BiosCallCount* bioscall_unique();

// ---- Start-up ----
// Before the listener: PSX_RECORD_FRAME, PSX_READ_WATCH, PSX_KV_INTRO_PROBE with PSX_PC_PROBE,
// PSX_CYC_WATCH with PSX_CYC_WATCH_N.
void debug_probes_arm_from_env();
// After the listener: the function-trace filter and PSX_FN_FILTER, the default write-trace and
// MMIO read-trace ranges and PSX_WTRACE_BOOT_RANGES, and the watchpoints cleared.
void debug_probes_arm_tables();
