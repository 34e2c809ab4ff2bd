// A trace ring of a fixed number of records whose storage grows with the records logged: a
// session that logs little never holds the whole ring, and once the ring is full it wraps as any
// ring does. Readers only ask for sequence numbers already written.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

template <typename T, uint64_t Capacity> class SpuTraceRing {
  public:
    // The record for the event with this sequence number, made room for.
    T& slot(uint64_t sequence) {
        const uint64_t i = sequence % Capacity;
        if (i >= records_.size()) {
            const uint64_t grown = std::max<uint64_t>({i + 1, records_.size() * 2, kFirstRecords});
            const uint64_t size = std::min<uint64_t>(grown, Capacity);
            records_.reserve(size);
            records_.resize(size);
        }
        return records_[i];
    }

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
    static constexpr uint64_t kFirstRecords = 1024;
    std::vector<T> records_;
};
