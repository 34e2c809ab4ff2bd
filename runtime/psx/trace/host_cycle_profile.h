// The guest cycle profile: a statistical sampler of where guest time goes. The guest core's device
// service calls the sampling hook whenever guest time passes the next multiple of the period; the
// hook stores the cycle, the host frame, the last block and function entered, the return address,
// the native overlay flag, the debugger's current function, the number of periods the sample
// stands for, the execution phase and the exception flag. The debug server reads the ring and
// writes it as CSV; the freeze watchdog and the phase sampler read the newest samples from their
// own threads.
//
// Threads: only the main thread writes (inside guest timing, without locks or allocation). Each
// stored field is a relaxed atomic and the total is published with release order, so another
// thread's read is defined, though a record overwritten meanwhile may come out half old, half new.
#pragma once

#include <cstdint>

struct GuestCycleSample {
    uint64_t cycle;
    uint32_t frame; // low 32 bits of the host frame counter
    uint32_t block;
    uint32_t fn;
    uint32_t ra;
    uint32_t native;
    uint32_t disp;
    uint32_t weight; // sampling periods this sample stands for, at least 1
    uint8_t phase;
    uint8_t flags; // 1 inside a guest exception
};

inline constexpr uint64_t kGuestCycleProfileCapacity = uint64_t{1} << 19;
inline constexpr uint32_t kGuestCycleProfileDefaultPeriod = 4096;

// Reads PSX_GCP_PERIOD (unset or empty: 4096; 0: off), installs the hook and returns the period.
uint32_t guest_cycle_profile_install();
// The sampling hook: one sample at guest cycle `cycle` standing for `weight` periods.
void gcp_record(uint64_t cycle, uint32_t weight);
uint32_t guest_cycle_profile_period();
uint64_t guest_cycle_profile_total();
uint64_t guest_cycle_profile_capacity();
// The oldest sequence number still held.
uint64_t guest_cycle_profile_oldest();
// Copies sample `sequence`; 0 when not yet taken or overwritten.
int guest_cycle_profile_get(uint64_t sequence, GuestCycleSample* out);
// Writes the held samples whose frame lies in [frame_lo, frame_hi] as CSV to the bare file name
// `name` in the diagnostics folder. 0 when the name is refused or the file cannot be created;
// otherwise 1, with the rows written and their weight sum through the non-null out-pointers.
int guest_cycle_profile_write_csv(const char* name, uint32_t frame_lo, uint32_t frame_hi,
                                  uint64_t* rows, uint64_t* weight);
