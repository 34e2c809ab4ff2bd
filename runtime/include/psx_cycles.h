// Guest time: the cycle globals, the guest cycle scale factor and the cycle-charging and load
// helpers that every generated block uses. The helpers are file-local inline copies so that each
// unit can inline them into its blocks; their slow paths live in the runtime (psx_core).
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>
#include <cstring>

// ---- Cycle accounting state (main thread only, no locks) ----
extern uint64_t psx_cycle_count;        // flushed guest cycles
extern uint64_t psx_next_service_cycle; // device deadline; 0 = service at the next charge
extern int32_t psx_in_device_service;   // 1 while a device service pass runs
extern uint32_t g_psx_cyc_batch;        // charged but not yet added to psx_cycle_count
extern uint32_t g_psx_cyc_batch_limit;  // limit of the current batch; 0 when flushed
extern uint32_t* g_psx_cyc_local_acc;   // optional accumulator in a compiled function's frame
extern int32_t g_psx_cyc_bb_defer;      // nesting depth of generated functions
extern uint64_t g_psx_cycle_fast_limit; // bound for deadline-free adds of the timing paths
extern int32_t g_event_step_conservative;

// ---- Guest cycle scale ----
extern uint32_t g_psx_gcs_recip_q16; // charge factor, 16.16; 0x10000 = scale 1
extern uint32_t g_psx_gcs_frac;      // fractional cycles carried between charges (low 16 bits)
extern int32_t g_psx_gcs_batch;      // nonzero: scaled charges may be batched

// ---- Conditions that close the RAM fast path of loads ----
extern int32_t g_ls_mode;               // load/store shadow: 1 recording, 2 replaying
extern int32_t g_ls_replay_active;      // load/store replay (also forces the slow charge path)
extern int32_t g_ds_recording;          // datashard recording
extern int32_t g_ram_read_watch_active; // debug server RAM read watch
extern int32_t g_dma_exec_depth;        // a DMA transfer is running

// The five conditions above folded into one word, one bit each, so that every guest access tests
// them with one load. Every write of one of them goes through psx_ram_fast_set(), which keeps the
// word current.
enum PsxRamFastBlock : uint32_t {
    kPsxRamFastLsMode = 1u << 0,
    kPsxRamFastLsReplay = 1u << 1,
    kPsxRamFastDsRecording = 1u << 2,
    kPsxRamFastReadWatch = 1u << 3,
    kPsxRamFastDma = 1u << 4,
};
extern uint32_t g_psx_ram_fast_block;

static inline void psx_ram_fast_set(int32_t& flag, int32_t value) {
    flag = value;
    const auto bit = [](int32_t on, uint32_t b) { return on != 0 ? b : 0u; };
    g_psx_ram_fast_block =
        bit(g_ls_mode, kPsxRamFastLsMode) | bit(g_ls_replay_active, kPsxRamFastLsReplay) |
        bit(g_ds_recording, kPsxRamFastDsRecording) |
        bit(g_ram_read_watch_active, kPsxRamFastReadWatch) | bit(g_dma_exec_depth, kPsxRamFastDma);
}

// ---- Main RAM as generated code sees it ----
extern uint8_t* g_psx_ram;
extern uint32_t g_psx_ram_mask;

// Cached PSX_LOAD_DELAY switch: -1 until read, then 0 or 1.
extern int32_t g_psx_load_delay;

