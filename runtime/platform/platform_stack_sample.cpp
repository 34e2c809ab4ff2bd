#include "platform/platform_stack_sample.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <time.h>
#include <ucontext.h>
#include <unwind.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// The sampling signal: the first real-time signal above the ones the C library keeps for itself
// plus this offset, so other users of the lowest real-time signals are left alone.
constexpr int kSignalOffset = 3;
constexpr long kNsPerMs = 1000000;
constexpr long kNsPerSecond = 1000000000;

int s_signal = 0;
bool s_installed = false;
std::once_flag s_install_once;
std::atomic<bool> s_has_target{false};
pthread_t s_target{};

// The request being answered: 0 when none. The sampler sets a fresh number before it signals;
// the handler answers only the request it started for, so a handler that runs after the sampler
// gave up writes into no sample the sampler has moved on from.
std::atomic<uint32_t> s_request{0};
uint32_t s_next_request = 0;
sem_t s_done;

// Filled by the handler on the target thread; read by the sampler after the completion post.
uintptr_t s_frames[kStackSampleMaxFrames];
std::atomic<int> s_count{0};

struct Walk {
    uintptr_t start; // the interrupted instruction; frames before it are the handler's own
    bool started;
    int count;
};

_Unwind_Reason_Code walk_frame(_Unwind_Context* context, void* arg) {
    Walk* w = static_cast<Walk*>(arg);
    int before_insn = 0;
    const uintptr_t ip = _Unwind_GetIPInfo(context, &before_insn);
    if (ip == 0) return _URC_END_OF_STACK;
    if (!w->started) {
        if (ip != w->start) return _URC_NO_REASON;
        w->started = true;
    }
    s_frames[w->count++] = ip;
    return w->count < kStackSampleMaxFrames ? _URC_NO_REASON : _URC_END_OF_STACK;
}

void on_sample_signal(int, siginfo_t*, void* context) {
    const int saved_errno = errno;
    uint32_t request = s_request.load(std::memory_order_acquire);
    if (request != 0) {
        const auto* uc = static_cast<const ucontext_t*>(context);
        Walk w{static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]), false, 0};
        _Unwind_Backtrace(walk_frame, &w);
        if (!w.started) { // the unwinder could not pass the signal frame: the pc alone
            s_frames[0] = w.start;
            w.count = 1;
        }
        s_count.store(w.count, std::memory_order_relaxed);
        if (s_request.compare_exchange_strong(request, 0, std::memory_order_release))
            sem_post(&s_done);
    }
    errno = saved_errno;
}

void install() {
    if (sem_init(&s_done, 0, 0) != 0) return;
    s_signal = SIGRTMIN + kSignalOffset;
    struct sigaction sa {};
    sa.sa_sigaction = on_sample_signal;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    if (sigaction(s_signal, &sa, nullptr) != 0) return;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, s_signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    s_installed = true;
}

_Unwind_Reason_Code count_frame(_Unwind_Context*, void* arg) {
    ++*static_cast<int*>(arg);
    return _URC_NO_REASON;
}

timespec deadline_after(uint32_t ms) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    long ns = ts.tv_nsec + static_cast<long>(ms % 1000) * kNsPerMs;
    ts.tv_sec += static_cast<time_t>(ms / 1000 + ns / kNsPerSecond);
    ts.tv_nsec = ns % kNsPerSecond;
    return ts;
}

void copy_cut(char* out, size_t size, const char* text) {
    std::strncpy(out, text, size - 1);
    out[size - 1] = '\0';
}

} // namespace

bool platform_stack_sample_set_target() {
    std::call_once(s_install_once, install);
    if (!s_installed) return false;
    s_target = pthread_self();
    s_has_target.store(true, std::memory_order_release);
    return true;
}

int platform_stack_sample_signal() {
    std::call_once(s_install_once, install);
    return s_signal;
}

bool platform_stack_sample_on_target() {
    return s_has_target.load(std::memory_order_acquire) && pthread_equal(pthread_self(), s_target);
}

void platform_stack_sample_warm_up() {
    int frames = 0;
    _Unwind_Backtrace(count_frame, &frames);
}

int platform_stack_sample(uintptr_t* out, int max, uint32_t wait_ms) {
    if (!s_has_target.load(std::memory_order_acquire) || platform_stack_sample_on_target())
        return 0;
    while (sem_trywait(&s_done) == 0) { // a late answer to an abandoned request
    }
    uint32_t request = ++s_next_request;
    if (request == 0) request = ++s_next_request;
    s_request.store(request, std::memory_order_release);
    if (pthread_kill(s_target, s_signal) != 0) {
        s_request.store(0, std::memory_order_relaxed);
        return 0;
    }
    const timespec deadline = deadline_after(wait_ms);
    int rc;
    while ((rc = sem_clockwait(&s_done, CLOCK_MONOTONIC, &deadline)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        // Gave up. When the handler answers anyway it finds no request and posts nothing.
        uint32_t expected = request;
        if (s_request.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) return 0;
        while (sem_wait(&s_done) != 0 && errno == EINTR) { // it answered meanwhile
        }
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    int n = s_count.load(std::memory_order_relaxed);
    if (n > max) n = max;
    std::memcpy(out, s_frames, static_cast<size_t>(n) * sizeof *out);
    return n;
}

bool platform_symbolize(uintptr_t address, PlatformSymbolInfo* out) {
    *out = PlatformSymbolInfo{};
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(address), &info) == 0) return false;
    if (info.dli_fname != nullptr && info.dli_fname[0] != '\0') {
        const char* slash = std::strrchr(info.dli_fname, '/');
        copy_cut(out->module, sizeof out->module, slash ? slash + 1 : info.dli_fname);
        out->has_module = true;
        out->rva = address - reinterpret_cast<uintptr_t>(info.dli_fbase);
    }
    if (info.dli_sname != nullptr && info.dli_saddr != nullptr) {
        int status = 0;
        char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        copy_cut(out->symbol, sizeof out->symbol,
                 status == 0 && demangled ? demangled : info.dli_sname);
        std::free(demangled);
        out->has_symbol = true;
        out->displacement = address - reinterpret_cast<uintptr_t>(info.dli_saddr);
    }
    return out->has_module || out->has_symbol;
}
