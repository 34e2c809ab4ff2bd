#include "psx/core/psx_bios_hle.h"

#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_hle_poll_skip.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_memory.h"
#include "psx/trace/debug_fntrace.h"
#include "psx_bios_backend.h"
#include "psx_cycles.h"
#include "util/util_heap_table.h"

#include <cstring>

constinit BiosHleRecord g_bios_hle{};

namespace {

constexpr uint32_t kEvcbSize = 28;
constexpr uint32_t kEvcbTableMin = 28;
constexpr uint32_t kEvcbTableMax = 114715; // 4,096 entries
constexpr uint32_t kEvFree = 0;
constexpr uint32_t kEvDisabled = 0x1000;
constexpr uint32_t kEvEnabled = 0x2000;
constexpr uint32_t kEvReady = 0x4000;
constexpr uint32_t kModeCall = 0x1000;
constexpr uint32_t kModeMark = 0x2000;
constexpr uint32_t kTestEvent = kPsxB0TestEvent;

PsxHleRingEntry* const s_ring =
    heap_table_startup<PsxHleRingEntry>(PSX_HLE_RING_SIZE, "kernel call ring");

uint32_t image_field(uint32_t PsxBiosImage::*field) {
    return psx_bios_active && psx_bios_active->image ? psx_bios_active->image->*field : 0;
}

// Word reads through the context's callback. When that callback is the bus and nothing watches,
// records or replays reads, a RAM word is loaded directly: the result is the same and no observer
// misses a read, while a game polling an event no longer pays a bus call for each word the kernel
// call and its record read. Whether reads may go direct is decided once per reader; a reader lives
// only across reads with no store or call between them, and nothing but those can arm a watch, a
// recording or a replay.
class WordReader {
  public:
    explicit WordReader(CPUState* cpu)
        : cpu_(cpu),
          ram_(cpu->read32 == psx_read_word && !psx_ram_fast_blocked() ? g_psx_ram : nullptr) {}

    [[gnu::always_inline]] uint32_t operator()(uint32_t address) const {
        constexpr uint32_t kLastKseg1 = 0xBFFFFFFFu;
        constexpr uint32_t kRamWindowEnd = 0x7FFFFF;
        const uint32_t p = address & 0x1FFFFFFF;
        const uint32_t offset = p & g_psx_ram_mask;
        if (ram_ == nullptr || address > kLastKseg1 || p > kRamWindowEnd ||
            offset > g_psx_ram_mask - (sizeof(uint32_t) - 1))
            return cpu_->read32(address);
        uint32_t v;
        std::memcpy(&v, ram_ + offset, sizeof v);
        return v;
    }

