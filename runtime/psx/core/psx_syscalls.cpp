// SYSCALL service: critical sections, ChangeThread in both thread modes, and every other
// function as a Syscall exception into the guest kernel.
#include "psx/core/psx_syscalls.h"

#include "host_base/host_frame_count.h"
#include "platform/platform_fiber.h"
#include "platform/platform_switch_read.h"
#include "psx/core/psx_cpu_exceptions.h"
#include "psx/core/psx_datashards.h"
#include "psx/core/psx_device_state.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_scheduler.h"
#include "psx/core/psx_unknown_dispatch.h"
#include "psx/ports/debug_server_hooks.h"
#include "psx/ports/overlay_loader_table.h"
#include "psx/trace/debug_crash.h"
#include "psx/trace/debug_parity_trace.h"
#include "psx_guest_calls.h"

#include <cstdio>
#include <cstdlib>
#include <string>

// Zeroed by constant initialization, so all slots read as free before any dynamic initializer
// runs.
constinit GuestThreadsRecord g_guest_threads{};

namespace {

// No context may resume at this address: a save checks for it before writing the TCB, a restore
// after reading it, and both halt.
constexpr uint32_t kSentinel = PSX_EXCEPTION_SENTINEL;
// A fiber stack of PSX_FIBER_STACK_KB KiB is taken from this size up; anything else gets the floor.
constexpr int64_t kFiberStackLeastKb = 257;
// The largest value a uint32_t holds, so the narrowing in psx_fiber_stack_kb loses nothing.
constexpr int64_t kFiberStackMostKb = 0xFFFFFFFF;
constexpr uint32_t kFiberStackFloorKb = 256;

uint32_t& sr(CPUState* cpu) {
    return cpu->cop0[PSX_COP0_SR];
}

// Undoes one exception entry on the SR's stack of mode and interrupt-enable bits: bits 5..2 move
// down to 3..0 and bits 5..4 stay. 0x404 becomes 0x400 | 1 = 0x401, so interrupts enabled before
// the exception are enabled again.
uint32_t pop_mode_stack(uint32_t s) {
    return (s & ~0xFu) | ((s >> 2) & 0xF);
}

void thread_ctx_log(CPUState* cpu, uint8_t kind, uint32_t tcb, uint32_t resume) {
    // The low 8 bits of the sequence number pick the slot, so record 256 overwrites record 0.
    const uint64_t seq = g_guest_threads.g_thread_ctx_ring_seq++;
    g_guest_threads.g_thread_ctx_ring[seq & 0xFF] =
        PsxThreadCtxRecord{static_cast<uint32_t>(seq),
                           static_cast<uint32_t>(s_frame_count),
                           kind,
                           tcb,
                           resume,
                           cpu->gpr[PSX_REG_SP],
                           cpu->gpr[PSX_REG_RA],
                           cpu->cop0[PSX_COP0_SR],
                           cpu->cop0[PSX_COP0_EPC]};
}

[[noreturn]] void sentinel_fatal(uint32_t tcb, const char* where) {
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  "fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)",
                  kSentinel, tcb, where);
    psx_crash_file_write(buf);
    psx_fatal_halt(buf);
}

[[noreturn]] void thread_fatal(const char* text) {
    trap_crash(text);
    std::abort(); // the fatal halt does not return
}

// ChangeThread could not switch: continue in the context saved in the current TCB.
void fallback(CPUState* cpu) {
    // The word at guest address 0x108 points to the process control block, whose first word is the
    // current TCB's address.
    const uint32_t pcb = cpu->read32(0x108);
    const uint32_t q = pcb ? cpu->read32(pcb) : 0;
    if (pcb == 0 || q == 0) {
        // There is no TCB to load from, so the registers stay and this acts as a plain return from
        // exception to EPC.
        sr(cpu) = pop_mode_stack(sr(cpu));
        cpu->pc = cpu->cop0[PSX_COP0_EPC];
        return;
    }
    // Unlike psx_restore_context_from_tcb, this loads register 26 as stored, leaves Cause alone
    // and sets pc itself.
    for (uint32_t n = 1; n < 32; ++n)
        cpu->gpr[n] = cpu->read32(q + 8 + 4 * n);
    cpu->hi = cpu->read32(q + 0x8C);
    cpu->lo = cpu->read32(q + 0x90);
    psx_sr_write(cpu, pop_mode_stack(cpu->read32(q + 0x94)));
    cpu->pc = cpu->read32(q + 0x88);
    // The loaded context replaces the one being handled, so the handler's host frames are left by
    // an escape; its reason has to be set before the jump.
    if (psx_get_in_exception()) {
        g_irq_check.g_exc_escape_reason = PSX_EXC_REASON_CONTEXT_RESTORED;
        g_irq_check.g_rfe_escape_pending = 0;
        psx_exception_longjmp();
    }
}

