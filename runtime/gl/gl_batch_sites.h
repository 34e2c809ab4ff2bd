// Flush counts per call site: every place that draws a pending batch has a site number of its
// own, and one table per batch counts how often each site drew it.
#pragma once

#include <cstdint>

struct BatchSiteEntry {
    int32_t site = 0; // 0: a free slot
    uint64_t count = 0;
};

class BatchSiteTable {
  public:
    static constexpr int kSlots = 128;
    // Counts one flush at `site` (above 0). Probing starts at slot site & 127 and walks on,
    // wrapping; a new site takes the first free slot, and is dropped when every slot holds
    // another site.
    void note(int site);
    // Copies the used slots in slot order, up to `capacity` pairs; returns how many.
    int list(int* sites, uint64_t* counts, int capacity) const;

  private:
    BatchSiteEntry slots_[kSlots];
};