  private:
    CPUState* cpu_;
    const uint8_t* ram_;
};

[[gnu::always_inline]] inline uint32_t context_word(CPUState* cpu, uint32_t address) {
    return WordReader(cpu)(address);
}

uint32_t current_tcb(CPUState* cpu) {
    const WordReader word(cpu);
    const uint32_t pcb = word(0xA0000108);
    if (pcb == 0 || (pcb & 0x1FFFFFFF) >= g_memory_bus.g_psx_ram_size) return 0;
    return word(pcb);
}

// A call merges into an identical record among the newest eight, so records appended within eight
// of each other never share a key and the newest eight hold at most one match. That lets a call
// try first the depth the previous call merged at (a polling loop of several calls repeats at a
// fixed depth) without changing which record it merges into.
constexpr uint64_t kMergeWindow = 8;

bool same_call(const PsxHleRingEntry& e, uint32_t vec, uint32_t fn, const uint32_t* g, uint32_t v0,
               uint32_t tcb, uint8_t route, uint8_t exc) {
    return e.vec == vec && e.fn == fn && e.route == route && e.a0 == g[4] && e.a1 == g[5] &&
           e.a2 == g[6] && e.a3 == g[7] && e.ra == g[31] && e.v0 == v0 && e.tcb == tcb &&
           e.exc == exc;
}

PsxHleRingEntry& newest(uint64_t depth) {
    return s_ring[(g_bios_hle.s_ring_seq - depth) & (PSX_HLE_RING_SIZE - 1)];
}

// The record of one call, returned; inline in the kernel call that the host carried out (a game
// polling an event makes that call on every pass of its wait loop), out of line for the rest.
[[gnu::always_inline]] inline PsxHleRingEntry& record_call(uint32_t vec, uint32_t fn, CPUState* cpu,
                                                           uint32_t v0, uint8_t route) {
    const uint32_t tcb = current_tcb(cpu);
    const uint8_t exc = psx_get_in_exception() ? 1 : 0;
    const uint64_t now = psx_get_cycle_count();
    const uint32_t* g = cpu->gpr;
    const uint64_t look =
        g_bios_hle.s_ring_seq < kMergeWindow ? g_bios_hle.s_ring_seq : kMergeWindow;
    uint64_t depth = 0;
    if (g_bios_hle.s_merge_depth <= look &&
        same_call(newest(g_bios_hle.s_merge_depth), vec, fn, g, v0, tcb, route, exc))
        depth = g_bios_hle.s_merge_depth;
    for (uint64_t i = 1; depth == 0 && i <= look; ++i)
        if (same_call(newest(i), vec, fn, g, v0, tcb, route, exc)) depth = i;
    if (depth != 0) {
        PsxHleRingEntry& e = newest(depth);
        ++e.repeat;
        e.cycle_last = now;
        g_bios_hle.s_merge_depth = depth;
        return e;
    }
    s_ring[g_bios_hle.s_ring_seq & (PSX_HLE_RING_SIZE - 1)] = PsxHleRingEntry{g_bios_hle.s_ring_seq,
                                                                              now,
                                                                              now,
                                                                              vec,
                                                                              fn,
                                                                              g[4],
                                                                              g[5],
                                                                              g[6],
                                                                              g[7],
                                                                              g[31],
                                                                              v0,
                                                                              1,
                                                                              tcb,
                                                                              route,
                                                                              exc};
    ++g_bios_hle.s_ring_seq;
    return newest(1);
}

[[gnu::noinline]] void hle_record(uint32_t vec, uint32_t fn, CPUState* cpu, uint32_t v0,
                                  uint8_t route) {
    record_call(vec, fn, cpu, v0, route);
}

// The cost of a host-run kernel call, charged like a compiled block's.
void charge(uint32_t cycles) {
    psx_native_span_charge(cycles);
}

// The block a handle names, or 0 when its index lies outside the table: a failed OpenEvent's
// 0xFFFFFFFF would otherwise write far past the table into program RAM. The BIOS leaves such calls
// without effect too, so the host tier changes only timing.
uint32_t evcb_of(CPUState* cpu, uint32_t table, uint32_t n) {
    const uint32_t index = cpu->gpr[4] & 0xFFFF;
    return index < n ? table + kEvcbSize * index : 0;
}

void hle_set_event_status(CPUState* cpu, uint32_t entry, uint32_t status) {
    if (entry && context_word(cpu, entry + 4) != kEvFree) cpu->write32(entry + 4, status);
    cpu->gpr[2] = 1;
    charge(40);
}

// DeliverEvent and OpenEvent walk the table; kept out of line so that the frequent calls (a game
// polling TestEvent) save no registers for them.
[[gnu::noinline]] void deliver_event(CPUState* cpu, uint32_t table, uint32_t n) {
    const uint32_t cls = cpu->gpr[4];
    const uint32_t spec = cpu->gpr[5];
    const uint32_t ret = image_field(&PsxBiosImage::deliver_event_ret);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t e = table + kEvcbSize * i;
        if (context_word(cpu, e + 4) != kEvEnabled || context_word(cpu, e) != cls ||
            context_word(cpu, e + 8) != spec)
            continue;
        const uint32_t mode = context_word(cpu, e + 0xC);
        if (mode == kModeCall) {
            const uint32_t handler = context_word(cpu, e + 0x10);
            if (handler == 0 || ret == 0) continue;
            const uint32_t ra = cpu->gpr[31];
            cpu->gpr[31] = ret;
            psx_dispatch_call(cpu, handler, ret);
            cpu->gpr[31] = ra;
        } else if (mode == kModeMark) {
            cpu->write32(e + 4, kEvReady);
        }
    }
    cpu->gpr[2] = 0;
    charge(12 * n + 36);
}

[[gnu::noinline]] void open_event(CPUState* cpu, uint32_t table, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t e = table + kEvcbSize * i;
        if (context_word(cpu, e + 4) != kEvFree) continue;
        cpu->write32(e, cpu->gpr[4]);
        cpu->write32(e + 8, cpu->gpr[5]);
        cpu->write32(e + 0xC, cpu->gpr[6]);
        cpu->write32(e + 0x10, cpu->gpr[7]);
        cpu->write32(e + 4, kEvDisabled);
        cpu->gpr[2] = 0xF1000000u | i;
        charge(6 * (i + 1) + 40);
        return;
    }
    cpu->gpr[2] = 0xFFFFFFFF;
    charge(6 * n + 40);
}

// Carries out B0 function fn (7..13, WaitEvent excluded); false when it is left to the BIOS.
bool run_b0(CPUState* cpu, uint32_t fn) {
    const WordReader word(cpu);
    const uint32_t table = word(0xA0000120);
    const uint32_t size = word(0xA0000124);
    if (!g_bios_hle.s_call_hle_on || table == 0 || size < kEvcbTableMin || size > kEvcbTableMax ||
        fn < 7 || fn > 13 || fn == 10)
        return false;
    const uint32_t n = size / kEvcbSize;
    const uint32_t entry = evcb_of(cpu, table, n);
    switch (fn) {
    case 7:
        deliver_event(cpu, table, n);
        break;
    case 8:
        open_event(cpu, table, n);
        break;
    case 9:
        if (entry) cpu->write32(entry + 4, kEvFree);
        cpu->gpr[2] = 1;
        charge(36);
        break;
    case kTestEvent: {
        const bool ready = entry && word(entry + 4) == kEvReady;
        if (ready) cpu->write32(entry + 4, kEvEnabled);
        cpu->gpr[2] = ready ? 1 : 0;
        charge(40);
        break;
    }
    case 12:
        hle_set_event_status(cpu, entry, kEvEnabled);
        break;
    default:
        hle_set_event_status(cpu, entry, kEvDisabled);
        break;
    }
    return true;
}

} // namespace

