/*
 * Decides whether a kernel address may be run natively, by comparing the RAM bytes of its body
 * with the ROM and caching a verdict per body. The first question settles the switch and the
 * window; later ones look up the body and compare only when it has no verdict. The write notes set
 * verdicts back to 0, which makes the next question compare again. All of this state sits in
 * g_kernel_bless, and the window and patch ranges stay as first decided until a boot reset.
 */
#include "psx/core/psx_kernel_bless.h"

#include "platform/platform_switch_read.h"
#include "psx/core/psx_memory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

// The empty braces still apply the member default of -1 to kbless_enabled, so the first question
// runs decide().
constinit KernelBlessRecord g_kernel_bless{};

namespace {

constexpr uint32_t kMaxBodies = KernelBlessRecord::kMaxBodies;
constexpr uint32_t kRomBytes = 524288;

constexpr int64_t kNoBody = KernelBlessBodyMemo::kNoBody;
constexpr uint32_t kBodyMemoSlots = KernelBlessRecord::kBodyMemoSlots;
using BodyMemo = KernelBlessBodyMemo;

uint32_t body_count() {
    return psx_bios_kernel_body_count;
}

// kbless_state has kMaxBodies entries, so loops over a longer list would run past its end.
bool bodies_take_part() {
    return body_count() >= 1 && body_count() <= kMaxBodies;
}

// Runs while kbless_enabled is negative, and leaves it at 0 or 1 unless the process exits.
void decide() {
    ++g_kernel_bless.process.g_kernel_bless_generation;
    g_kernel_bless.kbless_enabled = fenwarp_switch::PSX_KERNEL_BLESS() ? 1 : 0;
    // A list longer than the verdict array turns the whole feature off, which keeps every index
    // used by the dispatch question inside kbless_state.
    if (body_count() > kMaxBodies) g_kernel_bless.kbless_enabled = 0;
    g_kernel_bless.s_kb_lo = psx_bios_image.kbless_ram_lo;
    g_kernel_bless.s_kb_span = psx_bios_image.kbless_ram_hi - psx_bios_image.kbless_ram_lo;
    g_kernel_bless.s_kb_rom_off = psx_bios_image.kbless_rom_off;
    g_kernel_bless.s_kb_pr = psx_bios_kernel_patch_ranges;
    g_kernel_bless.s_kb_pr_n = g_kernel_bless.s_kb_pr ? psx_bios_kernel_patch_range_count : 0;
    if (!fenwarp_switch::PSX_KERNEL_PATCH_RANGES()) g_kernel_bless.s_kb_pr_n = 0;
    if (psx_bios_image.kbless_ram_hi == psx_bios_image.kbless_ram_lo) {
        g_kernel_bless.kbless_enabled = 0;
        return;
    }
    // The sum is widened to 64 bits so that a large offset cannot wrap round and pass. Offset
    // 0x70000 with span 0x10000 gives exactly 524288 and is accepted; one byte more ends the
    // process. The test runs even when the switch is off.
    if (static_cast<uint64_t>(g_kernel_bless.s_kb_rom_off) + g_kernel_bless.s_kb_span > kRomBytes) {
        std::fprintf(stderr,
                     "FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM\n",
                     g_kernel_bless.s_kb_rom_off, g_kernel_bless.s_kb_span, kRomBytes);
        std::exit(1);
    }
}

// Index of the body whose entry is the address, or kNoBody.
int64_t find_body(uint32_t address) {
    const PsxBiosKernelBody* bodies = psx_bios_kernel_bodies;
    if (bodies == nullptr) return kNoBody;
    // Binary search for the first entry not below the address, so the list must be sorted by entry
    // in ascending order. An address inside a body but not at its entry finds nothing.
    uint32_t lo = 0, hi = body_count();
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (bodies[mid].entry < address)
            lo = mid + 1;
        else
            hi = mid;
    }
    // When every entry is below the address, lo equals the count, so the bound is tested before
    // the element is read.
    return lo < body_count() && bodies[lo].entry == address ? lo : kNoBody;
}

