// Named diagnostic counters that the runtime and plugins bump (cache hits, disc hashes, NCLIP
// paths ...): at most 128 names, each stamped with the runtime's VBlank count at its last change;
// amounts for further names go to one overflow count.
#pragma once

#include "psx_mod_plugin.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kModCounterCapacity = 128;

struct ModCounter {
    std::string name;
    uint64_t value = 0;
    uint64_t vblank = 0;
};

// The counters in name order.
std::vector<ModCounter> mod_counters_snapshot();
uint64_t mod_counters_overflow();
void mod_counters_reset();
