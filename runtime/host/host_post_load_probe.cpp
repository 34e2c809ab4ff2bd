/*
 * Follows the emulated machine for a fixed number of frames after a state load and reports on
 * stderr whether it draws again. Loading arms the probe and takes a baseline of running totals;
 * the end of each frame's scope then takes new totals, prints the differences and moves the
 * baseline on. A frame without GP0 traffic counts as stalled, and its program counters are tallied
 * until drawing resumes. The last frame prints the sums and switches the cycle diagnostics off.
 * All of this shares one global state, which a new load starts afresh.
 */
#include "host/host_post_load_probe.h"

#include "debug/debug_server.h"
#include "gl/gl_renderer.h"
#include "overlay_loader/overlay_loader.h"
#include "platform/platform_sdl3.h"
#include "platform/platform_switch_read.h"
#include "psx/cdrom/cdrom.h"
#include "psx/cdrom/cdrom_debug.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_idle_skip.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_mmio.h"
#include "psx/core/psx_vsync_query_hle.h"
#include "psx/gpu/gpu.h"
#include "psx/gpu/gpu_diag.h"
#include "psx_cycles.h"

#include <cstdio>
#include <cstring>

namespace {

// Distinct PCs a list can hold; later ones are dropped.
constexpr int kListedPcs = 8;
constexpr int kEarlyFrames = 32;
constexpr int kLineStride = 15;
// Tallies stop here rather than wrap to zero.
constexpr uint32_t kCountMax = 0xFFFFFFFFu;
// Strips the MIPS segment bits, so 0x80001234 and 0xA0001234 both give physical 0x00001234.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;
// The kernel's table of tables: the word here points at the process control block, whose first
// word is the running thread's control block.
constexpr uint32_t kKernelPcbPointer = 0x108;
// Indices into the COP0 registers: 12 is the status register and 13 the cause register.
constexpr int kSrReg = 12;
constexpr int kCauseReg = 13;
constexpr uint32_t kSrIec = 0x1;
constexpr int kSrIm2Shift = 10;
constexpr int kGpReg = 28;
// Two words of the game's gp-relative data, shown by their offsets.
constexpr uint32_t kGameWord9F8 = 0x9F8;
// Like the word above, read relative to the global pointer in register 28, so it means something
// only while that register holds the game's value.
constexpr uint32_t kGameWordA48 = 0xA48;
constexpr double kMsPerSecond = 1000.0;

// The running totals the probe reports as differences from the previous frame.
struct Counters {
    uint64_t gp0;
    uint64_t vb_raised, vb_delivered, vb_acked;
    uint64_t dirty_blocks, dirty_insns, dirty_pumps, stores;
    uint64_t svc;
    uint64_t adv_n, adv_cycles;
    // Filled by position and printed in the same order as e, fsr, fn, mid, eval and irq;
    // reordering one side would mislabel the numbers.
    uint64_t chk[6];
    OverlayCiSkipDiag ci;
    uint64_t idle_n, idle_cycles;
    uint64_t horizon_n, horizon_cycles;
};

// Parallel arrays of which the first `used` entries count; a zeroed list is an empty one.
struct PcList {
    uint32_t pc[kListedPcs];
    uint32_t count[kListedPcs];
    int used;
};

// The probe after a state load: whether it runs, the frames left, the counters at its start and
// the stall and live PCs it lists.
struct HostPostLoadProbe {
    // -1 means the switch has not been read yet, 0 off and 1 on.
    int32_t enabled = -1;
    int left = 0;
    // Number of the current frame, 1 for the first after the load.
    int i = 0;
    Counters base{};
    uint64_t last_counter = 0;
    uint64_t skip_tot = 0;
    uint64_t swap_tot = 0;
    uint64_t dirty_tot = 0;
    uint64_t gp0_tot = 0;
    int stall_run = 0;
    bool in_stall = false;
    // Takes the interrupt-check or resume PC and the dispatched function, while `live_pcs` takes
    // the CPU state's own PC.
    PcList stall_pcs{};
    PcList live_pcs{};
};
HostPostLoadProbe g_host_post_load_probe{};

// Serves both the baseline at arming and each frame's reading, so the two sides of a difference
// come from the same sources. A total added here also needs its place in the report line.
Counters read_counters() {
    Counters c{};
    c.gp0 = gpu_get_gp0_count();
    c.vb_raised = g_irq_check.process.g_vblank_raise_count;
    c.vb_delivered = interrupts_vblank_deliver_count();
    c.vb_acked = g_mmio.g_vblank_ack_count;
    c.dirty_blocks = g_dirty_ram.process.g_dirty_ram_blocks_run;
    c.dirty_insns = g_dirty_ram.process.g_dirty_ram_insns_run;
    c.dirty_pumps = g_dirty_ram.process.g_dirty_pump_count;
    c.stores = g_memory_bus.g_guest_store_count;
    c.svc = g_cycle_accounting.process.g_plp_svc_calls;
    c.adv_n = g_cycle_accounting.process.g_plp_adv_count;
    c.adv_cycles = g_cycle_accounting.process.g_plp_adv_cycles;
    psx_interrupt_check_path_diag(&c.chk[0], &c.chk[1], &c.chk[2], &c.chk[3], &c.chk[4], &c.chk[5]);
    overlay_loader_get_ci_skip_diag(&c.ci);
    const PsxIdleSkipStats idle = psx_idle_skip_stats();
    c.idle_n = idle.count;
    c.idle_cycles = idle.cycles;
    psx_vsync_query_hle_horizon_totals(&c.horizon_n, &c.horizon_cycles);
    return c;
}

// Unsigned, so a counter that wrapped still gives the right step: from 2^64 - 1 to 5 is 6. The
// return type matches the %llu in the report.
unsigned long long d(uint64_t now, uint64_t before) {
    return static_cast<unsigned long long>(now - before);
}

// Zero stands for an unknown PC and is not listed. Once eight PCs are held a ninth is ignored, but
// those already listed go on counting.
void list_note(PcList* list, uint32_t pc) {
    if (pc == 0) return;
    for (int i = 0; i < list->used; ++i) {
        if (list->pc[i] != pc) continue;
        if (list->count[i] != kCountMax) ++list->count[i];
        return;
    }
    if (list->used == kListedPcs) return;
    list->pc[list->used] = pc;
    list->count[list->used] = 1;
    ++list->used;
}

void list_dump(const PcList& list, const char* name, const char* tag) {
    if (list.used == 0) return;
    std::fprintf(stderr, "post_load_probe %s (%s):", name, tag != nullptr ? tag : "");
    // The two escaped bytes are the UTF-8 multiplication sign, so a PC seen three times reads
    // 0x80012340×3.
    for (int i = 0; i < list.used; ++i)
        std::fprintf(stderr, " 0x%08X\xC3\x97%u", list.pc[i], list.count[i]);
    std::fprintf(stderr, "\n");
}

// Forgets the stall only; the frame counts and the sums for the final line stay.
void clear_stall() {
    g_host_post_load_probe.stall_run = 0;
    g_host_post_load_probe.in_stall = false;
    g_host_post_load_probe.stall_pcs = PcList{};
    g_host_post_load_probe.live_pcs = PcList{};
}

uint32_t ram_word(uint32_t address) {
    // The remaining size is compared instead of adding 4 to the address. With 0x200000 bytes of
    // RAM, 0x1FFFFC leaves 4 and is read, while 0x1FFFFD leaves 3 and gives 0. A result of 0 can
    // thus mean a zero word or an address outside RAM.
    const uint32_t physical = address & kPhysicalMask;
    if (physical > g_memory_bus.g_psx_ram_size ||
        g_memory_bus.g_psx_ram_size - physical < sizeof(uint32_t))
        return 0;
    uint32_t v = 0;
    // memcpy allows an address that is not word aligned.
    std::memcpy(&v, ram + physical, sizeof v);
    return v;
}

// The running thread's control block, through the kernel's process control block.
uint32_t current_tcb() {
    const uint32_t pcb = ram_word(kKernelPcbPointer);
    // A null block pointer stops here; following it would report whatever lies at address 0 as a
    // thread.
    return pcb != 0 ? ram_word(pcb) : 0;
}

// Runs once per frame while frames are left. Sums, baseline and stall tallies are updated even
// when no line is printed.
void probe_frame(bool turbo, bool presented) {
    ++g_host_post_load_probe.i;
    --g_host_post_load_probe.left;
    const int i = g_host_post_load_probe.i;
    const bool last = g_host_post_load_probe.left == 0;

    uint64_t skipped = 0, swapped = 0, marks = 0;
    int32_t forced = 0;
    gl_renderer_present_probe_take(&skipped, &swapped, &marks, &forced);
    const Counters now = read_counters();
    // The old baseline is copied before it is replaced. It moves every frame, so the line for
    // frame 45 covers that frame alone and not those since the last printed line.
    const Counters was = g_host_post_load_probe.base;
    g_host_post_load_probe.base = now;
    const uint64_t counter = SDL_GetPerformanceCounter();
    // Ticks over frequency give seconds: 166,667 ticks at 10,000,000 per second print as 16.67 ms.
    const double host_ms = static_cast<double>(counter - g_host_post_load_probe.last_counter) *
                           kMsPerSecond / static_cast<double>(SDL_GetPerformanceFrequency());
    g_host_post_load_probe.last_counter = counter;
    const CPUState* cpu = debug_cpu_ptr;
    // Without a CPU state the register fields print as 0.
    const uint32_t live = cpu != nullptr ? cpu->pc : 0;
    const uint32_t ra = debug_guest_ra();
    const uint32_t irq_pc = psx_last_irq_check_pc();
    const uint32_t resume = psx_compiled_irq_resume_pc();
    const uint32_t func = g_dispatch.g_debug_current_func_addr;
    const int unit = g_dirty_ram.g_call_unit_depth;
    const int disp = g_dispatch.g_psx_dispatch_depth;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const int rect_dirty =
        gl_renderer_present_rect_dirty(info.x, info.y, info.width, info.visible_height);
    CdromDebugSnapshot cd{};
    cdrom_debug_snapshot(&cd);
    uint8_t in_exception = 0;
    uint64_t cooldown = 0;
    psx_get_freeze_diag(nullptr, nullptr, &in_exception, &cooldown, nullptr, nullptr);
    const uint32_t sr = cpu != nullptr ? cpu->cop0[kSrReg] : 0;
    const uint32_t cause = cpu != nullptr ? cpu->cop0[kCauseReg] : 0;
    const uint32_t gp = cpu != nullptr ? cpu->gpr[kGpReg] : 0;
    const auto game_word = [gp](uint32_t offset) {
        // With a zero gp the offset alone would address low RAM and show an unrelated word as game
        // data.
        return gp != 0 ? static_cast<int32_t>(ram_word(gp + offset)) : 0;
    };
    const uint32_t adv_max = g_cycle_accounting.process.g_plp_adv_max;
    // A maximum cannot be had as a difference, so it is cleared after reading and the next value
    // covers one frame.
    g_cycle_accounting.process.g_plp_adv_max = 0;

    const uint64_t gp0 = now.gp0 - was.gp0;
    g_host_post_load_probe.swap_tot += swapped;
    g_host_post_load_probe.skip_tot += skipped;
    g_host_post_load_probe.dirty_tot += marks;
    g_host_post_load_probe.gp0_tot += gp0;

    // Any movement of the GP0 count ends the stall, however small.
    const bool stall = gp0 == 0;
    if (stall) {
        ++g_host_post_load_probe.stall_run;
        g_host_post_load_probe.in_stall = true;
        // The resume PC stands in when no interrupt-check PC is known. If it equals `func`, noted
        // next, that PC's tally rises by two for this frame.
        list_note(&g_host_post_load_probe.stall_pcs, irq_pc != 0 ? irq_pc : resume);
        list_note(&g_host_post_load_probe.stall_pcs, func);
        list_note(&g_host_post_load_probe.live_pcs, live);
    } else if (g_host_post_load_probe.in_stall) {
        // The PCs on this line belong to the frame that drew again; those of the stall itself come
        // from the two lists, which must be dumped before they are cleared.
        std::fprintf(stderr,
                     "post_load_probe STALL_END at #%d after %d vblanks (irq_pc=0x%08X "
                     "resume=0x%08X func=0x%08X live=0x%08X ra=0x%08X unit=%d disp=%d)\n",
                     i, g_host_post_load_probe.stall_run, irq_pc, resume, func, live, ra, unit,
                     disp);
        post_load_probe_stall_pc_dump("end");
        post_load_probe_live_pc_dump("end");
        clear_stall();
    }

    // Stalled frames are all printed, others only up to frame 32, then at 45, 60 and so on, plus
    // the last one.
    if (stall || i <= kEarlyFrames || i % kLineStride == 0 || last) {
        // Arguments match the format by position. The 64-bit values are cast because uint64_t is
        // not unsigned long long on every platform.
        std::fprintf(
            stderr,
            "post_load_probe #%d: live=0x%08X ra=0x%08X irq_pc=0x%08X resume=0x%08X func=0x%08X "
            "store=0x%08X idle=0x%08X unit=%d disp=%d turbo=%d reached=%d swap=%llu skip=%llu "
            "dirty_marks=%llu force=%d rect_dirty=%d fb=%ux%u@(%u,%u) dis=%d d24=%d gp0=%llu "
            "cd(pend=%d cmd=0x%02X dly=%d read=%d rdly=%d xa=%d wait=%d boost=%d) exc=%d cool=%d "
            "istat=0x%X imask=0x%X vb(r=%llu d=%llu a=%llu) tcb=0x%08X gp9f8=%d gpA48=%d "
            "dirty_blks=%llu dins=%llu dpump=%llu stores=%llu sr=0x%08X iec=%d im2=%d "
            "cause=0x%08X cyc=%llu host_ms=%.2f chk(e=%llu fsr=%llu fn=%llu mid=%llu eval=%llu "
            "irq=%llu) ci(unit=%llu supp=%llu none=%llu sr=%llu deliv=%llu enter=%llu) "
            "adv(n=%llu sum=%llu max=%u svc=%llu) idle_skip(n=%llu cyc=%llu) hz(n=%llu "
            "cyc=%llu)\n",
            i, live, ra, irq_pc, resume, func, g_memory_bus.g_guest_last_store_addr,
            psx_idle_skip_stats().last_pc, unit, disp, turbo ? 1 : 0, presented ? 1 : 0,
            static_cast<unsigned long long>(swapped), static_cast<unsigned long long>(skipped),
            static_cast<unsigned long long>(marks), forced, rect_dirty,
            static_cast<unsigned>(info.width), static_cast<unsigned>(info.visible_height),
            static_cast<unsigned>(info.x), static_cast<unsigned>(info.y), info.disabled,
            info.depth24, static_cast<unsigned long long>(gp0), cd.pending_active, cd.pending_cmd,
            cd.pending_delay, cd.reading, cd.read_delay, cdrom_xa_stream_active() != 0 ? 1 : 0,
            cdrom_savestate_cd_wait_active() != 0 ? 1 : 0,
            cdrom_savestate_boost_vblanks_remaining() > 0 ? 1 : 0, in_exception,
            cooldown > 0 ? 1 : 0, i_stat, i_mask, d(now.vb_raised, was.vb_raised),
            d(now.vb_delivered, was.vb_delivered), d(now.vb_acked, was.vb_acked), current_tcb(),
            game_word(kGameWord9F8), game_word(kGameWordA48), d(now.dirty_blocks, was.dirty_blocks),
            d(now.dirty_insns, was.dirty_insns), d(now.dirty_pumps, was.dirty_pumps),
            d(now.stores, was.stores), sr, (sr & kSrIec) != 0 ? 1 : 0,
            static_cast<int>((sr >> kSrIm2Shift) & 1u), cause,
            static_cast<unsigned long long>(psx_get_cycle_count()), host_ms,
            d(now.chk[0], was.chk[0]), d(now.chk[1], was.chk[1]), d(now.chk[2], was.chk[2]),
            d(now.chk[3], was.chk[3]), d(now.chk[4], was.chk[4]), d(now.chk[5], was.chk[5]),
            d(now.ci.unit, was.ci.unit), d(now.ci.suppressed, was.ci.suppressed),
            d(now.ci.none, was.ci.none), d(now.ci.sr, was.ci.sr),
            d(now.ci.delivered, was.ci.delivered), d(now.ci.entered, was.ci.entered),
            d(now.adv_n, was.adv_n), d(now.adv_cycles, was.adv_cycles), adv_max,
            d(now.svc, was.svc), d(now.idle_n, was.idle_n), d(now.idle_cycles, was.idle_cycles),
            d(now.horizon_n, was.horizon_n), d(now.horizon_cycles, was.horizon_cycles));
    }

    if (!last) return;
    // A stall still open at the end has had no STALL_END line, so its lists are dumped here.
    if (g_host_post_load_probe.in_stall) {
        post_load_probe_stall_pc_dump("done-still-stalled");
        post_load_probe_live_pc_dump("done-still-stalled");
    }
    g_cycle_accounting.process.g_plp_cycle_diag = 0;
    std::fprintf(stderr,
                 "post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu dirty_tot=%llu "
                 "gp0_tot=%llu\n",
                 i, static_cast<unsigned long long>(g_host_post_load_probe.swap_tot),
                 static_cast<unsigned long long>(g_host_post_load_probe.skip_tot),
                 static_cast<unsigned long long>(g_host_post_load_probe.dirty_tot),
                 static_cast<unsigned long long>(g_host_post_load_probe.gp0_tot));
}

} // namespace

