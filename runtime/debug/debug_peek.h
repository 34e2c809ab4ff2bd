// Reads of the emulation thread's plain words from another thread (the phase sampler, the
// watchdog): one relaxed atomic load, which the compiler can neither hoist out of a loop nor tear.
// The writers stay plain, so generated code and the core's hot paths do not change; a reader may
// see values a sample apart.
#pragma once

template <typename T> T debug_peek(const T& word) {
    return __atomic_load_n(&word, __ATOMIC_RELAXED);
}
