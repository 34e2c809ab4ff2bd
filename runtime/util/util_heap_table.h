// Big rings and tables live on the heap, not in the program image. Their storage comes zeroed
// from calloc, whose pages the system backs only once they are written, so a ring that is never
// filled costs address space and no memory. The bytes taken are counted by kind, so a session can
// tell what it allocated.
#pragma once

#include <cstddef>
#include <cstdint>

enum class HeapTableKind : uint8_t {
    always, // recorded from start-up on: allocated as the program starts
    debug,  // read by the debug server's commands: allocated when the server starts
    on_use, // allocated on the first enable or the first use
};
inline constexpr size_t kHeapTableKinds = 3;

// Zeroed storage for `count` records of `size` bytes, counted under `kind`; null when the system
// refuses it.
void* heap_table_allocate(size_t count, size_t size, HeapTableKind kind);

// The bytes allocated so far under `kind`.
uint64_t heap_table_bytes(HeapTableKind kind);

// Zero bytes are a valid value of every record kept this way (plain records and atomics).
template <typename T> T* heap_table_new(size_t count, HeapTableKind kind) {
    return static_cast<T*>(heap_table_allocate(count, sizeof(T), kind));
}

// A ring recorded from start-up on, written without a check: allocated while the program starts;
// a refusal ends the program with a message naming the ring.
void* heap_table_startup_allocate(size_t count, size_t size, const char* name);
template <typename T> T* heap_table_startup(size_t count, const char* name) {
    return static_cast<T*>(heap_table_startup_allocate(count, sizeof(T), name));
}

// Makes the rings taken while the program starts resident, at a session's start: they fill as
// the session runs anyway, and taking their memory at once keeps the session's memory level for
// hours instead of growing for as long as the slowest ring takes to fill.
void heap_table_make_startup_resident();