PostLoadProbeScope::~PostLoadProbeScope() {
    // Runs in the destructor, so it sees `turbo` and `presented` as they stand at the end of the
    // frame. An unarmed probe costs one comparison.
    if (g_host_post_load_probe.left > 0) probe_frame(turbo, presented);
}

void post_load_probe_on_load() {
    // The switch is read at the first load and then remembered.
    if (g_host_post_load_probe.enabled < 0)
        g_host_post_load_probe.enabled = fenwarp_switch::PSX_POST_LOAD_PROBE() ? 1 : 0;
    if (g_host_post_load_probe.enabled == 0) {
        g_host_post_load_probe.left = 0;
        g_cycle_accounting.process.g_plp_cycle_diag = 0;
        return;
    }
    // The cycle counters are zeroed before the baseline is read. Done afterwards, the first
    // frame's differences would start from the old, larger totals and wrap to huge numbers.
    g_cycle_accounting.process.g_plp_cycle_diag = 1;
    g_cycle_accounting.process.g_plp_svc_calls = 0;
    g_cycle_accounting.process.g_plp_adv_count = 0;
    g_cycle_accounting.process.g_plp_adv_cycles = 0;
    g_cycle_accounting.process.g_plp_adv_max = 0;
    g_host_post_load_probe.base = read_counters();
    g_host_post_load_probe.last_counter = SDL_GetPerformanceCounter();
    // A load during a running probe starts the full count again, from frame 1.
    g_host_post_load_probe.left = kPostLoadProbeFrames;
    g_host_post_load_probe.i = 0;
    g_host_post_load_probe.skip_tot = 0;
    g_host_post_load_probe.swap_tot = 0;
    g_host_post_load_probe.dirty_tot = 0;
    g_host_post_load_probe.gp0_tot = 0;
    clear_stall();
    gl_renderer_present_probe_reset();
    std::fprintf(stderr,
                 "savestate: post_load_probe armed (%d vblanks; PSX_POST_LOAD_PROBE=1; "
                 "live_pc/ci/adv diag on)\n",
                 kPostLoadProbeFrames);
}

int post_load_probe_frames_left() {
    return g_host_post_load_probe.left;
}

// Prints nothing for an empty list; a null tag leaves the parentheses empty.
void post_load_probe_stall_pc_dump(const char* tag) {
    list_dump(g_host_post_load_probe.stall_pcs, "stall_pcs", tag);
}

void post_load_probe_live_pc_dump(const char* tag) {
    list_dump(g_host_post_load_probe.live_pcs, "live_pcs", tag);
}

void post_load_probe_reset() {
    // Makes the next load read the switch again. The sums need no clearing here, since arming
    // zeroes them.
    g_host_post_load_probe.enabled = -1;
    g_host_post_load_probe.left = 0;
    clear_stall();
}
