#include "platform/platform_signals.h"

#include "platform/platform_stack.h"
#include "platform/platform_thread.h"

#include <atomic>
#include <csignal>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr size_t kAltStackBytes = 64 * 1024;
constexpr int kSoftExitSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
// Page-fault error code bits (x86-64): the access was a write, or an instruction fetch.
constexpr uintptr_t kPageFaultWrite = 0x2;
constexpr uintptr_t kPageFaultFetch = 0x10;

// The calling thread's alternate signal stack, released when the thread ends.
struct AltStack {
    void* memory = nullptr;
    ~AltStack() {
        if (memory == nullptr) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(memory, kAltStackBytes);
    }
};
thread_local AltStack t_alt_stack;
void (*s_on_soft_exit)(int) = nullptr;
std::atomic<int> s_modal_depth{0};
pid_t s_modal_parent = 0;

void modal_fork_prepare() {
    s_modal_parent = getpid();
}

// In a child forked while a modal dialog is open (the windowing library may draw its message box
// in one): the child ends with this process, never outlives it. Async-signal-safe calls only.
void modal_fork_child() {
    if (s_modal_depth.load() == 0) return;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != s_modal_parent) _exit(0);
}
void (*s_on_fault)(const PlatformFaultInfo*) = nullptr;
void (*s_on_abort)(int) = nullptr;
// Set once the calling thread runs a fatal-signal handler (the process ends when it is done).
thread_local bool t_in_fatal_handler = false;

// True for the thread's first fatal signal. A fatal signal raised inside its handler (a fault in
// the report writer, an abort from a heap check it tripped) ends the process here, at once, with
// that signal's default action: no handler runs again over the half-done one.
bool first_fatal_signal(int signal) {
    if (!t_in_fatal_handler) {
        t_in_fatal_handler = true;
        return true;
    }
    platform_signal_reraise_default(signal);
    return false;
}

sigset_t soft_exit_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kSoftExitSignals)
        sigaddset(&set, s);
    return set;
}

void* soft_exit_thread(void*) {
    platform_signal_alt_stack_install();
    platform_thread_set_name("psx-signals");
    const sigset_t set = soft_exit_set();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) == 0 && s_on_soft_exit) s_on_soft_exit(signal);
    }
    return nullptr;
}

void abort_entry(int signal) {
    if (first_fatal_signal(signal) && s_on_abort) s_on_abort(signal);
    platform_signal_reraise_default(signal);
}

void fault_entry(int signal, siginfo_t* info, void* context) {
    if (!first_fatal_signal(signal)) return;
    PlatformFaultInfo f;
    f.signal = signal;
    f.fault_addr = reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr);
    if (const auto* uc = static_cast<const ucontext_t*>(context)) {
        const greg_t* r = uc->uc_mcontext.gregs;
        f.pc = static_cast<uintptr_t>(r[REG_RIP]);
        f.rsp = static_cast<uintptr_t>(r[REG_RSP]);
        f.rax = static_cast<uintptr_t>(r[REG_RAX]);
        f.rcx = static_cast<uintptr_t>(r[REG_RCX]);
        f.rdx = static_cast<uintptr_t>(r[REG_RDX]);
        f.r8 = static_cast<uintptr_t>(r[REG_R8]);
        f.r9 = static_cast<uintptr_t>(r[REG_R9]);
        if (signal == SIGSEGV) {
            const auto err = static_cast<uintptr_t>(r[REG_ERR]);
            f.access = (err & kPageFaultFetch)   ? "execute"
                       : (err & kPageFaultWrite) ? "write"
                                                 : "read";
        }
    }
    PlatformStackRange stack;
    if (platform_stack_for_sp(f.rsp, &stack)) {
        f.stack_lo = stack.lo;
        f.stack_hi = stack.hi;
    }
    f.thread_id = static_cast<long>(gettid());
    if (s_on_fault) s_on_fault(&f);
    platform_signal_reraise_default(signal);
}

} // namespace

void platform_signals_block_soft_exit() {
    const sigset_t set = soft_exit_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void platform_signals_modal_enter() {
    static std::once_flag registered;
    std::call_once(registered,
                   [] { pthread_atfork(modal_fork_prepare, nullptr, modal_fork_child); });
    s_modal_depth.fetch_add(1);
}

void platform_signals_modal_leave() {
    s_modal_depth.fetch_sub(1);
}

bool platform_signals_modal_active() {
    return s_modal_depth.load() > 0;
}

bool platform_signals_start_soft_exit_thread(void (*on_signal)(int signal)) {
    s_on_soft_exit = on_signal;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, soft_exit_thread, nullptr) != 0) return false;
    pthread_detach(thread);
    return true;
}

void platform_signals_install_abort(void (*handler)(int signal)) {
    s_on_abort = handler;
    struct sigaction sa {};
    sa.sa_handler = abort_entry;
    // On the thread's own stack, so the report can walk it (an abort is no stack overflow).
    sa.sa_flags = 0;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGABRT, &sa, nullptr);
}

void platform_signals_install_fault(void (*handler)(const PlatformFaultInfo* info)) {
    s_on_fault = handler;
    struct sigaction sa {};
    sa.sa_sigaction = fault_entry;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int s : kFaultSignals)
        sigaction(s, &sa, nullptr);
}

void platform_signal_alt_stack_install() {
    platform_stack_note_current_thread();
    if (t_alt_stack.memory != nullptr) return;
    void* mem =
        mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return;
    stack_t ss{};
    ss.ss_sp = mem;
    ss.ss_size = kAltStackBytes;
    if (sigaltstack(&ss, nullptr) != 0) {
        munmap(mem, kAltStackBytes);
        return;
    }
    t_alt_stack.memory = mem;
}

void platform_signal_reraise_default(int signal) {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(signal, &sa, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
}
