// Signals in place of the Windows crash and console handlers.
//
// - The soft-exit signals (SIGINT, SIGTERM, SIGQUIT, SIGHUP) are blocked in every thread and
//   taken by one thread with sigwait, so their work runs in ordinary thread context.
// - The fault signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE) run a handler on an alternate signal
//   stack with what the fault left in the registers; the signal is then raised again with its
//   default action, so the process ends as the fault demands.
// - Every thread the program creates installs its own alternate signal stack, or a stack
//   overflow on it could not be reported.
// - A fatal signal (SIGABRT or a fault) raised while its thread runs the handler of another one
//   ends the process at once with its default action.
#pragma once

#include <cstdint>

struct PlatformFaultInfo {
    int signal = 0;
    uintptr_t pc = 0;
    uintptr_t fault_addr = 0; // si_addr
    const char* access = "?"; // "read", "write", "execute" for a page fault, else "?"
    uintptr_t rsp = 0;
    uintptr_t rax = 0;
    uintptr_t rcx = 0;
    uintptr_t rdx = 0;
    uintptr_t r8 = 0;
    uintptr_t r9 = 0;
    uintptr_t stack_lo = 0; // the stack rsp lies on (0 and 0 when unknown)
    uintptr_t stack_hi = 0;
    long thread_id = 0;
};

// While a modal dialog holds the main thread no safe point comes to serve a soft exit; the signal
// thread asks this and then ends the process itself at once. Nests. A child forked while a dialog
// is open (a message box drawn in a process of its own) dies with this process.
void platform_signals_modal_enter();
void platform_signals_modal_leave();
bool platform_signals_modal_active();
struct PlatformModalScope {
    PlatformModalScope() { platform_signals_modal_enter(); }
    ~PlatformModalScope() { platform_signals_modal_leave(); }
    PlatformModalScope(const PlatformModalScope&) = delete;
    PlatformModalScope& operator=(const PlatformModalScope&) = delete;
};

// Blocks the soft-exit signals in the calling thread; threads created afterwards inherit it. Call
// before any other thread starts.
void platform_signals_block_soft_exit();

// Starts the thread that waits for the soft-exit signals and calls `on_signal` with each one, in
// ordinary thread context. False when the thread cannot be created.
bool platform_signals_start_soft_exit_thread(void (*on_signal)(int signal));

// Installs `handler` for SIGABRT (on the aborting thread's own stack); after it returns the
// signal is raised again with its default action.
void platform_signals_install_abort(void (*handler)(int signal));

// Installs the fault handler for SIGSEGV, SIGBUS, SIGILL and SIGFPE; after it returns the signal
// is raised again with its default action.
void platform_signals_install_fault(void (*handler)(const PlatformFaultInfo* info));

// Gives the calling thread an alternate signal stack (once per thread) and notes its stack bounds.
void platform_signal_alt_stack_install();

// Restores the default action of `signal` and raises it again.
void platform_signal_reraise_default(int signal);
