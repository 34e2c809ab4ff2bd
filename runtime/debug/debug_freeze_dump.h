// Freeze dumps: the large JSON file "psx_freeze_dump_<backend>_<wall>_<sequence>.json" in the
// diagnostics folder that the freeze watchdog writes on the first detection of a wedge class, and
// the fatal paths once with the kind "fatal". Besides the triggering sample's counters it holds
// the watchdog's sample ring, the trace sections, native stack samples of the main thread and the
// guest CPU state. One writer at a time; it allocates nothing and uses no stdio (the fatal dump
// runs in signal context), writing through a static 64 KiB buffer; only the stack samples' name
// lookups allocate, and they run on the watchdog thread.
#pragma once

#include <cstddef>
#include <cstdint>

class ReportText;

// The values of one sample that head a dump.
struct FreezeDumpValues {
    int64_t wall; // seconds since 1970
    uint64_t frame;
    uint64_t cycles;
    uint64_t reentry_blocks;
    uint32_t cur_fn;
    uint32_t store_pc;
    uint32_t i_stat;
    uint32_t i_mask;
    uint8_t in_exception;
    uint64_t total_checks;
    int32_t dispatch_count;
    uint64_t exception_entries;
    uint16_t sio_stat;
    uint16_t sio_ctrl;
    int card_active;
    uint32_t mc_max;
    uint32_t tx_writes;
};
// A fresh sample of those values at wall-clock second `wall`.
FreezeDumpValues freeze_dump_values_now(int64_t wall);

// Writes one dump of `kind`; true when the file was written completely (and flushed to disk). A
// dump requested while another is being written returns false at once.
bool freeze_dump_write(const FreezeDumpValues& values, uint32_t kind);

// "psx_freeze_dump_<backend>_<wall>_<sequence>.json" into `r`; false when a text is missing or
// the name does not fit.
bool freeze_dump_format_path(ReportText& r, const char* backend, int64_t wall, unsigned sequence);

// Sections of a dump, each written as one JSON array into `r` (the caller flushes between
// entries through `room`, which makes room for at least the given bytes; null when everything
// fits).
using FreezeDumpRoom = bool (*)(size_t bytes);
void debug_server_freeze_dump_frame_history_json(ReportText& r, unsigned cap, FreezeDumpRoom room);
void debug_server_freeze_dump_dirty_block_json(ReportText& r, unsigned cap);
// One native stack sample of the main thread: "[]" when there is none, when called on the main
// thread itself, or when it did not answer in time.
void freeze_dump_main_stack_json(ReportText& r, FreezeDumpRoom room);

// Test seams: the dump sequence number starts over at 0.
void freeze_dump_reset_for_test();
