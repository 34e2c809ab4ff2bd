// The phase sampler: a host thread that notes, once a millisecond, which kind of code the
// emulation thread runs (interpreter, native shard, compiled code entered from those, the GPU
// command path, anything else) and whether the guest is inside an exception. It keeps per-second
// counts for the last 64 seconds and, for native and compiled code, a table of the most sampled
// addresses; `phase_profile` and `phase_hot` read them.
#pragma once

#include <atomic>
#include <cstdint>

// Starts the sampler thread once per process; later calls find it running. A thread that
// cannot be created leaves the counts empty.
void phase_sampler_start();

// One sample taken in wall-clock second `second` (the thread's step; tests call it directly).
// `phase` is a PsxExecPhase; `native_fn` and `static_fn` are the addresses the native and the
// compiled phase count.
void phase_sampler_note(uint64_t second, int32_t phase, bool in_exception, uint32_t native_fn,
                        uint32_t static_fn);

// The hot-address table's slot count and probe length.
inline constexpr uint32_t kPhotSlots = 4096;
inline constexpr uint32_t kPhotProbe = 16;
// Counts one sample of `address` (0 is not counted) in an open-addressing table of kPhotSlots
// slots; when its kPhotProbe probe slots all hold other addresses, `drops` is raised instead.
// The sampler thread is the one writer; the commands read the same relaxed atomics.
void phot_add_to(std::atomic<uint32_t>* addrs, std::atomic<uint64_t>* counts,
                 std::atomic<uint64_t>* drops, uint32_t address);

// `phase_profile` with the current second given (its handler passes the wall clock's).
void phase_profile_reply(int id, const char* line, uint64_t now_second);
// Clears every count (tests only; the running program never clears them).
void phase_sampler_reset_for_test();
