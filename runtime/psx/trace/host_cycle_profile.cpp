#include "psx/trace/host_cycle_profile.h"

#include "host_base/diag_file.h"
#include "host_base/host_frame_count.h"
#include "platform/platform_switch_read.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_interrupts.h"
#include "psx/ports/debug_server_hooks.h"
#include "psx/ports/overlay_loader_table.h"
#include "psx_guest_calls.h"
#include "util/util_heap_table.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// A sample is stored in two parts: its cycle, in the ring slot of its sequence number, and
// everything else (the "place"), which changes far less often. Places go to a second ring in the
// order they are first needed; a sample whose place equals one stored recently refers to that
// one instead of storing it again. So the pages written grow with the number of distinct places
// rather than with every sample, while every field keeps its full range.
//
// The place ring holds twice as many entries as the sample ring and a sample refers only to a
// place less than one sample ring behind the newest, so a place outlives every sample that
// refers to it: it is overwritten only after the last such sample has left the ring and the
// total no longer counts it, so a reader on another thread never sees it paired with a newer place.
constexpr uint64_t kPlaceSlots = 2 * kGuestCycleProfileCapacity;
constexpr uint64_t kPlaceIndexMask = kPlaceSlots - 1;
constexpr uint32_t kRecentPlaces = 64;

// Each stored field is a relaxed atomic so that other threads' reads are defined.
struct AtomicPlace {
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

// The cycle as two halves keeps a slot at 12 bytes.
struct AtomicSlot {
    std::atomic<uint32_t> cycle_lo;
    std::atomic<uint32_t> cycle_hi;
    std::atomic<uint32_t> place; // index into s_places
};

struct Place {
    uint32_t frame, block, fn, ra, native, disp, weight;
    uint8_t phase, flags;
    bool operator==(const Place&) const = default;
};

// The profile's record. The rings are recorded from start-up on (the freeze watchdog reads them)
// and live on the heap so the program image stays small; their tables are taken as the program
// starts and the pointers never change.
struct HostCycleProfileRecord {
    AtomicSlot* const s_ring =
        heap_table_startup<AtomicSlot>(kGuestCycleProfileCapacity, "guest cycle profile ring");
    AtomicPlace* const s_places =
        heap_table_startup<AtomicPlace>(kPlaceSlots, "guest cycle profile places");
    // Main thread only: places stored so far, and for each hash bucket the place stored last.
    uint64_t s_place_total = 0;
    uint64_t s_recent[kRecentPlaces];
};
HostCycleProfileRecord g_host_cycle_profile;
// The samples recorded so far: read by other threads.
std::atomic<uint64_t> s_total{0};

Place place_load(const AtomicPlace& p) {
    return Place{p.frame.load(kRelaxed),  p.block.load(kRelaxed),  p.fn.load(kRelaxed),
                 p.ra.load(kRelaxed),     p.native.load(kRelaxed), p.disp.load(kRelaxed),
                 p.weight.load(kRelaxed), p.phase.load(kRelaxed),  p.flags.load(kRelaxed)};
}

void place_store(AtomicPlace& p, const Place& v) {
    p.frame.store(v.frame, kRelaxed);
    p.block.store(v.block, kRelaxed);
    p.fn.store(v.fn, kRelaxed);
    p.ra.store(v.ra, kRelaxed);
    p.native.store(v.native, kRelaxed);
    p.disp.store(v.disp, kRelaxed);
    p.weight.store(v.weight, kRelaxed);
    p.phase.store(v.phase, kRelaxed);
    p.flags.store(v.flags, kRelaxed);
}

uint32_t place_bucket(const Place& v) {
    uint32_t h = v.frame;
    for (uint32_t x :
         {v.block, v.fn, v.ra, v.native, v.disp, v.weight, uint32_t{v.phase} << 8 | v.flags})
        h = (h ^ x) * 0x9E3779B1u;
    return h >> 26; // the top six bits: one of kRecentPlaces buckets
}

// The index of a stored place equal to `v` that every sample taken from now on may refer to,
// storing `v` as a new place when no recent one matches.
uint32_t place_index(const Place& v) {
    uint64_t& recent = g_host_cycle_profile.s_recent[place_bucket(v)];
    if (recent < g_host_cycle_profile.s_place_total &&
        g_host_cycle_profile.s_place_total - recent < kGuestCycleProfileCapacity &&
        place_load(g_host_cycle_profile.s_places[recent & kPlaceIndexMask]) == v)
        return static_cast<uint32_t>(recent & kPlaceIndexMask);
    recent = g_host_cycle_profile.s_place_total++;
    place_store(g_host_cycle_profile.s_places[recent & kPlaceIndexMask], v);
    return static_cast<uint32_t>(recent & kPlaceIndexMask);
}

} // namespace

