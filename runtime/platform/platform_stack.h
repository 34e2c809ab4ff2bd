// Stack bounds for crash reports and stack samples. A thread notes its own bounds once, outside
// signal context (pthread_getattr_np allocates); a signal handler then only reads what was noted.
// When the stack pointer lies on a fiber of the thread, that fiber's stack is the one reported.
#pragma once

#include <cstdint>

struct PlatformStackRange {
    uintptr_t lo = 0; // lowest usable address
    uintptr_t hi = 0; // one past the highest (the stack's base: stacks grow down towards lo)
};

// Notes the calling thread's stack bounds; false when the system cannot tell them.
bool platform_stack_note_current_thread();

// The stack that `sp` lies on: the calling thread's noted stack or the running fiber's. False when
// `sp` lies on neither. Safe in signal context.
bool platform_stack_for_sp(uintptr_t sp, PlatformStackRange* out);

// The calling thread's noted stack; false when it never noted one. Safe in signal context.
bool platform_stack_noted(PlatformStackRange* out);

// Bytes of stack in use below the base of the stack the caller runs on (its thread's or the
// running fiber's); a thread that never noted its bounds notes them first, so not for signal
// context. 0 when the stack is unknown.
uintptr_t platform_stack_in_use();
