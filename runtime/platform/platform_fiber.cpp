#include "platform/platform_fiber.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

// The C++ runtime keeps, per thread, the chain of exceptions being handled and the count of those
// in flight (the Itanium C++ ABI's __cxa_eh_globals). Each fiber needs its own: a fiber switched
// out inside a catch block must not have its exception ended or replaced by another fiber's.
struct FiberEhState {
    void* caught_exceptions = nullptr;
    unsigned int uncaught_exceptions = 0;
};

struct PlatformFiber {
    ucontext_t context{};
    PlatformFiberEntry entry = nullptr;
    void* arg = nullptr;
    void* mapping = nullptr; // guard page + stack; null for a thread's main fiber
    size_t mapping_bytes = 0;
    uintptr_t stack_lo = 0; // the usable stack above the guard page
    uintptr_t stack_hi = 0;
    PlatformFiber* resume_to = nullptr; // the fiber that last switched here
    FiberEhState eh;                    // saved while the fiber is switched out
    bool finished = false;
    bool failed = false;
    // Fixed storage: recording a failure must not allocate (and so cannot throw) on the way out.
    char error[256] = {};
};

namespace {

constexpr size_t kMinStackBytes = 16 * 1024;

thread_local PlatformFiber t_main_fiber;
thread_local PlatformFiber* t_current = nullptr;

FiberEhState& thread_eh_state() {
    return *reinterpret_cast<FiberEhState*>(abi::__cxa_get_globals());
}

void record_failure(PlatformFiber* fiber, const char* text) {
    fiber->failed = true;
    std::strncpy(fiber->error, text, sizeof(fiber->error) - 1);
}

// makecontext passes only int arguments, so the fiber pointer travels as two halves.
void fiber_start(unsigned low, unsigned high) {
    auto* self = reinterpret_cast<PlatformFiber*>((static_cast<uintptr_t>(high) << 32) | low);
    try {
        self->entry(self->arg);
    } catch (const std::exception& e) {
        record_failure(self, e.what());
    } catch (...) {
        record_failure(self, "unknown exception");
    }
    self->finished = true;
    // The last switcher may itself have ended meanwhile; its saved context is then stale.
    PlatformFiber* back = self->resume_to;
    if (back == nullptr || back->finished) back = &t_main_fiber;
    thread_eh_state() = back->eh;
    t_current = back;
    setcontext(&back->context);
}

} // namespace

PlatformFiber* platform_fiber_main() {
    return &t_main_fiber;
}

PlatformFiber* platform_fiber_current() {
    return t_current != nullptr ? t_current : &t_main_fiber;
}

PlatformFiber* platform_fiber_create(size_t stack_bytes, PlatformFiberEntry entry, void* arg,
                                     std::string* error) {
    auto fail = [error](const char* what) -> PlatformFiber* {
        if (error != nullptr) *error = std::string(what) + ": " + std::strerror(errno);
        return nullptr;
    };
    if (entry == nullptr) {
        errno = EINVAL;
        return fail("cannot create a fiber without an entry function");
    }
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t stack = stack_bytes < kMinStackBytes ? kMinStackBytes : stack_bytes;
    stack = (stack + page - 1) / page * page;
    const size_t total = stack + page;
    void* mapping = mmap(nullptr, total, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) return fail("cannot map a fiber stack");
    // Stacks grow down: the lowest page is the guard.
    if (mprotect(mapping, page, PROT_NONE) != 0) {
        const int saved = errno;
        munmap(mapping, total);
        errno = saved;
        return fail("cannot protect a fiber stack's guard page");
    }

    auto* fiber = new PlatformFiber;
    fiber->entry = entry;
    fiber->arg = arg;
    fiber->mapping = mapping;
    fiber->mapping_bytes = total;
    if (getcontext(&fiber->context) != 0) {
        const int saved = errno;
        munmap(mapping, total);
        delete fiber;
        errno = saved;
        return fail("cannot prepare a fiber");
    }
    fiber->context.uc_stack.ss_sp = static_cast<char*>(mapping) + page;
    fiber->context.uc_stack.ss_size = stack;
    fiber->stack_lo = reinterpret_cast<uintptr_t>(mapping) + page;
    fiber->stack_hi = fiber->stack_lo + stack;
    fiber->context.uc_link = nullptr; // fiber_start never returns
    const auto bits = reinterpret_cast<uintptr_t>(fiber);
    makecontext(&fiber->context, reinterpret_cast<void (*)()>(fiber_start), 2,
                static_cast<unsigned>(bits & 0xffffffffu), static_cast<unsigned>(bits >> 32));
    return fiber;
}

bool platform_fiber_switch(PlatformFiber* to) {
    PlatformFiber* from = platform_fiber_current();
    if (to == nullptr || to->finished) return false;
    if (to == from) return true;
    to->resume_to = from;
    FiberEhState& eh = thread_eh_state();
    from->eh = eh;
    eh = to->eh;
    t_current = to;
    swapcontext(&from->context, &to->context);
    return true;
}

bool platform_fiber_current_stack(uintptr_t* lo, uintptr_t* hi) {
    const PlatformFiber* f = t_current;
    if (f == nullptr || f->mapping == nullptr) return false;
    *lo = f->stack_lo;
    *hi = f->stack_hi;
    return true;
}

bool platform_fiber_finished(const PlatformFiber* fiber) {
    return fiber != nullptr && fiber->finished;
}

const char* platform_fiber_error(const PlatformFiber* fiber) {
    return fiber != nullptr && fiber->failed ? fiber->error : nullptr;
}

bool platform_fiber_delete(PlatformFiber* fiber) {
    if (fiber == nullptr || fiber->mapping == nullptr || fiber == platform_fiber_current())
        return false;
    munmap(fiber->mapping, fiber->mapping_bytes);
    delete fiber;
    return true;
}