uint32_t guest_cycle_profile_install() {
    const auto period = static_cast<uint32_t>(platform_switch_clamp<int64_t>(
        fenwarp_switch::PSX_GCP_PERIOD(), kGuestCycleProfileDefaultPeriod, 0, UINT32_MAX));
    g_cycle_accounting.process.psx_cycle_sample_hook = gcp_record;
    g_cycle_accounting.process.psx_cycle_sample_period = period;
    return period;
}

void gcp_record(uint64_t cycle, uint32_t weight) {
    const Place place{static_cast<uint32_t>(s_frame_count),
                      g_dirty_ram.g_psx_last_block,
                      g_psx_last_fn_entry,
                      debug_server_hooks().guest_ra(),
                      g_overlay_loader_table.native_inprogress(),
                      g_dispatch.g_debug_current_func_addr,
                      weight,
                      static_cast<uint8_t>(psx_exec_phase()),
                      static_cast<uint8_t>(psx_get_in_exception() != 0 ? 1 : 0)};
    const uint64_t n = s_total.load(kRelaxed);
    AtomicSlot& s = g_host_cycle_profile.s_ring[n % kGuestCycleProfileCapacity];
    s.cycle_lo.store(static_cast<uint32_t>(cycle), kRelaxed);
    s.cycle_hi.store(static_cast<uint32_t>(cycle >> 32), kRelaxed);
    s.place.store(place_index(place), kRelaxed);
    s_total.store(n + 1, std::memory_order_release);
}

uint32_t guest_cycle_profile_period() {
    return g_cycle_accounting.process.psx_cycle_sample_period;
}

uint64_t guest_cycle_profile_total() {
    return s_total.load(std::memory_order_acquire);
}

uint64_t guest_cycle_profile_capacity() {
    return kGuestCycleProfileCapacity;
}

uint64_t guest_cycle_profile_oldest() {
    const uint64_t total = guest_cycle_profile_total();
    return total > kGuestCycleProfileCapacity ? total - kGuestCycleProfileCapacity : 0;
}

int guest_cycle_profile_get(uint64_t sequence, GuestCycleSample* out) {
    const uint64_t total = guest_cycle_profile_total();
    if (out == nullptr || sequence >= total || total - sequence > kGuestCycleProfileCapacity)
        return 0;
    const AtomicSlot& s = g_host_cycle_profile.s_ring[sequence % kGuestCycleProfileCapacity];
    const uint64_t cycle = uint64_t{s.cycle_hi.load(kRelaxed)} << 32 | s.cycle_lo.load(kRelaxed);
    const Place p =
        place_load(g_host_cycle_profile.s_places[s.place.load(kRelaxed) & kPlaceIndexMask]);
    *out = GuestCycleSample{cycle,    p.frame, p.block,  p.fn,    p.ra,
                            p.native, p.disp,  p.weight, p.phase, p.flags};
    return 1;
}

int guest_cycle_profile_write_csv(const char* name, uint32_t frame_lo, uint32_t frame_hi,
                                  uint64_t* rows, uint64_t* weight) {
    std::FILE* f = diag_file_create(name);
    if (f == nullptr) return 0;
    std::fputs("seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp\n", f);
    uint64_t n_rows = 0, sum = 0;
    // The total is read again after every row, so samples taken meanwhile are written too.
    for (uint64_t seq = guest_cycle_profile_oldest(); seq < guest_cycle_profile_total(); ++seq) {
        GuestCycleSample s{};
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
