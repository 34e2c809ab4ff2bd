/*
 * Keeps one address range per thread and matches a stack pointer first against that range, then
 * against the running fiber's. A thread that has not noted its range can match only a fiber, which
 * is why platform_stack_in_use notes it before looking up.
 */
#include "platform/platform_stack.h"

#include "platform/platform_fiber.h"

#include <pthread.h>

namespace {

thread_local PlatformStackRange t_stack;
thread_local bool t_stack_noted = false;

bool contains(const PlatformStackRange& r, uintptr_t sp) {
    // Half open: hi itself is outside, and an empty range (lo equal to hi) contains nothing.
    return sp >= r.lo && sp < r.hi;
}

} // namespace

bool platform_stack_note_current_thread() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
    void* base = nullptr;
    size_t size = 0;
    const bool ok = pthread_attr_getstack(&attr, &base, &size) == 0;
    // Released before ok is tested, so the failure path frees the attributes too.
    pthread_attr_destroy(&attr);
    if (!ok) return false;
    t_stack.lo = reinterpret_cast<uintptr_t>(base);
    t_stack.hi = t_stack.lo + size;
    t_stack_noted = true;
    return true;
}

bool platform_stack_noted(PlatformStackRange* out) {
    if (!t_stack_noted) return false;
    *out = t_stack;
    return true;
}

bool platform_stack_for_sp(uintptr_t sp, PlatformStackRange* out) {
    if (t_stack_noted && contains(t_stack, sp)) {
        *out = t_stack;
        return true;
    }
    PlatformStackRange fiber;
    if (platform_fiber_current_stack(&fiber.lo, &fiber.hi) && contains(fiber, sp)) {
        *out = fiber;
        return true;
    }
    return false;
}

uintptr_t platform_stack_in_use() {
    // This local's address stands in for the stack pointer: at 0x7f00 with hi 0x8000, 0x100 bytes
    // are in use.
    volatile char here = 0;
    const auto sp = reinterpret_cast<uintptr_t>(&here);
    if (!t_stack_noted) platform_stack_note_current_thread();
    PlatformStackRange range;
    return platform_stack_for_sp(sp, &range) ? range.hi - sp : 0;
}
