// Reads of the emulation thread's plain words from another thread (the phase sampler, the
// watchdog): one relaxed atomic load, which the compiler can neither hoist out of a loop nor tear.
// The writers stay plain, so generated code and the core's hot paths do not change; a reader may
// see values a sample apart.
#pragma once

#include <cstddef>

template <typename T> T debug_peek(const T& word) {
    return __atomic_load_n(&word, __ATOMIC_RELAXED);
}

// Copies `count` bytes of the emulation thread's memory (guest RAM, records) the same way, one
// relaxed load per byte.
inline void debug_peek_bytes(void* out, const void* from, size_t count) {
    auto* dst = static_cast<unsigned char*>(out);
    const auto* src = static_cast<const unsigned char*>(from);
    for (size_t i = 0; i < count; ++i)
        dst[i] = __atomic_load_n(src + i, __ATOMIC_RELAXED);
}