int64_t find_body_remembered(uint32_t address) {
    // Dropping the two low bits spreads neighbouring words over the 16 slots. Addresses 0x500 and
    // 0x540 both map to slot 0, so the full address is compared below and the later one replaces
    // the earlier.
    BodyMemo& m = g_kernel_bless.s_body_memo[(address >> 2) % kBodyMemoSlots];
    if (m.bodies == psx_bios_kernel_bodies && m.count == body_count() && m.address == address &&
        m.bodies != nullptr)
        return m.index;
    // Failed lookups are stored too, so repeated questions about an address without a body also
    // skip the search.
    m = BodyMemo{psx_bios_kernel_bodies, body_count(), address, find_body(address)};
    return m.index;
}

// RAM is indexed by the address itself, the ROM by the distance from the window start. With a
// window at 0x500 and ROM offset 0x10000, address 0x520 is compared with ROM byte 0x10020.
bool differs(const uint8_t* ram_bytes, const uint8_t* rom, uint32_t window_start,
             uint32_t rom_offset, uint32_t from, uint32_t to) {
    return std::memcmp(ram_bytes + from, rom + rom_offset + (from - window_start), to - from) != 0;
}

} // namespace

// Walks the body from gap to gap between patch ranges, which must be sorted by start. For body
// 0x500 to 0x540 and range 0x510 to 0x518 it compares 0x500 to 0x510, then 0x518 to 0x540; ends
// are exclusive. An empty body counts as equal.
int psx_kernel_patch_cmp(const PsxBiosKernelPatchRange* ranges, uint32_t count,
                         const uint8_t* ram_bytes, const uint8_t* rom, uint32_t window_start,
                         uint32_t rom_offset, uint32_t body_start, uint32_t body_end,
                         uint64_t* skips) {
    if (body_start >= body_end) return 0;
    uint32_t pos = body_start;
    for (uint32_t i = 0; i < count && pos < body_end; ++i) {
        const PsxBiosKernelPatchRange& r = ranges[i];
        // Such a range lies before the body or was already covered by an earlier, overlapping one.
        if (r.end <= pos) continue;
        if (r.start >= body_end) break;
        if (pos < r.start && differs(ram_bytes, rom, window_start, rom_offset, pos, r.start))
            return 1;
        // Skips are counted as they happen, so they stay counted even if a later gap differs.
        if (skips) ++*skips;
        pos = r.end < body_end ? r.end : body_end;
    }
    if (pos < body_end && differs(ram_bytes, rom, window_start, rom_offset, pos, body_end))
        return 1;
    return 0;
}

int psx_kernel_patch_ends_at(const PsxBiosKernelPatchRange* ranges, uint32_t count,
                             uint32_t address) {
    for (uint32_t i = 0; i < count; ++i)
        if (ranges[i].end == address) return 1;
    return 0;
}

// Answers 0 before the window is decided and after a boot reset, because the range pointer is null
// then.
int psx_kernel_patch_range_ends_at(uint32_t address) {
    return g_kernel_bless.s_kb_pr
               ? psx_kernel_patch_ends_at(g_kernel_bless.s_kb_pr, g_kernel_bless.s_kb_pr_n, address)
               : 0;
}

int psx_kernel_bless_dispatchable(uint32_t address) {
    if (g_kernel_bless.kbless_enabled < 0) decide();
    if (g_kernel_bless.kbless_enabled == 0) return 0;
    // The unsigned subtraction tests both ends at once: an address below the window wraps to a
    // huge value and fails as well.
    if (address - g_kernel_bless.s_kb_lo >= g_kernel_bless.s_kb_span) return 0;
    const int64_t index = find_body_remembered(address);
    if (index == kNoBody) return 0;
    uint8_t& state = g_kernel_bless.kbless_state[index];
    // A mismatch is not compared again; the address stays refused until a write note, a restore or
    // a reset clears the verdict.
    if (state == 2) return 0;
    if (state == 0) {
        ++g_kernel_bless.process.g_kernel_bless_generation;
        ++g_kernel_bless.process.kbless_verifies;
        const PsxBiosKernelBody& body = psx_bios_kernel_bodies[index];
        if (psx_kernel_patch_cmp(g_kernel_bless.s_kb_pr, g_kernel_bless.s_kb_pr_n, ram, bios_rom,
                                 g_kernel_bless.s_kb_lo, g_kernel_bless.s_kb_rom_off,
                                 body.func_start, body.func_end,
                                 &g_kernel_bless.process.kbless_patch_skips)) {
            state = 2;
            ++g_kernel_bless.process.kbless_mismatches;
            return 0;
        }
        state = 1;
    }
    ++g_kernel_bless.process.g_kernel_bless_native_hits;
    return 1;
}

