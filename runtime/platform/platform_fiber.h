// Fibers: stacks of their own that one thread switches between by hand (the guest threads of the
// BIOS run this way). A fiber belongs to the thread that created it and runs only there.
//
// No C++ exception ever leaves a fiber's entry function: one that escapes is caught at the
// entry, its text kept, and the fiber then ends as if the entry had returned. An ended fiber
// hands control back to the fiber that last switched to it or, when that one has ended too, to
// the thread's main fiber.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct PlatformFiber;

using PlatformFiberEntry = void (*)(void* arg);

// The calling thread's own fiber (its original stack), made on first use.
PlatformFiber* platform_fiber_main();

// The fiber now running on the calling thread (its main fiber when none was entered).
PlatformFiber* platform_fiber_current();

// A new fiber that will run entry(arg) on a stack of at least `stack_bytes` (rounded up to whole
// pages, at least 16 KiB) with an inaccessible guard page below it, so an overflow faults
// instead of overwriting memory. Null with a sentence in `error` on failure.
PlatformFiber* platform_fiber_create(size_t stack_bytes, PlatformFiberEntry entry, void* arg,
                                     std::string* error = nullptr);

// Saves the running fiber and continues `to`. Returns when some fiber switches back. False
// (nothing happens) when `to` is null or has ended.
bool platform_fiber_switch(PlatformFiber* to);

// The stack of the fiber now running on the calling thread, below its guard page; false on the
// thread's main fiber (its stack is the thread's own). Safe in signal context.
bool platform_fiber_current_stack(uintptr_t* lo, uintptr_t* hi);

// True once the fiber's entry function has returned or thrown.
bool platform_fiber_finished(const PlatformFiber* fiber);

// The text of the exception that ended the fiber; null when none did.
const char* platform_fiber_error(const PlatformFiber* fiber);

// Frees a fiber made by platform_fiber_create and its stack. False (nothing happens) for the
// running fiber or a thread's main fiber. A fiber that others may still switch or return to must
// not be deleted.
bool platform_fiber_delete(PlatformFiber* fiber);
