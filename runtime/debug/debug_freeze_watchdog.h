// The freeze watchdog: a host thread ("psx-watchdog") that looks at the emulation from outside ten
// times a second. Each tick it samples the guest's progress counters into a ring of 64, rewrites
// the heartbeat file "psx_freeze_heartbeat.json" in the diagnostics folder (so an observer sees
// the latest state even when the emulation thread is stuck), classifies the last two seconds
// into a wedge kind and, on the first detection of a class group, writes a freeze dump. The fatal
// paths write one more dump of the kind "fatal". The host's pause loops make it stand aside.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

class ReportText;
struct FreezeDumpValues;

inline constexpr const char* kFreezeHeartbeatFile = "psx_freeze_heartbeat.json";

// Starts the watchdog once per process on the calling thread's behalf: the caller is the main
// (emulation) thread whose stack the dumps sample. `backend` (at most 31 characters; empty keeps
// "psx-runtime") tags the heartbeat and the dump names.
void freeze_heartbeat_start(const char* backend);
// Set while the host holds the guest paused: no classification, no automatic dump, and the
// sample count held at 0.
void freeze_heartbeat_set_paused(int paused);
// The fatal paths' dump (kind "fatal"), at most once per run. Usable in signal context.
void freeze_heartbeat_fatal_dump(const char* reason);

enum WedgeKind : uint32_t {
    kWedgeNone = 0,
    kWedgeHardFreeze = 1,
    kWedgeReentryStorm = 2,
    kWedgeSlowFrames = 3,
    kWedgeFatal = 4,
    kWedgeSpinFreeze = 5,
};
// "hard_freeze", "reentry_storm", "slow_frames", "fatal", "spin_freeze"; "unknown" otherwise.
const char* freeze_wedge_kind_name(uint32_t kind);

// One tick's sample.
struct HeartbeatSample {
    int64_t wall;
    uint64_t frame;
    uint64_t cycles;
    uint64_t exc_reentry_blocks;
    uint64_t dirty_insns;
    uint32_t cur_fn;
    uint32_t store_pc;
    uint32_t i_stat;
    uint16_t sio_stat;
    uint16_t sio_ctrl;
    uint8_t in_exc;
    uint8_t mc_max;
    uint16_t t1_count;
    uint64_t t1_irq_fired;
    uint64_t tcp_ms;
    uint64_t gcp_total;
    uint64_t gpu_words; // command words the guest has sent the GPU so far
};

inline constexpr unsigned kHeartbeatRingSize = 64;

// The sample ring: written by the watchdog thread, listed by it and by the fatal dump from
// another thread (every field a relaxed atomic). `list` gives the newest `count` samples, oldest
// first, so after a pause reset only samples taken since are listed.
class HeartbeatRing {
  public:
    void push(const HeartbeatSample& s);
    // Forgets the collected samples (the head keeps moving).
    void reset_count();
    unsigned count() const;
    // Copies the listed samples into `out` (room for kHeartbeatRingSize); their number.
    unsigned list(HeartbeatSample* out) const;

  private:
    // Every field widened to one relaxed atomic word, in HeartbeatSample's order.
    static constexpr unsigned kWords = 17;
    std::atomic<uint64_t> words_[kHeartbeatRingSize][kWords] = {};
    std::atomic<unsigned> head_{0};
    std::atomic<unsigned> count_{0};
};

// The window the classifier sees: the 20 newest samples.
inline constexpr unsigned kWedgeWindow = 20;
struct WedgeWindowSample {
    uint64_t frame;
    uint64_t exc_reentry_blocks;
    uint64_t dirty_insns;
    uint32_t cur_fn;
    uint32_t store_pc;
    uint64_t gpu_words;
};
// The wedge kind of a window (oldest first). `distinct` is the number of distinct guest
// functions entered during the window (-1 unknown); `recently_active(frames)` asks whether the
// video decoder ran within the last `frames` frames.
int freeze_wedge_classify(const WedgeWindowSample* window, unsigned count, int distinct,
                          bool (*recently_active)(unsigned frames));
// Distinct function-entry addresses among the profiler samples [max(from, oldest), to), samples
// inside the exception handler skipped: 9 as soon as a ninth is seen, -1 when none was usable.
int freeze_window_fn_diversity(uint64_t from, uint64_t to, uint64_t oldest,
                               bool (*sample)(uint64_t seq, uint32_t* fn, int* in_exception));
// The guest cycle profiler's sample `seq`: its last function entry and exception flag.
bool gcp_sample_fn(uint64_t seq, uint32_t* fn, int* in_exception);

// One automatic dump per class group (hard freeze; reentry storm, slow frames and spin) per run.
struct FreezeDumpPolicy {
    uint32_t dumps_written;
    uint32_t dumps_failed;
    uint32_t events_suppressed;
    uint32_t clear_streak;
    uint32_t episode_kind;
    uint32_t pending_group;
    uint32_t failures_other;
    uint32_t failures_hard;
    uint32_t done_other;
    uint32_t done_hard;
    uint32_t episode_active;
};
inline constexpr uint32_t kAutomaticFreezeDumpLimit = 2;
// 1 when this tick's kind should be dumped.
int freeze_dump_policy_observe(FreezeDumpPolicy* policy, int kind, int fatal);
// The pending dump's outcome.
void freeze_dump_policy_record_result(FreezeDumpPolicy* policy, int written);

// The CPU, scratchpad and RAM-peek text of the heartbeat and the dumps; its length. Needs at
// least 64 bytes (else the text is empty); always NUL-terminated.
size_t hb_format_cpu_scratchpad(char* buffer, size_t size);

// What the dump writer reads of the watchdog.
const char* freeze_watchdog_backend();
uint32_t freeze_watchdog_last_kind();
void freeze_watchdog_set_last_kind(uint32_t kind);
// The ring's entries as the heartbeat lists them ("    {...}" lines, commas between).
void freeze_heartbeat_ring_text(ReportText& r, const HeartbeatSample* samples, unsigned count);
unsigned freeze_heartbeat_ring_snapshot(HeartbeatSample* out);
// The ring sample of one tick whose dump values are `values`.
HeartbeatSample freeze_heartbeat_sample(const FreezeDumpValues& values);

// The whole heartbeat text for the current state; its length, 0 when it does not fit.
size_t freeze_heartbeat_format(char* buffer, size_t size);
// One watchdog tick (the thread's step; tests call it with their own diagnostics folder).
void freeze_watchdog_tick();
// The watchdog's policy counters (tests).
FreezeDumpPolicy freeze_watchdog_policy();