void thread_fiber_entry(void* arg);

// The slot of G with a fiber that can be resumed, or a fresh fiber for it.
PsxHostThread* get_or_create_host_thread(CPUState* cpu, uint32_t g) {
    // A live fiber still holds the host stack on which the guest thread paused, so it is resumed
    // and not rebuilt.
    PsxHostThread* t = psx_find_host_thread(g);
    if (t && t->fiber && !t->retired) return t;
    // Deleting the running fiber would free the stack this code stands on, and a fiber without the
    // owned mark, such as the main one, was not created here.
    if (t && t->owned && t->fiber && t->fiber != platform_fiber_current())
        platform_fiber_delete(t->fiber);
    if (t == nullptr) t = psx_alloc_host_thread();
    *t = PsxHostThread{g, nullptr, nullptr, 0, cpu, 1, 1, 0};
    std::string error;
    // The size is widened before the multiplication: 4194304 KiB times 1024 is 2^32, which would
    // be 0 in 32 bits.
    t->fiber = platform_fiber_create(static_cast<size_t>(psx_fiber_stack_kb()) * 1024,
                                     thread_fiber_entry, t, &error);
    if (t->fiber == nullptr) thread_fatal("psx_fiber_create failed for BIOS thread");
    return t;
}

// Runs after this fiber was switched back to: performs an escape raised on another fiber.
void take_pending_escapes() {
    // A C++ exception unwinds only the stack it is thrown on, so an escape meant for another fiber
    // waits as a flag until that fiber runs. Each flag is cleared before its throw, or the next
    // switch back would throw again.
    PlatformFiber* cur = platform_fiber_current();
    if (psx_core_internal::g_sched.g_pending_sched_escape && cur == platform_fiber_main()) {
        psx_core_internal::g_sched.g_pending_sched_escape = 0;
        throw PsxSchedulerEscape{};
    }
    if (g_irq_check.g_pending_exception_longjmp && cur == g_irq_check.g_exception_owner_fiber) {
        const int code = g_irq_check.g_pending_exception_longjmp;
        g_irq_check.g_pending_exception_longjmp = 0;
        g_overlay_loader_table.shadow_escape_fixup(psx_exception_setjmp_epoch());
        throw PsxExceptionEscape{code};
    }
}

// Switches to another fiber; each fiber keeps its own dispatcher depth.
void switch_fiber(PlatformFiber* to) {
    // The local copy survives on this fiber's stack: a caller at depth 3 gets 3 back even though a
    // fresh fiber set the shared counter to 0.
    const int32_t depth = g_dispatch.g_psx_dispatch_depth;
    platform_fiber_switch(to);
    g_dispatch.g_psx_dispatch_depth = depth;
}

// Body of a fresh fiber. Later switches away and back happen inside the psx_dispatch call, so what
// follows it runs once the thread's guest code has run out. A resume address of 0 goes there
// directly.
void thread_fiber_entry(void* arg) {
    auto* t = static_cast<PsxHostThread*>(arg);
    CPUState* cpu = t->cpu;
    g_dispatch.g_psx_dispatch_depth = 0;
    debug_server_hooks().log_thread_event(10, cpu, psx_sched_current_tcb(cpu), t->tcb, 0);
    psx_sched_set_current_tcb(cpu, t->tcb);
    const uint32_t r = psx_restore_context_from_tcb(cpu, t->tcb);
    g_unknown_dispatch.g_pc0_reason = 0;
    if (r != 0) psx_dispatch(cpu, r);
    debug_server_hooks().log_thread_event(psx_get_in_exception() ? 26 : 13, cpu,
                                          psx_sched_current_tcb(cpu), t->tcb,
                                          g_unknown_dispatch.g_pc0_reason);
    debug_server_hooks().log_thread_event(11, cpu, psx_sched_current_tcb(cpu), t->tcb, r);
    t->retired = 1;
    // The return route is read only now because change_thread_fibers rewrites it at each switch to
    // this thread: if A started it and C resumed it last, control goes to C.
    if (t->return_fiber) {
        if (psx_sched_tcb_valid(cpu, t->return_tcb)) {
            psx_sched_set_current_tcb(cpu, t->return_tcb);
            psx_restore_context_from_tcb(cpu, t->return_tcb);
        }
        debug_server_hooks().log_thread_event(12, cpu, t->tcb, t->return_tcb, 0);
        // The slot is already retired, so a later switch to this TCB builds a new fiber; resuming
        // this one would run into the fatal halt below.
        platform_fiber_switch(t->return_fiber);
    }
    thread_fatal("BIOS thread fiber returned with no scheduler target");
}

