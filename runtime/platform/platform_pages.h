// Clearing large static tables without making them resident.
#pragma once

#include <cstddef>

// Sets `bytes` bytes at `p` to zero. The whole pages inside the range are replaced by fresh
// zero-filled pages, so a cleared table costs no memory until it is written again; the partial
// pages at either end are cleared in place. Falls back to clearing everything in place when the
// pages cannot be replaced. Other threads must not write the range meanwhile.
void platform_zero_pages(void* p, size_t bytes);
