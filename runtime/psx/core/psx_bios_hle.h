// BIOS high-level emulation: the hook the dispatcher asks before compiled BIOS code. It carries
// out the B0 event functions on the kernel's event blocks (kernel-call tier), skips the BIOS
// shell once at boot (boot skip), and records every A0/B0/C0 call in a ring.
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>

using PsxDispatchHook = int (*)(CPUState* ctx, uint32_t physical);

struct PsxHleRingEntry {
    uint64_t seq;
    uint64_t cycle;      // first occurrence
    uint64_t cycle_last; // latest repetition
    uint32_t vec;        // 0xA0, 0xB0, 0xC0, or the shell entry of a boot skip
    uint32_t fn;
    uint32_t a0;
    uint32_t a1;
    uint32_t a2;
    uint32_t a3;
    uint32_t ra;
    uint32_t v0;
    uint32_t repeat;
    uint32_t tcb;
    uint8_t route; // 0 compiled BIOS, 1 host, 2 shell entry skipped
    uint8_t exc;
};

struct PsxBiosHleRequest {
    uint32_t bios_hle;
    uint32_t bios_hle_keep_intro;
    uint32_t fast_boot;
    uint32_t deliver_event_anchor;
    uint32_t shell_anchor;
    uint32_t game_entry_known;
};

struct PsxBiosHlePlan {
    uint32_t call_hle;
    uint32_t boot_skip;
    uint32_t call_hle_unavailable;
    uint32_t boot_skip_unavailable;
};

constexpr uint32_t PSX_HLE_RING_SIZE = 16384;

void psx_bios_hle_configure(int calls, int boot_skip);
int bios_hle_dispatch(CPUState* ctx, uint32_t physical);

// The kernel-call tier's record: the hook the dispatcher asks (a slot BIOS modules are handed),
// which tiers are on, the shell entry a boot skip waits for, and the kernel call ring's count and
// merge depth.
struct BiosHleRecord {
    PsxDispatchHook g_psx_bios_hle_hook;
    // Set while boot skip waits for the shell's entry: the only time bios_hle_dispatch takes a
    // target other than the kernel's three call vectors.
    bool g_psx_bios_hle_shell_pending;
    bool s_call_hle_on;
    bool s_boot_skip_on;
    uint64_t s_ring_seq;
    uint64_t s_merge_depth = 1; // where the previous call merged into the ring
};

extern BiosHleRecord g_bios_hle;

// The B0 function a waiting program polls (TestEvent), by its number in t1.
inline constexpr uint32_t kPsxB0TestEvent = 11;
// The kernel's B0 call vector (physical).
inline constexpr uint32_t kPsxVectorB0 = 0xB0;
// The kernel's three call vectors (physical).
inline bool psx_bios_hle_is_vector(uint32_t physical) {
    constexpr uint32_t kVectorA0 = 0xA0, kVectorB0 = 0xB0, kVectorC0 = 0xC0;
    return physical == kVectorA0 || physical == kVectorB0 || physical == kVectorC0;
}
// Whether the installed hook may take the physical target. Read inline because the dispatcher asks
// on every pass; a hook other than bios_hle_dispatch is always asked.
inline bool psx_bios_hle_hook_may_take(uint32_t physical) {
    return g_bios_hle.g_psx_bios_hle_hook != bios_hle_dispatch ||
           psx_bios_hle_is_vector(physical) || g_bios_hle.g_psx_bios_hle_shell_pending;
}
PsxBiosHlePlan psx_bios_hle_plan(PsxBiosHlePlan* out, const PsxBiosHleRequest& request);
int psx_bios_hle_enabled();
int psx_bios_hle_boot_skip_enabled();
int psx_bios_hle_boot_turbo_active();
const char* psx_bios_hle_backend_name();
uint64_t psx_hle_ring_seq();
const PsxHleRingEntry* psx_hle_ring_entry(uint64_t seq);