// Saves d, makes g current and leaves an escape record naming g for the scheduler; g's registers
// are not loaded here. The target is checked before the save, so a refused switch leaves d's TCB
// as it was.
void change_thread_hle(CPUState* cpu, uint32_t d, uint32_t g) {
    if (cpu->read32(g) != PSX_TCB_OPEN) {
        debug_server_hooks().log_thread_event(7, cpu, d, g, 0);
        fallback(cpu);
        return;
    }
    const uint32_t st = psx_tcb_state(cpu, d);
    if (st == PSX_TCB_OPEN || st == PSX_TCB_CLOSED)
        psx_save_context_to_tcb(cpu, d, cpu->gpr[PSX_REG_RA]);
    // The first thread to switch away is taken as the main one, and later switches keep it.
    if (psx_core_internal::g_sched.g_sched_main_tcb == 0)
        psx_core_internal::g_sched.g_sched_main_tcb = d;
    psx_sched_set_current_tcb(cpu, g);
    psx_core_internal::g_sched.g_sched_return_tcb = d;
    psx_core_internal::g_sched.g_sched_escape = PsxSchedEscapeRecord{PSX_SCHED_THREAD_SWITCH, g, 0};
    sched_escape_ring_log(cpu, 1, d, g, 0);
    debug_server_hooks().log_thread_event(8, cpu, d, g, 0);
    if (parity_trace_is_armed())
        parity_trace_record(PARITY_YIELD, cpu->pc, cpu->gpr[PSX_REG_RA], cpu->gpr[PSX_REG_SP], g,
                            traps_parity_rw, cpu);
    psx_scheduler_escape();
}

// The call pauses inside switch_fiber and finishes only when another fiber switches back. Its
// locals d and resume_d live on the paused stack, so they still describe the right thread then.
void change_thread_fibers(CPUState* cpu, uint32_t d, uint32_t g) {
    if (g_guest_threads.s_main_fiber == nullptr) {
        g_guest_threads.s_main_fiber = platform_fiber_main();
        if (g_guest_threads.s_main_fiber == nullptr)
            thread_fatal("psx_fiber_convert_thread failed");
    }
    PlatformFiber* cur = platform_fiber_current();
    PsxHostThread* s = psx_find_host_thread(d);
    if (s == nullptr) s = psx_alloc_host_thread();
    // Binds d to the fiber running it now, so that a later ChangeThread to d finds this paused
    // stack.
    s->tcb = d;
    s->fiber = cur;
    s->cpu = cpu;
    s->in_use = 1;
    s->owned = cur != g_guest_threads.s_main_fiber ? 1 : 0;
    s->retired = 0;
    bool resume_d = false;
    const uint32_t st = psx_tcb_state(cpu, d);
    if (st == PSX_TCB_OPEN || st == PSX_TCB_CLOSED) {
        psx_save_context_to_tcb(cpu, d, cpu->gpr[PSX_REG_RA]);
        resume_d = st == PSX_TCB_OPEN;
    }
    if (!resume_d) {
        // A closed thread's context is saved, but its fiber is given up: a later switch to this
        // TCB starts a fresh one.
        if (st == PSX_TCB_CLOSED) s->retired = 1;
        debug_server_hooks().log_thread_event(6, cpu, d, g, 0);
    }
    if (cpu->read32(g) != PSX_TCB_OPEN) {
        debug_server_hooks().log_thread_event(7, cpu, d, g, 0);
        fallback(cpu);
        return;
    }
    PsxHostThread* t = get_or_create_host_thread(cpu, g);
    t->return_fiber = s->fiber;
    t->return_tcb = d;
    psx_sched_set_current_tcb(cpu, g);
    // All fibers share one CPUState, so g's registers must be in place before its fiber continues.
    psx_restore_context_from_tcb(cpu, g);
    debug_server_hooks().log_thread_event(8, cpu, d, g, 0);
    switch_fiber(t->fiber);

    // This comes before the reload: a throw leaves the function, and d's registers are then not
    // loaded.
    take_pending_escapes();
    // Other guest code ran during the pause and may have changed the TCBs, so d is checked again.
    if (resume_d && psx_sched_tcb_valid(cpu, d)) {
        psx_sched_set_current_tcb(cpu, d);
        psx_restore_context_from_tcb(cpu, d);
    }
    debug_server_hooks().log_thread_event(9, cpu, g, d, 0);
    g_unknown_dispatch.g_pc0_reason = 2;
    // The resume address from the restore is not used: d continues by returning up its own host
    // stack.
    cpu->pc = 0;
}

