/*
 * Tallies draws per site in a fixed open-addressed table; entries are not removed here, so the
 * first free slot met while probing proves the site is not stored further on.
 */
#include "gl/gl_batch_sites.h"

void BatchSiteTable::note(int site) {
    for (int i = 0; i < kSlots; ++i) {
        BatchSiteEntry& e = slots_[(site + i) & (kSlots - 1)];
        if (e.site == site) {
            ++e.count;
            return;
        }
        if (e.site == 0) {
            e.site = site;
            e.count = 1;
            return;
        }
    }
}

int BatchSiteTable::list(int* sites, uint64_t* counts, int capacity) const {
    int n = 0;
    for (const BatchSiteEntry& e : slots_) {
        if (n >= capacity) break;
        if (e.site == 0) continue;
        sites[n] = e.site;
        counts[n] = e.count;
        ++n;
    }
    return n;
}
