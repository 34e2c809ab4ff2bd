/*
 * Samples where the guest spends its cycles into a fixed ring that other threads can read while it
 * fills. Installing sets the hook and the sampling period, each call of the hook stores one
 * sample, and readers address samples by a running sequence number that maps to a slot by modulo.
 * The shared total is what publishes a sample: it is raised last when writing and read first when
 * reading.
 */
#include "host/host_cycle_profile.h"

#include "debug/debug_server.h"
#include "debug/diag_file.h"
#include "host/host_frame_count.h"
#include "overlay/overlay_loader.h"
#include "platform/platform_env.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_interrupts.h"
#include "psx_guest_calls.h"
#include "stubs/stub_core.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// One stored sample, each field readable from another thread.
struct AtomicSample {
    std::atomic<uint64_t> cycle;
    std::atomic<uint32_t> frame;
    std::atomic<uint32_t> block;
    std::atomic<uint32_t> fn;
    std::atomic<uint32_t> ra;
    std::atomic<uint32_t> native;
    std::atomic<uint32_t> disp;
    std::atomic<uint32_t> weight;
    std::atomic<uint8_t> phase;
    std::atomic<uint8_t> flags;
};

AtomicSample s_ring[kGuestCycleProfileCapacity];
std::atomic<uint64_t> s_total{0};

} // namespace

uint32_t guest_cycle_profile_install() {
    // The default applies without PSX_GCP_PERIOD; the bounds keep the value within the 32 bits it
    // is cast to.
    const auto period = static_cast<uint32_t>(
        platform_env_int("PSX_GCP_PERIOD", kGuestCycleProfileDefaultPeriod, 0, UINT32_MAX));
    psx_cycle_sample_hook = gcp_record;
    psx_cycle_sample_period = period;
    return period;
}

void gcp_record(uint64_t cycle, uint32_t weight) {
    // A plain load and a later store instead of an atomic increment, so only one thread may
    // record; two would claim the same slot and lose a count.
    const uint64_t n = s_total.load(kRelaxed);
    AtomicSample& s = s_ring[n % kGuestCycleProfileCapacity];
    s.cycle.store(cycle, kRelaxed);
    s.frame.store(static_cast<uint32_t>(s_frame_count), kRelaxed);
    s.block.store(g_psx_last_block, kRelaxed);
    s.fn.store(g_psx_last_fn_entry, kRelaxed);
    s.ra.store(debug_guest_ra(), kRelaxed);
    s.native.store(overlay_loader_native_inprogress(), kRelaxed);
    s.disp.store(g_debug_current_func_addr, kRelaxed);
    s.weight.store(weight, kRelaxed);
    s.phase.store(static_cast<uint8_t>(psx_exec_phase()), kRelaxed);
    // 1 marks a sample taken while the guest was in its exception handler.
    s.flags.store(psx_get_in_exception() != 0 ? 1 : 0, kRelaxed);
    // The release store comes after all fields, so a reader that sees n + 1 through the acquire
    // load also sees sample n complete.
    s_total.store(n + 1, std::memory_order_release);
}

uint32_t guest_cycle_profile_period() {
    return psx_cycle_sample_period;
}

uint64_t guest_cycle_profile_total() {
    return s_total.load(std::memory_order_acquire);
}

uint64_t guest_cycle_profile_capacity() {
    return kGuestCycleProfileCapacity;
}

uint64_t guest_cycle_profile_oldest() {
    const uint64_t total = guest_cycle_profile_total();
    // Until the ring has wrapped, sequence 0 is still held; the test also keeps the unsigned
    // subtraction from going below zero.
    return total > kGuestCycleProfileCapacity ? total - kGuestCycleProfileCapacity : 0;
}

int guest_cycle_profile_get(uint64_t sequence, GuestCycleSample* out) {
    const uint64_t total = guest_cycle_profile_total();
    // Refuses sequences not yet written and those already overwritten. After capacity + 5 samples,
    // 0 to 4 are gone and 5 is the oldest answered.
    if (out == nullptr || sequence >= total || total - sequence > kGuestCycleProfileCapacity)
        return 0;
    const AtomicSample& s = s_ring[sequence % kGuestCycleProfileCapacity];
    *out =
        GuestCycleSample{s.cycle.load(kRelaxed), s.frame.load(kRelaxed),  s.block.load(kRelaxed),
                         s.fn.load(kRelaxed),    s.ra.load(kRelaxed),     s.native.load(kRelaxed),
                         s.disp.load(kRelaxed),  s.weight.load(kRelaxed), s.phase.load(kRelaxed),
                         s.flags.load(kRelaxed)};
    return 1;
}

// Both frame bounds are inclusive. Returns 0 with `rows` and `weight` untouched when the file
// cannot be created; otherwise they receive the count and the summed weight of the rows written,
// and either may be null.
int guest_cycle_profile_write_csv(const char* name, uint32_t frame_lo, uint32_t frame_hi,
                                  uint64_t* rows, uint64_t* weight) {
    std::FILE* f = diag_file_create(name);
    if (f == nullptr) return 0;
    std::fputs("seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp\n", f);
    uint64_t n_rows = 0, sum = 0;
    // The total is read again after every row, so samples taken meanwhile are written too.
    for (uint64_t seq = guest_cycle_profile_oldest(); seq < guest_cycle_profile_total(); ++seq) {
        GuestCycleSample s{};
        // The recorder may overtake the loop and reuse this slot, in which case the row is left
        // out and the sequence numbers show a gap.
        if (guest_cycle_profile_get(seq, &s) == 0) continue;
        if (s.frame < frame_lo || s.frame > frame_hi) continue;
        std::fprintf(f, "%" PRIu64 ",%" PRIu64 ",%u,%u,%u,%u,%08X,%08X,%08X,%08X,%08X\n", seq,
                     s.cycle, s.frame, s.weight, s.phase, s.flags, s.block, s.fn, s.ra, s.native,
                     s.disp);
        ++n_rows;
        sum += s.weight;
    }
    std::fclose(f);
    if (rows != nullptr) *rows = n_rows;
    if (weight != nullptr) *weight = sum;
    return 1;
}
