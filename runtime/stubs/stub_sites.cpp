// Inert guest-code site diagnostics: segment misses are not recorded.
#include "psx/core/psx_sites.h"

void psx_segment_miss_record_kind(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
