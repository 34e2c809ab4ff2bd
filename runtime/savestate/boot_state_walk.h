// The section walk of the blob reader: every counted section is bounded, inflated and tested
// against its id's rule before anything is applied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct BootStateEntry {
    uint32_t id = 0;
    const uint8_t* payload = nullptr; // inside the blob, or inside `inflated`
    size_t length = 0;
    std::vector<uint8_t> inflated;
};

// The reader and the writer record why a call failed (boot_state_last_error); a call starts by
// clearing it.
void boot_state_set_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void boot_state_clear_error();

// Walks the sections of a blob that passed the compatibility check; true with every known
// section in `entries` (in blob order) when all of them pass; otherwise the reason is recorded.
// `inflate_ms` receives the time spent inflating.
bool boot_state_walk(const uint8_t* blob, size_t length, std::vector<BootStateEntry>& entries,
                     double* inflate_ms);