void change_thread(CPUState* cpu, uint32_t g) {
    const uint32_t d = psx_sched_current_tcb(cpu);
    debug_server_hooks().log_thread_event(psx_get_in_exception() ? 24 : 20, cpu, d, g, cpu->pc);
    if (psx_get_in_exception()) {
        fallback(cpu); // no switch while an exception is being delivered
        return;
    }
    // A shard replayed for comparison bails out instead of switching threads.
    if (g_overlay_loader_table.shadow_native_thread_switch_bail()) return;
    const bool hle = psx_hle_scheduler_enabled() != 0;
    if (!hle) {
        ds_note_thread_switch();
        debug_server_hooks().log_thread_event(3, cpu, d, g, 0);
    }
    // Tested before the d == g case, so a switch to itself with an invalid TCB also takes the
    // fallback.
    if (!psx_sched_tcb_valid(cpu, d) || !psx_sched_tcb_valid(cpu, g)) {
        debug_server_hooks().log_thread_event(4, cpu, d, g, 0);
        fallback(cpu);
        return;
    }
    if (d == g) {
        debug_server_hooks().log_thread_event(5, cpu, g, g, cpu->gpr[PSX_REG_RA]);
        cpu->pc = 0;
        if (!hle) g_unknown_dispatch.g_pc0_reason = 1;
        return;
    }
    if (hle)
        change_thread_hle(cpu, d, g);
    else
        change_thread_fibers(cpu, d, g);
}

} // namespace

void psx_syscall(CPUState* ctx, uint32_t /*code*/) {
    const uint32_t slot_branch = psx_cpu_slot_take(); // in a delay slot: the branch
    switch (ctx->gpr[PSX_REG_A0]) {
    case 1: // EnterCriticalSection
        // Returns the old interrupt enable: with SR 0x401 the first call gives 1 and leaves 0x400,
        // a nested call gives 0.
        ctx->gpr[PSX_REG_V0] = sr(ctx) & 1;
        sr(ctx) &= ~1u;
        g_unknown_dispatch.g_pc0_reason = 3;
        ctx->pc = 0;
        return;
    case 2: // ExitCriticalSection
        // Sets the interrupt enable (bit 0) and the mask bit of the hardware interrupt line (bit
        // 10).
        sr(ctx) |= 0x401;
        g_unknown_dispatch.g_pc0_reason = 3;
        ctx->pc = 0;
        return;
    case 3: // ChangeThread
        change_thread(ctx, ctx->gpr[PSX_REG_A1]);
        return;
    default:
        break;
    }
    // This is the general exception vector; a zero word there means that the guest kernel has
    // installed no handler.
    if (ctx->read32(0x80000080) == 0) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "SYSCALL %u with no handler @ PC=0x%08X",
                      ctx->gpr[PSX_REG_A0], ctx->pc);
        trap_crash(buf);
        ctx->pc = 0;
        return;
    }
    psx_dispatch(ctx, psx_cpu_exception_frame(ctx, ctx->pc, {kPsxExcSyscall, 0}, slot_branch));
}

