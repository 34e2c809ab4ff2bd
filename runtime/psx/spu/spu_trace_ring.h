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

  private:
    static constexpr uint64_t kFirstRecords = 1024;
    std::vector<T> records_;
};
