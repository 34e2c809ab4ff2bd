/*
 * Holds the volume percentage in one lock-free-style atomic shared by getter and setter.
 */
#include "host_base/host_volume.h"

#include <algorithm>
#include <atomic>

namespace {
constexpr int kVolumeMax = 100;
std::atomic<int> s_volume{kVolumeMax};
} // namespace

int host_volume_get() {
    return s_volume.load(std::memory_order_relaxed);
}

void host_volume_set(int pct) {
    // Relaxed order suffices because the value guards no other data; 130 stores 100.
    s_volume.store(std::clamp(pct, 0, kVolumeMax), std::memory_order_relaxed);
}