// ---- Out-of-line parts (runtime) ----
void psx_advance_cycles_slow(uint32_t n);
void psx_devices_service_to_now();
int psx_load_delay_enabled();
uint32_t psx_read_word(uint32_t address);
uint32_t psx_read_half(uint32_t address);
uint32_t psx_read_byte(uint32_t address);
uint32_t psx_cyc_load_word_slow(CPUState* ctx, uint32_t address, uint32_t dest, uint32_t mask);
uint32_t psx_cyc_load_half_slow(CPUState* ctx, uint32_t address, uint32_t dest, uint32_t mask);
void psx_cyc_load_word_timing_only(CPUState* ctx, uint32_t address, uint32_t dest, uint32_t mask);
uint32_t psx_cyc_load_byte(CPUState* ctx, uint32_t address, uint32_t dest, uint32_t mask);
uint32_t psx_cyc_lwc2_read(CPUState* ctx, uint32_t address);
void psx_cyc_load_timing(CPUState* ctx, uint32_t address, uint32_t size, uint32_t dest,
                         uint32_t mask);
void psx_cyc_readmem(CPUState* ctx, uint32_t phys, uint32_t size, uint32_t base, uint32_t dest);
uint64_t psx_get_cycle_count();
uint32_t psx_guest_read_word(uint32_t address);
uint32_t psx_guest_read_half(uint32_t address);
uint32_t psx_guest_read_byte(uint32_t address);

// ---- Inline helpers ----

// Adds k cycles to the count (the slow path under conservative stepping or replay) and services
// the devices when the deadline is due. No batch merge.
static inline void psx_cyc_commit(uint32_t k) {
    if (g_event_step_conservative || g_ls_replay_active) {
        psx_advance_cycles_slow(k);
        return;
    }
    psx_cycle_count += k;
    if (!psx_in_device_service &&
        (psx_next_service_cycle == 0 || psx_cycle_count >= psx_next_service_cycle))
        psx_devices_service_to_now();
}

// The plain charge: merge a pending batch, add, service at the deadline.
static inline void psx_advance_cycles(uint32_t n) {
    uint32_t b = g_psx_cyc_batch;
    if (b) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        uint32_t s = n + b;
        if (s < n)
            psx_cyc_commit(b); // the merge would wrap: charge the batch on its own first
        else
            n = s;
    }
    if (n == 0) return;
    psx_cyc_commit(n);
}

// The guest cycle scale factor of scale 1 (16.16).
inline constexpr uint32_t kPsxGcsScaleOne = 0x10000;

// Applies the guest cycle scale to n; returns the cycles to charge (0 = nothing this time).
static inline uint32_t psx_cyc_scale(uint32_t n) {
    if (g_psx_gcs_recip_q16 == kPsxGcsScaleOne) return n;
    uint64_t t = static_cast<uint64_t>(n) * g_psx_gcs_recip_q16 + (g_psx_gcs_frac & 0xFFFF);
    g_psx_gcs_frac = static_cast<uint32_t>(t & 0xFFFF);
    return static_cast<uint32_t>(t >> 16);
}

// Scaled, unbatched charge.
static inline void psx_cpu_charge(uint32_t n) {
    uint32_t k = psx_cyc_scale(n);
    if (k) psx_advance_cycles(k);
}

// The block charge's other cases, kept out of the blocks' way.
[[gnu::cold, gnu::noinline]] static inline void psx_block_charge_other(uint32_t n) {
    psx_cpu_charge(n);
}

// The block charge of generated code: the same operation as psx_cpu_charge, with its commonest
// case (scale 1, no batch, no conservative stepping or replay, outside a service pass) decided by
// one test of the flag words. True when that case held, the deadline was not reached and no
// compiled function's accumulator is armed: then the block end's own flush has nothing to do.
[[gnu::always_inline]] static inline bool psx_block_charge_quick(uint32_t n) {
    if (n != 0 && ((g_psx_gcs_recip_q16 ^ kPsxGcsScaleOne) | g_psx_cyc_batch |
                   static_cast<uint32_t>(g_event_step_conservative | g_ls_replay_active |
                                         psx_in_device_service)) == 0) {
        const uint64_t count = psx_cycle_count + n;
        psx_cycle_count = count;
        if (count >= psx_next_service_cycle) { // a deadline of 0 is always due
            psx_devices_service_to_now();
            return false;
        }
        return g_psx_cyc_local_acc == nullptr;
    }
    psx_block_charge_other(n);
    return false;
}

