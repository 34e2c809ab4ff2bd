// BIOS calls served by the host (critical sections, ChangeThread) and the guest threads: thread
// control blocks (TCBs) in guest RAM, switched either by the scheduler run loop on the main
// stack (the high-level scheduler) or on host fibers, one per guest thread.
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>

struct PlatformFiber;

constexpr uint32_t PSX_TCB_OPEN = 0x4000;
constexpr uint32_t PSX_TCB_CLOSED = 0x1000;
constexpr uint32_t PSX_MAX_HOST_THREADS = 32;

// One fiber slot of the host-fiber mode; slots stay bound to their TCB once taken.
struct PsxHostThread {
    uint32_t tcb;
    PlatformFiber* fiber;
    PlatformFiber* return_fiber; // where to go when this thread's code runs out
    uint32_t return_tcb;         // thread that switched to this one most recently
    CPUState* cpu;
    uint32_t in_use;
    uint32_t owned;   // the fiber was created here
    uint32_t retired; // never resume this fiber again; the next switch makes a fresh one
};

// One TCB save or restore, kept for the debug server.
struct PsxThreadCtxRecord {
    uint32_t seq;
    uint32_t frame;
    uint8_t kind; // 0 save, 1 restore
    uint32_t tcb;
    uint32_t resume;
    uint32_t sp;
    uint32_t ra;
    uint32_t sr; // the live SR for a save, the restored SR for a restore
    uint32_t epc;
};

inline constexpr uint32_t PSX_THREAD_CTX_RING_SIZE = 256;

// The guest threads' record: the host thread (fiber) of each guest thread, the main fiber, and
// the ring of TCB saves and restores kept for the debug server.
struct GuestThreadsRecord {
    PsxHostThread s_host_threads[PSX_MAX_HOST_THREADS];
    PlatformFiber* s_main_fiber;
    PsxThreadCtxRecord g_thread_ctx_ring[PSX_THREAD_CTX_RING_SIZE];
    uint64_t g_thread_ctx_ring_seq;
};

extern GuestThreadsRecord g_guest_threads;

// Writes the running context into the TCB with the given resume address.
void psx_save_context_to_tcb(CPUState* ctx, uint32_t tcb, uint32_t resume);
void psx_sched_save_context(CPUState* ctx, uint32_t tcb, uint32_t resume);
// Restores the registers saved in a thread record; returns the record's resume address.
uint32_t psx_restore_context_from_tcb(CPUState* ctx, uint32_t tcb);
// The TCB's status word when the address is a valid TCB, else 0.
uint32_t psx_tcb_state(CPUState* ctx, uint32_t tcb);

PsxHostThread* psx_find_host_thread(uint32_t tcb);
PsxHostThread* psx_alloc_host_thread();
// Stack size of thread fibers in KiB (PSX_FIBER_STACK_KB, read once).
uint32_t psx_fiber_stack_kb();
// Marks the slot of the running fiber as never to be resumed (it leaves for an escape).
void psx_host_thread_abandon_current();