void psx_bios_hle_configure(int calls, int boot_skip) {
    g_bios_hle.s_call_hle_on = calls != 0 && image_field(&PsxBiosImage::deliver_event_ret) != 0;
    g_bios_hle.s_boot_skip_on = boot_skip != 0 && image_field(&PsxBiosImage::shell_entry_phys) != 0;
    g_bios_hle.g_psx_bios_hle_shell_pending = g_bios_hle.s_boot_skip_on;
    g_bios_hle.g_psx_bios_hle_hook =
        (calls != 0 || g_bios_hle.s_boot_skip_on) ? bios_hle_dispatch : nullptr;
    psx_hle_poll_forget();
}

namespace {

// The two handled kinds of target live apart from the hook itself so that the hook, which sees
// every dispatched address, leaves at once for the others without saving registers.
[[gnu::noinline]] int kernel_call(CPUState* ctx, uint32_t physical) {
    const uint32_t fn = ctx->gpr[PSX_REG_T1];
    if (physical != kPsxVectorB0) {
        hle_record(physical, fn, ctx, 0, 0);
        return 0;
    }
    if (!run_b0(ctx, fn)) {
        // Left to the BIOS: a TestEvent is then polled by guest code from here.
        PsxHleRingEntry& record = record_call(kPsxVectorB0, fn, ctx, 0, 0);
        if (fn == kTestEvent) psx_guest_poll_at_test(ctx, &record);
        return 0;
    }
    PsxHleRingEntry& record = record_call(kPsxVectorB0, fn, ctx, ctx->gpr[PSX_REG_V0], 1);
    if (fn == kTestEvent && ctx->gpr[PSX_REG_V0] == 0) psx_hle_poll_after_test(ctx, record);
    return 1;
}

[[gnu::noinline]] int skip_shell(CPUState* ctx, uint32_t physical) {
    if (fntrace_is_game_started()) return 0;
    g_bios_hle.g_psx_bios_hle_shell_pending = false;
    ctx->gpr[PSX_REG_V0] = 0;
    hle_record(physical, 0, ctx, 0, 2);
    return 1;
}

} // namespace

int bios_hle_dispatch(CPUState* ctx, uint32_t physical) {
    if (psx_bios_hle_is_vector(physical)) return kernel_call(ctx, physical);
    // Once the shell was skipped (or when it is never skipped) no other address is handled.
    if (!g_bios_hle.g_psx_bios_hle_shell_pending) return 0;
    const uint32_t shell = image_field(&PsxBiosImage::shell_entry_phys);
    return shell != 0 && physical == shell ? skip_shell(ctx, physical) : 0;
}

PsxBiosHlePlan psx_bios_hle_plan(PsxBiosHlePlan* out, const PsxBiosHleRequest& r) {
    PsxBiosHlePlan plan{};
    if (r.bios_hle) {
        if (r.deliver_event_anchor)
            plan.call_hle = 1;
        else
            plan.call_hle_unavailable = 1;
    }
    const bool skip = ((r.bios_hle && !r.bios_hle_keep_intro) || r.fast_boot) && r.game_entry_known;
    if (skip) {
        if (r.shell_anchor)
            plan.boot_skip = 1;
        else
            plan.boot_skip_unavailable = 1;
    }
    if (out) *out = plan;
    return plan;
}

int psx_bios_hle_enabled() {
    return g_bios_hle.s_call_hle_on ? 1 : 0;
}

int psx_bios_hle_boot_skip_enabled() {
    return g_bios_hle.s_boot_skip_on ? 1 : 0;
}

int psx_bios_hle_boot_turbo_active() {
    return g_bios_hle.s_boot_skip_on && !fntrace_is_game_started() ? 1 : 0;
}

const char* psx_bios_hle_backend_name() {
    return g_bios_hle.s_call_hle_on ? "HLE (LLE fallback)" : "LLE (recompiled BIOS)";
}

uint64_t psx_hle_ring_seq() {
    return g_bios_hle.s_ring_seq;
}

const PsxHleRingEntry* psx_hle_ring_entry(uint64_t seq) {
    if (seq >= g_bios_hle.s_ring_seq || g_bios_hle.s_ring_seq - seq > PSX_HLE_RING_SIZE)
        return nullptr;
    return &s_ring[seq & (PSX_HLE_RING_SIZE - 1)];
}