static inline void psx_native_span_charge(uint32_t n) {
    psx_block_charge_quick(n);
}

// Limit of a batch that starts empty: never run past the device deadline, never more than 64.
static inline uint32_t psx_cyc_batch_limit_now() {
    if (psx_cycle_count >= psx_next_service_cycle) return 1;
    uint64_t d = psx_next_service_cycle - psx_cycle_count;
    return d < 64 ? static_cast<uint32_t>(d) : 64;
}

// Batched, scaled charge.
static inline void psx_cyc_charge(uint32_t n) {
    uint32_t k = n;
    const bool scaled = g_psx_gcs_recip_q16 != kPsxGcsScaleOne;
    if (scaled) {
        if (!g_psx_gcs_batch) {
            psx_cpu_charge(n);
            return;
        }
        k = psx_cyc_scale(n);
        if (k == 0) return;
        if (!g_event_step_conservative && !g_ls_replay_active && !psx_in_device_service) {
            if (g_psx_cyc_batch == 0) g_psx_cyc_batch_limit = psx_cyc_batch_limit_now();
            uint32_t s = g_psx_cyc_batch + k;
            if (s >= k && s < g_psx_cyc_batch_limit)
                g_psx_cyc_batch = s;
            else
                psx_advance_cycles(k);
            return;
        }
    }
    if (g_event_step_conservative || g_ls_replay_active) {
        psx_advance_cycles(k);
        return;
    }
    if (psx_in_device_service) {
        psx_cycle_count += k;
        return;
    }
    if (uint32_t* acc = g_psx_cyc_local_acc) {
        uint32_t a = *acc;
        uint32_t s = a + k;
        if (s < a || s > 0x0FFFFFFF) {
            *acc = 0;
            g_psx_cyc_local_acc = nullptr;
            psx_advance_cycles(a);
            g_psx_cyc_local_acc = acc;
            *acc = k;
        } else {
            *acc = s;
        }
        return;
    }
    uint32_t b = g_psx_cyc_batch;
    uint32_t s = b + k;
    if (s >= b) {
        if (g_psx_cyc_bb_defer > 0) {
            g_psx_cyc_batch = s;
            return;
        }
        if (b == 0) {
            g_psx_cyc_batch_limit = psx_cyc_batch_limit_now();
            if (s < g_psx_cyc_batch_limit) {
                g_psx_cyc_batch = s;
                return;
            }
        } else if (s < g_psx_cyc_batch_limit) {
            g_psx_cyc_batch = s;
            return;
        }
    }
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    if (s < b) {
        psx_cyc_commit(b);
        psx_cyc_commit(k);
    } else {
        psx_cyc_commit(s);
    }
}

// Moves the local accumulator, then the batch, into the count.
static inline void psx_cyc_batch_flush() {
    uint32_t* acc = g_psx_cyc_local_acc;
    if (acc && *acc) {
        uint32_t v = *acc;
        *acc = 0;
        g_psx_cyc_local_acc = nullptr; // the service pass must not count it twice
        psx_advance_cycles(v);
        g_psx_cyc_local_acc = acc;
    }
    if (uint32_t b = g_psx_cyc_batch) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        psx_cyc_commit(b);
    }
}

static inline bool psx_load_delay_on() {
    return g_psx_load_delay >= 0 ? g_psx_load_delay != 0 : psx_load_delay_enabled() != 0;
}

// End the overlap of the registers in mask (r0 has none).
static inline void psx_cyc_end_overlap(CPUState* ctx, uint32_t mask) {
    mask &= 0xFFFFFFFEu;
    while (mask) {
        ctx->ld_delay[__builtin_ctz(mask)] = 0;
        mask &= mask - 1;
    }
}