void psx_save_context_to_tcb(CPUState* ctx, uint32_t tcb, uint32_t resume) {
    if (resume == kSentinel) sentinel_fatal(tcb, "save_context_to_tcb");
    // Register n goes to tcb + 8 + 4 * n, so SP (29) lands at 0x7C and RA (31) at 0x84, just below
    // the resume address. Register 26 is left out because a restore puts the resume address in it.
    for (uint32_t n = 1; n < 32; ++n)
        if (n != 26) ctx->write32(tcb + 8 + 4 * n, ctx->gpr[n]);
    const uint32_t s = sr(ctx);
    ctx->write32(tcb + 0x88, resume);
    ctx->write32(tcb + 0x8C, ctx->hi);
    ctx->write32(tcb + 0x90, ctx->lo);
    // Stores SR as if an exception had been entered, which the pop in the restore undoes: 0x401 is
    // stored as 0x404 and comes back as 0x401.
    ctx->write32(tcb + 0x94, (s & ~0x3Fu) | ((s & 0xF) << 2));
    ctx->write32(tcb + 0x98, ctx->cop0[PSX_COP0_CAUSE]);
    thread_ctx_log(ctx, 0, tcb, resume);
    debug_server_hooks().log_thread_event(1, ctx, tcb, tcb, resume);
}

void psx_sched_save_context(CPUState* ctx, uint32_t tcb, uint32_t resume) {
    psx_save_context_to_tcb(ctx, tcb, resume);
}

// Leaves pc alone, so a caller that wants to jump must use the returned address.
uint32_t psx_restore_context_from_tcb(CPUState* ctx, uint32_t tcb) {
    for (uint32_t n = 1; n < 32; ++n)
        if (n != 26) ctx->gpr[n] = ctx->read32(tcb + 8 + 4 * n);
    ctx->hi = ctx->read32(tcb + 0x8C);
    ctx->lo = ctx->read32(tcb + 0x90);
    psx_sr_write(ctx, pop_mode_stack(ctx->read32(tcb + 0x94)));
    ctx->cop0[PSX_COP0_CAUSE] = ctx->read32(tcb + 0x98);
    // Must follow the Cause write, whose interrupt-pending bit dates from the time of the save.
    psx_irq_refresh_cause_ip2();
    const uint32_t r = ctx->read32(tcb + 0x88);
    ctx->gpr[26] = r;
    if (r == kSentinel) sentinel_fatal(tcb, "restore_context_from_tcb");
    thread_ctx_log(ctx, 1, tcb, r);
    debug_server_hooks().log_thread_event(2, ctx, psx_sched_current_tcb(ctx), tcb, r);
    return r;
}

// The 0 for an invalid address equals neither PSX_TCB_OPEN nor PSX_TCB_CLOSED, so callers skip the
// save.
uint32_t psx_tcb_state(CPUState* ctx, uint32_t tcb) {
    return psx_sched_tcb_valid(ctx, tcb) ? ctx->read32(tcb) : 0;
}

PsxHostThread* psx_find_host_thread(uint32_t tcb) {
    // The in_use test keeps a lookup of TCB 0 from matching a zeroed free slot.
    for (PsxHostThread& t : g_guest_threads.s_host_threads)
        if (t.in_use && t.tcb == tcb) return &t;
    return nullptr;
}

// Retired slots stay in use, so the limit counts distinct TCBs: a 33rd one is fatal. Pointers stay
// valid because the table never moves.
PsxHostThread* psx_alloc_host_thread() {
    for (PsxHostThread& t : g_guest_threads.s_host_threads) {
        if (t.in_use) continue;
        t = PsxHostThread{};
        t.in_use = 1;
        return &t;
    }
    thread_fatal("BIOS thread fiber table full");
}

uint32_t psx_fiber_stack_kb() {
    // Out-of-range values are not clamped to the nearest end: 0, -1 and 2^32 all give 256, while
    // 257 is taken as it is.
    const int64_t n = fenwarp_switch::PSX_FIBER_STACK_KB();
    return n >= kFiberStackLeastKb && n <= kFiberStackMostKb ? static_cast<uint32_t>(n)
                                                             : kFiberStackFloorKb;
}

// Marks every slot that holds the running fiber, not just the first, and deletes nothing since its
// stack is still in use.
void psx_host_thread_abandon_current() {
    PlatformFiber* cur = platform_fiber_current();
    for (PsxHostThread& t : g_guest_threads.s_host_threads)
        if (t.in_use && t.fiber == cur) t.retired = 1;
}
