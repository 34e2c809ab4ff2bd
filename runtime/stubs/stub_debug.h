// Stand-in declarations of the debug diagnostics that are not built yet: host timing spans, the
// freeze watchdog (no file written), the dirty-block log (empty) and the CE profile (empty).
#pragma once

#include <cstdint>

// Host timing spans: kinds as numbered in the span records; nothing is recorded.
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
uint64_t host_span_begin();
void host_span_end(int kind, uint64_t start_us, int arg);

// The freeze watchdog's heartbeat thread: not started here.
void freeze_heartbeat_start(const char* name);
// The host tells the freeze watchdog that it holds the guest paused; no watchdog runs here.
void freeze_heartbeat_set_paused(int paused);
// The freeze watchdog's fatal dump: no file is written here.
void freeze_heartbeat_fatal_dump(const char* reason);

// The dirty-RAM interpreter's block log: its latest record and the number ever written (0 here).
struct DirtyBlockLogRecord {
    uint64_t seq;
    uint32_t target;
    uint32_t ra;
    uint32_t a0;
    uint32_t a1;
    uint32_t frame;
};
uint64_t dirty_block_log_latest(DirtyBlockLogRecord* out);

// The compiled-entry profile as JSON; nothing to report here (0).
int ce_profile_json(char* buffer, int size);

// The host frame's stamp of the timing records: nothing is recorded.
void host_frame_stamp(uint64_t frame, uint64_t dirty_insns, uint64_t overlay_stat);