// Consume one cycle of overlap (or charge it) and end the overlap of the registers in mask.
static inline void psx_cyc_consume(CPUState* ctx, uint32_t mask) {
    uint8_t& c = ctx->ld_delay[ctx->ld_charge_reg];
    if (c)
        --c;
    else
        psx_cyc_charge(1);
    psx_cyc_end_overlap(ctx, mask);
}

// Turn the pending load into overlap credit; reg is the register it resolves to.
static inline void psx_cyc_resolve(CPUState* ctx, uint8_t r) {
    ctx->ld_delay[r] = static_cast<uint8_t>(ctx->ld_pending_cycles);
    ctx->ld_prev_reg = r;
    ctx->ld_charge_reg = static_cast<uint8_t>(ctx->ld_charge_reg | (r & 0x1F));
    ctx->ld_pending_reg = PSX_LD_NONE;
}

// One instruction step of the load-delay model.
static inline void psx_cyc_step(CPUState* ctx, uint32_t mask) {
    psx_cyc_consume(ctx, mask);
    psx_cyc_resolve(ctx, ctx->ld_pending_reg);
}

static inline bool psx_ram_fast_blocked() {
    return g_psx_ram_fast_block != 0;
}

// RAM offset for an access of `width` bytes at a, or -1 when the fast path may not be used.
static inline int64_t psx_span_ram_offset(uint32_t a, uint32_t width) {
    if (a > 0xBFFFFFFFu || psx_ram_fast_blocked() || g_psx_ram == nullptr) return -1;
    uint32_t p = a & 0x1FFFFFFFu;
    if (p > 0x7FFFFF) return -1;
    uint32_t o = p & g_psx_ram_mask;
    if (o > g_psx_ram_mask - (width - 1)) return -1;
    return o;
}

static inline uint32_t psx_native_span_word(CPUState* ctx, uint32_t a) {
    int64_t o = psx_span_ram_offset(a, 4);
    if (o < 0) return ctx->read32(a);
    uint32_t v;
    std::memcpy(&v, g_psx_ram + o, 4);
    return v;
}

static inline uint32_t psx_native_span_half(CPUState* ctx, uint32_t a) {
    int64_t o = psx_span_ram_offset(a, 2);
    if (o < 0) return ctx->read16(a);
    uint16_t v;
    std::memcpy(&v, g_psx_ram + o, 2);
    return v;
}

static inline uint32_t psx_native_span_byte(CPUState* ctx, uint32_t a) {
    int64_t o = psx_span_ram_offset(a, 1);
    if (o < 0) return ctx->read8(a);
    return g_psx_ram[o];
}

static inline uint32_t psx_native_span_lwc2(CPUState* ctx, uint32_t a) {
    return psx_native_span_word(ctx, a);
}

// Timing of a RAM load issued by the inline timed paths (5 cycles, +2 with nothing to overlap).
static inline void psx_cyc_ram_load_timing(CPUState* ctx, uint32_t dest, uint32_t mask) {
    psx_cyc_consume(ctx, mask);
    uint8_t r = ctx->ld_pending_reg;
    psx_cyc_resolve(ctx, r == dest ? 0 : r);
    ctx->ld_delay[ctx->ld_charge_reg] = 0;
    ctx->ld_charge_reg = 0;
    ctx->ld_pending_cycles = 5;
    psx_cyc_charge(5 + (ctx->ld_prev_reg == PSX_LD_NONE ? 2 : 0));
    ctx->ld_pending_reg = static_cast<uint8_t>(dest);
}

// Whether a byte or coprocessor load of a reads RAM directly: a lies in RAM, and no load/store
// shadow, recording, read watch or DMA transfer is in the way.
static inline bool psx_cyc_reads_ram_directly(uint32_t a) {
    return g_ls_replay_active == 0 && g_ls_mode == 0 && a <= 0xBFFFFFFFu &&
           (g_psx_ram_fast_block &
            (kPsxRamFastDsRecording | kPsxRamFastReadWatch | kPsxRamFastDma)) == 0 &&
           (a & 0x1FFFFFFFu) <= 0x7FFFFF;
}

