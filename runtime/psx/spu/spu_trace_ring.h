// A trace ring of a fixed number of records, recorded from start-up on: its storage is taken whole
// as the program starts (and made resident when a session starts), so a session's memory stays
// level instead of growing while the ring fills; once full it wraps as any ring does. Readers only
// ask for sequence numbers already written.
#pragma once

#include "util/util_heap_table.h"

#include <algorithm>
#include <cstdint>

template <typename T, uint64_t Capacity> class SpuTraceRing {
  public:
    // `name` names the ring in the message of a refused allocation.
    explicit SpuTraceRing(const char* name) : records_(heap_table_startup<T>(Capacity, name)) {}

    // The record for the event with this sequence number.
    T& slot(uint64_t sequence) { return records_[sequence % Capacity]; }

    // The record of an event already logged.
    const T& at(uint64_t sequence) const { return records_[sequence % Capacity]; }

    // Copies the newest records, oldest first, of the `logged` events so far into out (up to max
    // and never more than the ring keeps); returns how many.
    uint64_t copy_newest(uint64_t logged, T* out, uint64_t max) const {
        if (out == nullptr || max == 0) return 0;
        const uint64_t n = std::min({logged, max, Capacity});
        const uint64_t first = logged - n;
        for (uint64_t i = 0; i < n; ++i)
            out[i] = at(first + i);
        return n;
    }

  private:
    T* records_;
};