void psx_kernel_bless_note_range(uint32_t address, uint32_t length) {
    // A switch still at -1 needs no work here, since no verdict can have been made yet.
    if (length == 0 || g_kernel_bless.kbless_enabled != 1 || !bodies_take_part()) return;
    // Computed in 64 bits so that a range reaching the top of the address space does not wrap to a
    // low end.
    const uint64_t end = static_cast<uint64_t>(address) + length;
    const uint64_t window_end =
        static_cast<uint64_t>(g_kernel_bless.s_kb_lo) + g_kernel_bless.s_kb_span;
    if (end <= g_kernel_bless.s_kb_lo || address >= window_end) return;
    for (uint32_t i = 0; i < body_count(); ++i)
        if (g_kernel_bless.kbless_state[i] != 0) {
            g_kernel_bless.kbless_state[i] = 0;
            ++g_kernel_bless.process.kbless_invalidations;
            ++g_kernel_bless.process.g_kernel_bless_generation;
        }
}

void psx_kernel_bless_note_store(uint32_t physical) {
    if (g_kernel_bless.kbless_enabled != 1 ||
        physical - g_kernel_bless.s_kb_lo >= g_kernel_bless.s_kb_span || !bodies_take_part())
        return;
    // The scan does not stop at the first hit, so overlapping bodies each lose their verdict.
    // Bodies without a verdict leave the generation as it is.
    for (uint32_t i = 0; i < body_count(); ++i) {
        const PsxBiosKernelBody& body = psx_bios_kernel_bodies[i];
        if (g_kernel_bless.kbless_state[i] != 0 && body.func_start <= physical &&
            physical < body.func_end) {
            g_kernel_bless.kbless_state[i] = 0;
            ++g_kernel_bless.process.kbless_invalidations;
            ++g_kernel_bless.process.g_kernel_bless_generation;
        }
    }
}

uint64_t psx_kernel_bless_stats(KernelBlessStats* out) {
    if (out) {
        *out = {};
        out->entries = body_count();
        // The entries figure reports the full list length, but the verdict count must stop where
        // kbless_state ends.
        const uint32_t n = body_count() < kMaxBodies ? body_count() : kMaxBodies;
        for (uint32_t i = 0; i < n; ++i) {
            if (g_kernel_bless.kbless_state[i] == 1) ++out->clean;
            if (g_kernel_bless.kbless_state[i] == 2) ++out->mismatch;
        }
        out->native_hits = g_kernel_bless.process.g_kernel_bless_native_hits;
        out->verifies = g_kernel_bless.process.kbless_verifies;
        out->invalidations = g_kernel_bless.process.kbless_invalidations;
        out->patch_ranges = g_kernel_bless.s_kb_pr_n;
        out->patch_skips = g_kernel_bless.process.kbless_patch_skips;
    }
    return g_kernel_bless.process.kbless_patch_skips;
}

// Drops every verdict but keeps the decided window and switch. These drops are not added to the
// invalidation count.
void psx_kernel_bless_resync_after_restore() {
    ++g_kernel_bless.process.g_kernel_bless_generation;
    std::memset(g_kernel_bless.kbless_state, 0, sizeof(g_kernel_bless.kbless_state));
}

// Returns to the undecided state, so the next dispatch question reads the BIOS description afresh.
// The process counters carry on, and the generation moves so that answers remembered by callers
// expire.
void psx_kernel_bless_reset_for_boot() {
    ++g_kernel_bless.process.g_kernel_bless_generation;
    g_kernel_bless.kbless_enabled = -1;
    g_kernel_bless.s_kb_lo = 0;
    g_kernel_bless.s_kb_span = 0;
    g_kernel_bless.s_kb_rom_off = 0;
    g_kernel_bless.s_kb_pr = nullptr;
    g_kernel_bless.s_kb_pr_n = 0;
    std::memset(g_kernel_bless.kbless_state, 0, sizeof(g_kernel_bless.kbless_state));
    std::fill(std::begin(g_kernel_bless.s_body_memo), std::end(g_kernel_bless.s_body_memo),
              BodyMemo{});
}