static inline bool psx_cyc_timed_load_slow(uint32_t a) {
    return a > 0xBFFFFFFFu ||
           (g_psx_ram_fast_block & (kPsxRamFastLsMode | kPsxRamFastDsRecording)) ||
           (a & 0x1FFFFFFFu) >= 0x800000;
}

// Timed word load with a RAM fast path.
static inline uint32_t psx_cyc_load_word(CPUState* ctx, uint32_t a, uint32_t dest, uint32_t mask) {
    if (psx_cyc_timed_load_slow(a)) return psx_cyc_load_word_slow(ctx, a, dest, mask);
    if (psx_load_delay_on()) psx_cyc_ram_load_timing(ctx, dest, mask);
    uint32_t v;
    std::memcpy(&v, g_psx_ram + (a & 0x1FFFFFFFu & g_psx_ram_mask), 4);
    return v;
}

// Timed halfword load with a RAM fast path (zero-extended).
static inline uint32_t psx_cyc_load_half(CPUState* ctx, uint32_t a, uint32_t dest, uint32_t mask) {
    if (psx_cyc_timed_load_slow(a)) return psx_cyc_load_half_slow(ctx, a, dest, mask);
    if (psx_load_delay_on()) psx_cyc_ram_load_timing(ctx, dest, mask);
    uint16_t v;
    std::memcpy(&v, g_psx_ram + (a & 0x1FFFFFFFu & g_psx_ram_mask), 2);
    return v;
}

// Unaligned word instructions (little-endian). rt is the register's current value.
static inline uint32_t psx_lwl(CPUState* ctx, uint32_t a, uint32_t rt, uint32_t dest,
                               uint32_t mask) {
    uint32_t w = psx_cyc_load_word(ctx, a & ~3u, dest, mask);
    switch (a & 3) {
    case 0:
        return (w << 24) | (rt & 0x00FFFFFF);
    case 1:
        return (w << 16) | (rt & 0xFFFF);
    case 2:
        return (w << 8) | (rt & 0xFF);
    default:
        return w;
    }
}

static inline uint32_t psx_lwr(CPUState* ctx, uint32_t a, uint32_t rt, uint32_t dest,
                               uint32_t mask) {
    uint32_t w = psx_cyc_load_word(ctx, a & ~3u, dest, mask);
    switch (a & 3) {
    case 0:
        return w;
    case 1:
        return (w >> 8) | (rt & 0xFF000000);
    case 2:
        return (w >> 16) | (rt & 0xFFFF0000);
    default:
        return (w >> 24) | (rt & 0xFFFFFF00);
    }
}

static inline void psx_swl(CPUState* ctx, uint32_t a, uint32_t rt) {
    uint32_t aligned = a & ~3u;
    uint32_t w = ctx->read32(aligned);
    switch (a & 3) {
    case 0:
        w = (w & 0xFFFFFF00) | (rt >> 24);
        break;
    case 1:
        w = (w & 0xFFFF0000) | (rt >> 16);
        break;
    case 2:
        w = (w & 0xFF000000) | (rt >> 8);
        break;
    default:
        w = rt;
        break;
    }
    ctx->write32(aligned, w);
}

static inline void psx_swr(CPUState* ctx, uint32_t a, uint32_t rt) {
    uint32_t aligned = a & ~3u;
    uint32_t w = ctx->read32(aligned);
    switch (a & 3) {
    case 0:
        w = rt;
        break;
    case 1:
        w = (w & 0xFF) | (rt << 8);
        break;
    case 2:
        w = (w & 0xFFFF) | (rt << 16);
        break;
    default:
        w = (w & 0xFFFFFF) | (rt << 24);
        break;
    }
    ctx->write32(aligned, w);
}
