// A telemetry ring: a fixed array in static storage with a 64-bit count of entries ever
// written. Entry n lives in slot n modulo the capacity, and a reader asks for entry n by that
// sequence number; an entry older than the capacity, or not yet written, cannot be read. The
// rings take no locks: each has one writing thread.
#pragma once

#include <cstddef>
#include <cstdint>

template <typename T, size_t Capacity> class HostRing {
  public:
    static constexpr size_t kCapacity = Capacity;

    // Appends one entry and returns the slot it went to (the caller may finish filling it).
    T& push(const T& entry) {
        T& slot = slots_[total_ % Capacity];
        slot = entry;
        ++total_;
        return slot;
    }
    uint64_t total() const { return total_; }
    // Copies entry `sequence` into `out`; false when it was overwritten or not written yet.
    bool get(uint64_t sequence, T* out) const {
        if (out == nullptr || sequence >= total_ || total_ - sequence > Capacity) return false;
        *out = slots_[sequence % Capacity];
        return true;
    }
    // Entry `sequence` in place (not checked: the caller knows it is held).
    const T& at(uint64_t sequence) const { return slots_[sequence % Capacity]; }
    T& at(uint64_t sequence) { return slots_[sequence % Capacity]; }

  private:
    T slots_[Capacity] = {};
    uint64_t total_ = 0;
};
