// Stack samples of one chosen thread, taken from another thread: the sampler sends the chosen
// thread a real-time signal, whose handler walks that thread's own stack into a static array
// (nothing allocated, no lock taken) and posts completion. Names for the addresses are looked up
// afterwards on the sampling thread, from the dynamic symbol table (the program links with
// -rdynamic), so the sampled thread is never held while libraries are read.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kStackSampleMaxFrames = 128;

// Makes the calling thread the one that samples are taken of, and reserves the sampling signal
// for the process (once). False when the signal cannot be installed; no sample is taken then.
bool platform_stack_sample_set_target();
// The sampling signal (a thread that blocks it cannot be sampled; tests use that).
int platform_stack_sample_signal();
// True on the thread chosen above.
bool platform_stack_sample_on_target();

// Runs the unwinder once on the calling thread, so that its first use inside the signal handler
// loads nothing.
void platform_stack_sample_warm_up();

// Interrupts the target thread and stores up to `max` code addresses of its stack into `out`,
// starting at the interrupted instruction, then the return addresses outward. Waits at most
// `wait_ms` for the answer. The count, 0 when there is no target, when called on the target
// itself, or when the target did not answer in time.
int platform_stack_sample(uintptr_t* out, int max, uint32_t wait_ms);

inline constexpr size_t kPlatformSymbolBytes = 512;
inline constexpr size_t kPlatformModuleBytes = 256;

// What the dynamic symbol table says about a code address. Allocates: never in signal context.
struct PlatformSymbolInfo {
    bool has_symbol = false;
    char symbol[kPlatformSymbolBytes] = {}; // demangled when it can be, cut to fit
    uint64_t displacement = 0;              // address minus the symbol's address
    bool has_module = false;
    char module[kPlatformModuleBytes] = {}; // file name of the module, after its last '/'
    uint64_t rva = 0;                       // address minus the module's load base
};
// False when no loaded module holds the address.
bool platform_symbolize(uintptr_t address, PlatformSymbolInfo* out);
